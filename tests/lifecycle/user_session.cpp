#include "tests/lifecycle/user_session.hpp"
#include "tests/common/test_support.hpp"
#include <gtest/gtest.h>
#include <shlobj.h>

namespace lifecycle {

std::wstring current_setup() { return qvtest::setup_path(); }

std::wstring older_setup() {
  wchar_t path[MAX_PATH] = {};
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

std::wstring control_text(HWND control) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  std::vector<wchar_t> buffer(length + 1);
  DWORD_PTR got = 0;
  if (!::SendMessageTimeoutW(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, 5000, &got))
    return {};
  return std::wstring(buffer.data(), static_cast<std::size_t>(got));
}

std::vector<std::wstring> split_lines(const std::wstring& text) {
  std::vector<std::wstring> out;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find(L"\r\n", at)) != std::wstring::npos; at = end + 2)
    out.push_back(text.substr(at, end - at));
  if (at < text.size()) out.push_back(text.substr(at));
  return out;
}

wizard_user::wizard_user(const std::wstring& setup) : run_(std::make_unique<qvtest::setup_run>(setup)) {
  if (run_->pid()) frame_ = qvtest::find_wizard(run_->pid(), 60000, run_->process());
}

wizard_user::~wizard_user() {
  if (run_->process() && ::WaitForSingleObject(run_->process(), 0) != WAIT_OBJECT_0)
    qvtest::close_wizard(run_->pid(), run_->process());
}

bool wizard_user::press(int id, DWORD timeout_ms) {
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

std::vector<std::wstring> quick_installation(const std::wstring& setup) {
  wizard_user user(setup);
  EXPECT_TRUE(user.has_wizard()) << qvtest::narrow(setup);
  if (!user.has_wizard()) return {};
  user.choose_method(false);
  const std::vector<std::wstring> lines = user.install();
  EXPECT_EQ(user.finish(), 0) << "Exit ended the program without a question";
  return lines;
}

}  // namespace lifecycle
