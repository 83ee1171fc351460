// The translation of a caught exception into an error code, one kind of
// exception per row: the code the translation gives, and the code whose
// system text the exception barrier (and the start-up's box) shows for it.
#include "framework/exception_barrier.hpp"
#include "framework/exception_error.hpp"
#include <gtest/gtest.h>
#include <windows.h>
#include <cerrno>
#include <functional>
#include <ios>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

// A category of the program's own making, like the extraction's.
class own_category_impl : public std::error_category {
public:
  const char* name() const noexcept override { return "own"; }
  std::string message(int) const override { return "own failure"; }
};
const std::error_category& own_category() {
  static const own_category_impl instance;
  return instance;
}

const std::error_code kUnexpected(static_cast<int>(E_UNEXPECTED), std::system_category());
const std::error_code kOutOfMemory(static_cast<int>(E_OUTOFMEMORY), std::system_category());

struct translation_case {
  const char* name;
  std::function<void()> raise;
  std::error_code code;  // what the translation gives
  DWORD shown;           // whose system text the barrier shows
};

const translation_case kCases[] = {
    {"Win32 code in the system category", [] { throw std::system_error(ERROR_ACCESS_DENIED, std::system_category()); },
     {ERROR_ACCESS_DENIED, std::system_category()}, ERROR_ACCESS_DENIED},
    {"HRESULT in the system category", [] { throw std::system_error(static_cast<int>(E_OUTOFMEMORY), std::system_category()); },
     kOutOfMemory, static_cast<DWORD>(E_OUTOFMEMORY)},
    {"errno in the generic category", [] { throw std::system_error(ENOSPC, std::generic_category()); },
     {ENOSPC, std::generic_category()}, static_cast<DWORD>(E_UNEXPECTED)},
    {"code of a category of our own", [] { throw std::system_error(3, own_category()); },
     {3, own_category()}, static_cast<DWORD>(E_UNEXPECTED)},
    {"system_error that says success", [] { throw std::system_error(0, std::system_category()); },
     kUnexpected, static_cast<DWORD>(E_UNEXPECTED)},
    {"file stream failure", [] { throw std::ios_base::failure("stream"); },
     make_error_code(std::io_errc::stream), static_cast<DWORD>(E_UNEXPECTED)},
    {"long HRESULT", [] { throw static_cast<long>(E_OUTOFMEMORY); }, kOutOfMemory, static_cast<DWORD>(E_OUTOFMEMORY)},
    {"long 0", [] { throw 0L; }, kUnexpected, static_cast<DWORD>(E_UNEXPECTED)},
    {"runtime_error", [] { throw std::runtime_error("runtime"); }, kUnexpected, static_cast<DWORD>(E_UNEXPECTED)},
    {"logic_error", [] { throw std::logic_error("logic error"); }, kUnexpected, static_cast<DWORD>(E_UNEXPECTED)},
    {"bad_alloc", [] { throw std::bad_alloc(); }, kUnexpected, static_cast<DWORD>(E_UNEXPECTED)},
    {"int, not a long", [] { throw static_cast<int>(E_OUTOFMEMORY); }, kUnexpected, static_cast<DWORD>(E_UNEXPECTED)},
    {"text", [] { throw "text"; }, kUnexpected, static_cast<DWORD>(E_UNEXPECTED)},
};

// What the translation and the barrier make of `raise`'s exception, and, with
// `uncoded` given, what the translation makes of it then.
struct seen {
  std::error_code code, with_uncoded;
  DWORD shown = 0;
};
seen translate(const std::function<void()>& raise, const std::error_code& uncoded) {
  seen s;
  try {
    raise();
  } catch (...) {
    s.code = AfxCurrentExceptionError();
    s.with_uncoded = AfxCurrentExceptionError(uncoded);
    s.shown = static_cast<DWORD>(AfxCurrentExceptionCode());
  }
  return s;
}

TEST(ExceptionError, EachKindOfExceptionGivesItsCode) {
  for (const translation_case& c : kCases) {
    SCOPED_TRACE(c.name);
    const seen s = translate(c.raise, {});
    EXPECT_EQ(s.code, c.code) << s.code.category().name() << " " << s.code.value();
    EXPECT_EQ(s.shown, c.shown);
  }
}

// A caller with a name of its own for a failure without a code (the
// extraction's unexpected error) gets it exactly where the default would
// be E_UNEXPECTED; every code an exception carries stays as it is.
TEST(ExceptionError, ACallersOwnCodeStandsOnlyForFailuresWithoutOne) {
  const std::error_code callers(7, own_category());
  for (const translation_case& c : kCases) {
    SCOPED_TRACE(c.name);
    const seen s = translate(c.raise, callers);
    EXPECT_EQ(s.with_uncoded, c.code == kUnexpected ? callers : c.code);
  }
}

TEST(ExceptionError, TheDefaultForAFailureWithoutACodeIsEUnexpected) {
  EXPECT_EQ(AfxUnexpectedError(), kUnexpected);
}

}  // namespace
