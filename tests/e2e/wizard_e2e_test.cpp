// The real setup.exe under Wine and Xvfb, started as a user starts it, its
// wizard driven from this process by window messages to the controls by
// their ids, as a user would click: what only the whole program shows
// (its start-up stages and exit code, Exit's question in the application's
// title, the application's defaults in the summary, the earlier
// installation classified from the registry). The frame's and the pages'
// own rules are tested on the real frame in-process (tests/wizard).
// Replaces nothing of the machine: the installation run is not started
// here.
#include "tests/e2e/setup_run.hpp"
#include "tests/common/box_driver.hpp"
#include "tests/common/test_support.hpp"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

const wchar_t kTitle[] = L"Installer \u2013 Tavimora 2.31t";

std::wstring text_of(HWND parent, int id) { return qvtest::window_text(::GetDlgItem(parent, id)); }

std::wstring special_folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// The running wizard of one setup.exe.
class SetupWizard : public ::testing::Test {
protected:
  void SetUp() override {
    setup_ = std::make_unique<qvtest::setup_run>();
    ASSERT_NE(setup_->pid(), 0u);
    frame_ = qvtest::find_wizard(setup_->pid(), 60000, setup_->process());
    ASSERT_NE(frame_, nullptr) << "no wizard appeared";
  }
  void TearDown() override {
    if (setup_ && ::WaitForSingleObject(setup_->process(), 0) != WAIT_OBJECT_0)
      qvtest::close_wizard(setup_->pid(), setup_->process());
    setup_.reset();
  }
  HWND page(int n) { return qvtest::wizard_page(frame_, n); }
  int current() { return qvtest::current_page(frame_); }
  void command(int id) { ::SendMessageW(frame_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  void next() { command(IDOK); }
  // Once `box` is destroyed its modal loop has ended; a message sent then
  // is handled after the code that opened the box has gone on.
  bool settle_after(HWND box) {
    for (DWORD start = ::GetTickCount(); ::IsWindow(box);) {
      if (::GetTickCount() - start > 10000) return false;
      ::Sleep(30);
    }
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(frame_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored) != 0;
  }
  std::unique_ptr<qvtest::setup_run> setup_;
  HWND frame_ = nullptr;
};

TEST_F(SetupWizard, StartsAfterTheChecksAndEndsWithExitCode0) {
  EXPECT_EQ(qvtest::window_text(frame_), kTitle);
  EXPECT_EQ(current(), 0);
  EXPECT_EQ(text_of(page(0), 1016), L"'Tavimora 2.31t' Installation.");
  const std::vector<std::string> expected = {"dll search", "processor",     "locale", "support", "hooks",
                                             "application", "InitInstance", "checks passed", "wizard"};
  EXPECT_EQ(setup_->stages(), expected);
  ASSERT_TRUE(qvtest::close_wizard(setup_->pid(), setup_->process()));
  EXPECT_EQ(setup_->wait(), 0);
}

TEST_F(SetupWizard, ExitAsksOnTheMethodPage) {
  next();
  ::PostMessageW(frame_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  HWND box = qvtest::wait_for_owned(setup_->pid(), frame_);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(qvtest::box_text(box), L"Installation is not complete.\r\n\r\nDo you still confirm exit Installation ?");
  EXPECT_EQ(qvtest::window_text(box), kTitle);
  EXPECT_TRUE(qvtest::box_has_button(box, IDYES));
  EXPECT_TRUE(qvtest::box_has_button(box, IDNO));
  qvtest::answer_box(box, IDNO);
  ASSERT_TRUE(settle_after(box));
  EXPECT_EQ(::WaitForSingleObject(setup_->process(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "No keeps it open";
  EXPECT_TRUE(::IsWindowVisible(frame_));
  EXPECT_EQ(current(), 1);
  ::PostMessageW(frame_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  box = qvtest::wait_for_owned(setup_->pid(), frame_);
  ASSERT_NE(box, nullptr);
  qvtest::answer_box(box, IDYES);
  EXPECT_EQ(setup_->wait(), 0);
}

// The folders and choices the application fills in before the wizard
// shows (quick method, both shortcuts, the default folders of this
// machine) are what the installation page sums up.
TEST_F(SetupWizard, TheApplicationsDefaultsReachTheSummary) {
  next();
  ASSERT_EQ(current(), 1);
  EXPECT_EQ(::SendMessageW(::GetDlgItem(page(1), 1018), BM_GETCHECK, 0, 0), BST_CHECKED) << "quick is the default";
  next();
  ASSERT_EQ(current(), 4);
  const std::wstring log = text_of(page(4), 1015);
  const std::wstring folder = special_folder(CSIDL_PROGRAM_FILES) + L"\\Quorvane Systems\\Tavimora 2";
  const std::wstring menu = special_folder(CSIDL_COMMON_PROGRAMS) + L"\\Quorvane Systems\\Tavimora 2";
  EXPECT_NE(log.find(L"Installation Folder: \"" + folder + L"\".\r\n"), std::wstring::npos) << qvtest::narrow(log);
  EXPECT_NE(log.find(L"Creating a Shortcut in the Start Menu (Folder \"" + menu + L"\")."), std::wstring::npos)
      << qvtest::narrow(log);
  EXPECT_NE(log.find(L"Creating a Shortcut on the Desktop."), std::wstring::npos);
}

// With the same version installed, Exit on the start page does not ask.
TEST(WizardSameVersion, ExitOnTheStartPageDoesNotAsk) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Quorvane Systems", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
            ERROR_SUCCESS);
  // setup.exe itself carries version 2.31.20.1: an installed program of the same version.
  const std::wstring program = qvtest::setup_path();
  ::RegSetValueExW(key, L"Tavimora 2 Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                   static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
  {
    qvtest::setup_run setup;
    HWND frame = qvtest::find_wizard(setup.pid(), 60000, setup.process());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(text_of(qvtest::wizard_page(frame, 0), 1016), L"'Tavimora 2.31t' is already installed.\r\nDo you confirm Reinstallation ?");
    ::PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(setup.wait(10000), 0) << "it ended without a question";
    EXPECT_TRUE(qvtest::dialog_boxes(setup.pid()).empty());
  }
  ::RegDeleteValueW(key, L"Tavimora 2 Path");
  ::RegCloseKey(key);
}

}  // namespace
