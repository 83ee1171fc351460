// Libraries the program loads itself come from the system folder only,
// whatever lies beside the program.
#include "support/system_library.hpp"
#include "tests/common/test_support.hpp"
#include <gtest/gtest.h>
#include <string>

namespace {

// Returns an empty string when the call fails or the path fills the whole buffer, since that means
// the path may have been cut short.
std::wstring module_path(HMODULE module) {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(module, path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
}

// A path without a backslash comes back whole, because npos as the length takes everything.
std::wstring folder_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

TEST(SystemLibrary, ComesFromTheSystemFolder) {
  wchar_t system[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  for (const wchar_t* name : {L"version.dll", L"advapi32.dll", L"comctl32.dll"}) {
    SCOPED_TRACE(qvtest::narrow(name));
    qv::unique_module module = qv::load_system_library(name);
    ASSERT_TRUE(module);
    // The module's folder is compared with the system folder ordinally, ignoring case, over the n
    // characters GetSystemDirectoryW reported.
    EXPECT_EQ(::CompareStringOrdinal(folder_of(module_path(module.get())).c_str(), -1, system, n, TRUE), CSTR_EQUAL)
        << qvtest::narrow(module_path(module.get()));
  }
}

// The test treats a ".loaded" file beside the copy as the sign that the DLL ran. It is deleted
// after the control load, so its absence afterwards shows load_system_library never ran it.
TEST(SystemLibrary, ADllBesideTheProgramIsNotLoaded) {
  // This program's own search still starts in its folder: only the
  // function's own restriction keeps the DLL out.
  const std::wstring name = L"qv_only_beside_" + std::to_wstring(::GetCurrentProcessId()) + L".dll";
  const std::wstring beside = folder_of(module_path(nullptr)) + L"\\" + name;
  ASSERT_TRUE(::CopyFileW((qvtest::binary_dir() + L"\\tests\\e2e\\qv_dll_probe.dll").c_str(), beside.c_str(), FALSE));
  HMODULE plain = ::LoadLibraryW(name.c_str());
  ASSERT_NE(plain, nullptr) << "the control: the default search finds the DLL beside the program";
  ::FreeLibrary(plain);
  ::DeleteFileW((beside + L".loaded").c_str());

  qv::unique_module module = qv::load_system_library(name.c_str());
  EXPECT_FALSE(module);
  EXPECT_EQ(::GetFileAttributesW((beside + L".loaded").c_str()), INVALID_FILE_ATTRIBUTES);
  module.reset();
  ::DeleteFileW(beside.c_str());
}

}  // namespace
