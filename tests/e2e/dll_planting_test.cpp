// A copy of the real setup.exe in the user's Downloads folder, beside a DLL
// named like a system library that is not one of the KnownDLLs, as anyone
// who can write to that folder could leave it there. Wine loads such a name
// from the program's folder, as Windows does, when its load order puts the
// native DLL first ("<name>=n,b", here as a DLL override of the program).
// The planted DLL leaves a marker when any process loads it; setup.exe must
// show its wizard without ever loading it.
#include "tests/e2e/setup_run.hpp"
#include "tests/common/test_support.hpp"
#include "support/registry.hpp"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>

namespace {

struct planted_dll {
  const wchar_t* name;  // the file name without ".dll"
  // Where Wine's own libraries load this name while the process is being
  // set up, before any code of the program runs, the platform fact; null
  // where they do not.
  const char* wine_loads_it;
};

const planted_dll kPlanted[] = {
    {L"version", "Wine's own user32 imports version.dll, so the loader resolves it from the program's folder "
                 "before any code of setup.exe runs (setup.exe's own imports are checked by setup_pe_check)"},
    {L"bcrypt", nullptr},
    {L"uxtheme", "Wine's own comctl32 loads uxtheme.dll while the process starts, before any code of setup.exe "
                 "runs (setup.exe's own imports are checked by setup_pe_check)"},
    {L"dwmapi", nullptr},
    {L"cryptbase", nullptr},
};

bool running_under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

std::wstring downloads_folder() {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &path))) folder = path;
  ::CoTaskMemFree(path);
  return folder;
}

bool file_exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Puts the native DLL of `dll` first in Wine's load order for programs
// whose file is named `program`, while the object lives: Wine's per-program
// DLL overrides in the registry. (WINEDLLOVERRIDES changed in this process's
// environment with SetEnvironmentVariableW does not change the load order
// of the programs it starts, as measured under Wine 8.) Windows ignores the key.
class native_first {
public:
  native_first(const std::wstring& program, const std::wstring& dll)
      : key_(L"Software\\Wine\\AppDefaults\\" + program), dll_(dll) {
    qv::write_string(qv::create_key(HKEY_CURRENT_USER, key_ + L"\\DllOverrides"), dll_, L"native,builtin");
  }
  ~native_first() { ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
  native_first(const native_first&) = delete;
  native_first& operator=(const native_first&) = delete;

private:
  std::wstring key_, dll_;
};

class DllPlanting : public ::testing::TestWithParam<planted_dll> {
protected:
  void SetUp() override {
    const std::wstring downloads = downloads_folder();
    ASSERT_FALSE(downloads.empty()) << "no Downloads folder";
    folder_ = downloads + L"\\qv-planted-" + GetParam().name + L"-" + std::to_wstring(::GetCurrentProcessId());
    qvtest::remove_tree(folder_);
    ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
    dll_ = folder_ + L"\\" + GetParam().name + L".dll";
    marker_ = dll_ + L".loaded";
    const std::wstring built = qvtest::binary_dir() + L"\\tests\\e2e\\";
    ASSERT_TRUE(::CopyFileW(qvtest::setup_path().c_str(), (folder_ + L"\\setup.exe").c_str(), TRUE));
    ASSERT_TRUE(::CopyFileW((built + L"qv_dll_probe.dll").c_str(), dll_.c_str(), TRUE));
    ASSERT_TRUE(::CopyFileW((built + L"qv_dll_search_victim.exe").c_str(),
                            (folder_ + L"\\dll_search_victim.exe").c_str(), TRUE));
  }
  void TearDown() override { qvtest::remove_tree(folder_); }

  std::wstring folder_, dll_, marker_;
};

TEST_P(DllPlanting, SetupShowsItsWizardWithoutLoadingTheDllBesideIt) {
  const planted_dll& planted = GetParam();
  const std::wstring file_name = std::wstring(planted.name) + L".dll";

  // The control: a program in the same folder that loads the name the
  // default way gets the planted DLL, which leaves its marker.
  {
    native_first order(L"dll_search_victim.exe", planted.name);
    ASSERT_EQ(qvtest::run_process(qvtest::quote(folder_ + L"\\dll_search_victim.exe") + L" " + file_name), 0);
  }
  ASSERT_TRUE(file_exists(marker_)) << "the planted DLL is not loaded even from a program that searches its folder";
  ASSERT_TRUE(::DeleteFileW(marker_.c_str()));

  HWND wizard = nullptr;
  bool closed = false;
  long exit_code = -1;
  {
    native_first order(L"setup.exe", planted.name);
    qvtest::setup_run setup(folder_ + L"\\setup.exe");
    ASSERT_NE(setup.pid(), 0u);
    wizard = qvtest::find_wizard(setup.pid(), 60000, setup.process());
    closed = wizard && qvtest::close_wizard(setup.pid(), setup.process());
    exit_code = setup.wait();
  }

  const bool loaded = file_exists(marker_);
  if (loaded && planted.wine_loads_it && running_under_wine()) GTEST_SKIP() << planted.wine_loads_it;
  EXPECT_FALSE(loaded) << "setup.exe loaded the " << qvtest::narrow(file_name) << " beside it";
  EXPECT_NE(wizard, nullptr) << "no wizard appeared";
  EXPECT_TRUE(closed);
  EXPECT_EQ(exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(SystemLibraryNames, DllPlanting, ::testing::ValuesIn(kPlanted),
                         [](const ::testing::TestParamInfo<planted_dll>& info) {
                           return qvtest::narrow(info.param.name);
                         });

}  // namespace
