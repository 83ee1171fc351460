/*
 * Drives the installer and the installed program the way a user would. wizard_user owns a setup
 * run, finds its wizard frame and presses frame buttons by sending WM_COMMAND. The calls must
 * follow the pages: choose_method from page 0, install on page 4, then finish. Its destructor
 * closes a wizard that is still running. quick_installation chains these steps, while the
 * remaining functions read well-known folders, shortcut targets and HKEY_LOCAL_MACHINE strings.
 */
#include "tests/lifecycle/user_session.hpp"
#include "tests/common/test_support.hpp"
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

namespace lifecycle {

std::wstring current_setup() { return qvtest::setup_path(); }

std::wstring older_setup() {
  wchar_t path[MAX_PATH] = {};
  // A result of MAX_PATH or more is the size the variable would need, so a longer path counts as
  // unset, just like a missing one.
  const DWORD n = ::GetEnvironmentVariableW(L"QV_OLDER_SETUP", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  // ctest hands the Unix path of the older build's setup.exe.
  return path[0] == L'/' ? qvtest::unix_to_windows(qvtest::narrow(path)) : std::wstring(path);
}

std::wstring shell_folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  return SUCCEEDED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}
std::wstring default_install_folder() {
  return shell_folder(CSIDL_PROGRAM_FILES) + L"\\Quorvane Systems\\Tavimora 2";
}
std::wstring default_menu_folder() {
  return shell_folder(CSIDL_COMMON_PROGRAMS) + L"\\Quorvane Systems\\Tavimora 2";
}
std::wstring common_data_folder() {
  return shell_folder(CSIDL_COMMON_APPDATA) + L"\\Quorvane Systems\\Tavimora 2";
}
std::wstring sample_folder() { return shell_folder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\Tavimora Examples"; }

wizard_user::wizard_user(const std::wstring& setup, DWORD wait_ms)
    : run_(std::make_unique<qvtest::setup_run>(setup)) {
  if (wait_ms) await_wizard(wait_ms);
}

bool wizard_user::await_wizard(DWORD timeout_ms) {
  // When the process never started (pid 0), frame_ keeps its old value.
  if (run_->pid()) frame_ = qvtest::find_wizard(run_->pid(), timeout_ms, run_->process());
  return frame_ != nullptr;
}

wizard_user::~wizard_user() {
  // A zero timeout only tests whether the run has already ended; a finished run is left alone.
  if (run_->process() && ::WaitForSingleObject(run_->process(), 0) != WAIT_OBJECT_0)
    qvtest::close_wizard(run_->pid(), run_->process());
}

bool wizard_user::press(int id, DWORD timeout_ms) {
  // SendMessageTimeout returns only once the frame's handler is done, so press(IDOK) on the
  // installation page spans the whole run; it is false on timeout or failure.
  DWORD_PTR result = 0;
  return ::SendMessageTimeoutW(frame_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0, SMTO_NORMAL, timeout_ms, &result) !=
         0;
}

void wizard_user::choose_method(bool advanced) {
  ASSERT_EQ(current(), 0);
  ASSERT_TRUE(press(IDOK));
  ASSERT_EQ(current(), 1);
  ::SendMessageW(::GetDlgItem(page(1), advanced ? 1019 : 1018), BM_CLICK, 0, 0);
  ASSERT_TRUE(press(IDOK));
  ASSERT_EQ(current(), advanced ? 2 : 4);
}

std::vector<std::wstring> wizard_user::install() {
  EXPECT_EQ(current(), 4);
  EXPECT_EQ(text(frame_, IDOK), L"Install");
  EXPECT_TRUE(press(IDOK, 300000)) << "the run ended";
  const std::vector<std::wstring> all = split_lines(text(page(4), 1015));
  std::size_t dashes = all.size();
  // The last line of more than ten dashes wins; e.g. {"Summary", "-----------", "Preparing
  // Installation...OK"} gives dashes = 1 and returns one line.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].size() > 10 && all[i].find_first_not_of(L'-') == std::wstring::npos) dashes = i;
  EXPECT_LT(dashes, all.size()) << "the run begins with a line of dashes";
  return dashes < all.size() ? std::vector<std::wstring>(all.begin() + dashes + 1, all.end()) : all;
}

long wizard_user::finish() {
  EXPECT_EQ(status(), L"Click on 'Next' to continue.");
  EXPECT_TRUE(press(IDOK));
  EXPECT_EQ(current(), 5);
  EXPECT_EQ(information(), L"Installation is complete.");
  ::PostMessageW(frame_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  return run_->wait(20000);
}

long wizard_user::leave() {
  if (!qvtest::close_wizard(run_->pid(), run_->process())) return -1;
  return run_->wait(20000);
}

running_product::running_product(const std::wstring& program) : run_(qvtest::quote(program)) {
  const DWORD start = ::GetTickCount();
  // Polls every 50 ms for up to 30 s, stopping early if the program exits before its main window
  // appears.
  while (run_.started() && !window_ && ::GetTickCount() - start < 30000 &&
         ::WaitForSingleObject(run_.handle(), 50) == WAIT_TIMEOUT)
    window_ = ::FindWindowW(L"Tavimora2.MainWindow", nullptr);
}

long running_product::close() {
  if (!window_) return -1;
  ::PostMessageW(window_, WM_CLOSE, 0, 0);
  // Cleared, so a second close returns -1.
  window_ = nullptr;
  return run_.wait();
}

std::wstring shortcut_command(const std::wstring& link) {
  // S_FALSE also counts as success, and each successful CoInitialize is paired with CoUninitialize
  // at the end.
  const bool initialised = SUCCEEDED(::CoInitialize(nullptr));
  std::wstring command;
  IShellLinkW* shell_link = nullptr;
  if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shell_link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t target[MAX_PATH] = {}, arguments[1024] = {};
      if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
          SUCCEEDED(shell_link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
          SUCCEEDED(shell_link->GetArguments(arguments, 1024)) && target[0])
        command = qvtest::quote(target) + (arguments[0] ? L" " + std::wstring(arguments) : L"");
      file->Release();
    }
    shell_link->Release();
  }
  if (initialised) ::CoUninitialize();
  return command;
}

std::wstring machine_text(const std::wstring& key, const std::wstring& name) {
  wchar_t text[2048] = {};
  // One character is held back so the text always ends in a terminator; a value too long for the
  // buffer makes the call fail and returns empty.
  DWORD size = sizeof text - sizeof(wchar_t);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS)
    return {};
  return text;
}

std::vector<std::wstring> quick_installation(const std::wstring& setup) {
  wizard_user user(setup);
  EXPECT_TRUE(user.has_wizard()) << qvtest::narrow(setup);
  // Without a wizard the remaining steps cannot run, so no lines are returned.
  if (!user.has_wizard()) return {};
  user.choose_method(false);
  const std::vector<std::wstring> lines = user.install();
  EXPECT_EQ(user.finish(), 0) << "Exit ended the program without a question";
  return lines;
}

}  // namespace lifecycle
