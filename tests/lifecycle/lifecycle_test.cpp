// The life cycle of an installation, each scenario in a fresh Wine prefix
// of its own (prefix.sh clones it from the test run's template): the real
// setup.exe, and the older build's, driven as a user drives them, what the
// user sees checked, and the machine compared before and after.
#include "tests/lifecycle/scenario_support.hpp"
#include <shlobj.h>
#include <algorithm>
#include <cstring>
#include <set>

using namespace lifecycle;

namespace {

// The start page of a first installation; then quick, Install, the end page.
TEST_F(Lifecycle, QuickInstallationAddsExactlyWhatTheLogLists) {
  const snapshot before = take_snapshot();
  std::vector<std::wstring> lines;
  {
    wizard_user user;
    ASSERT_TRUE(user.has_wizard());
    EXPECT_EQ(user.information(), L"'Tavimora 2.31t' Installation.");
    EXPECT_EQ(user.status(), L"Click on 'Next' to continue.");
    user.choose_method(false);
    lines = user.install();
    EXPECT_EQ(user.finish(), 0);
  }
  expect_successful_run(lines);
  const std::vector<difference> changes = changes_since(before);
  const rt::checked_log log = read_log(ulog_path(default_install_folder()));
  EXPECT_EQ(log.header[2], L"Install Tavimora 2.31t");
  EXPECT_EQ(log.header[3], L"Install Path : " + default_install_folder());
  EXPECT_EQ(log.header[4], L"Shortcut Path : " + default_menu_folder());

  // Everything new is listed by the log or named beside it; nothing was
  // there before.
  std::vector<difference> unexplained;
  std::set<std::wstring> added;
  for (const difference& d : changes) {
    if (!d.before.empty() || !(listed(log, d.path) || named_beside_the_log(d.path, default_install_folder())))
      unexplained.push_back(d);
    added.insert(d.path);
  }
  EXPECT_TRUE(unexplained.empty()) << "changes the log does not explain:\n" << describe(unexplained);
  // Everything the log lists is new, committed, and the run logged every file.
  std::size_t files = 0;
  for (const rt::checked_entry& e : log.entries) {
    SCOPED_TRACE(qvtest::narrow(e.path));
    EXPECT_TRUE(e.committed);
    if (kind_of(e) == kClassesRoot) {
      EXPECT_EQ(e.path, kClassesRootItem);
      EXPECT_TRUE(added.count(L"HKEY_LOCAL_MACHINE\\Software\\Classes\\.tvm"));
    } else {
      EXPECT_TRUE(added.count(e.path)) << "listed by the log but not new on the machine";
    }
    if (kind_of(e) == kFile) ++files;
  }
  EXPECT_EQ(files, lines.size() - 4) << "one log line per file";
  for (kind k : {kProgramShortcut, kUninstallShortcut, kDesktopShortcut, kUninstallEntry, kClassesRoot})
    EXPECT_EQ(std::count_if(log.entries.begin(), log.entries.end(),
                            [k](const rt::checked_entry& e) { return kind_of(e) == k; }),
              1)
        << "kind " << k;
}

TEST_F(Lifecycle, UpdateFromTheOlderBuildKeepsTheUsersFilesAndListsBothInstallations) {
  ASSERT_FALSE(older_setup().empty()) << "QV_OLDER_SETUP names the older build's setup.exe";
  {
    wizard_user user(older_setup());
    ASSERT_TRUE(user.has_wizard());
    EXPECT_EQ(user.information(), std::wstring(L"'") + kOlderLabel + L"' Installation.");
    user.choose_method(false);
    expect_successful_run(user.install());
    EXPECT_EQ(user.finish(), 0);
  }
  const rt::checked_log older_log = read_log(ulog_path(default_install_folder()), true);
  EXPECT_EQ(older_log.header[2], std::wstring(L"Install ") + kOlderLabel);

  // The user edits a sample document and a common-data file.
  const std::wstring sample = first_file_in(sample_folder());
  const std::wstring common = first_file_in(common_data_folder());
  ASSERT_FALSE(sample.empty());
  ASSERT_FALSE(common.empty());
  edit_file(sample, "edited by the user\r\n");
  edit_file(common, "settings of the user\r\n");
  const snapshot before = take_snapshot();

  std::vector<std::wstring> lines;
  {
    wizard_user user;
    ASSERT_TRUE(user.has_wizard());
    EXPECT_EQ(user.information(),
              std::wstring(L"Update from '") + kOlderDisplayText + L"' to 'Tavimora 2.31t'.");
    EXPECT_EQ(user.status(), L"Click on 'Next' to continue.");
    user.choose_method(false);
    lines = user.install();
    EXPECT_EQ(user.finish(), 0);
  }
  expect_successful_run(lines);
  EXPECT_TRUE(copied_into(lines, sample_folder()).empty()) << "no samples again";
  EXPECT_TRUE(qvtest::read_file(sample) == "edited by the user\r\n") << "the edited sample kept";
  EXPECT_TRUE(qvtest::read_file(common) == "settings of the user\r\n") << "the common-data files kept";
  const std::wstring command = last_command_line();
  EXPECT_NE(command.find(kOlderUpdateArgument), std::wstring::npos) << qvtest::narrow(command);

  const rt::checked_log log = read_log(ulog_path(default_install_folder()));
  EXPECT_EQ(log.header[2], std::wstring(L"Install Tavimora 2.31t -- Update (") + kOlderLabel + L")");
  // Both installations' items: every item of the older log is still listed
  // (files and folders by path; a shortcut, the entry and the document
  // type by kind: the update's own replaced them), and the older
  // installation's samples and folders come first.
  for (const rt::checked_entry& old : older_log.entries) {
    const unsigned k = kind_of(old);
    EXPECT_TRUE(std::any_of(log.entries.begin(), log.entries.end(),
                            [&](const rt::checked_entry& e) {
                              return kind_of(e) == k && (k > kFile || e.path == old.path);
                            }))
        << qvtest::narrow(old.path);
  }
  const std::size_t samples = std::count_if(log.entries.begin(), log.entries.end(),
                                            [](const rt::checked_entry& e) { return e.code == kSampleCode; });
  EXPECT_EQ(samples, static_cast<std::size_t>(std::count_if(
                         older_log.entries.begin(), older_log.entries.end(),
                         [](const rt::checked_entry& e) { return e.code == kSampleCode; })));
  ASSERT_FALSE(log.entries.empty());
  EXPECT_EQ(log.entries.front().path, older_log.entries.front().path) << "the older installation's items first";

  // On the machine: the shortcuts carry the new label, the older ones are gone.
  const std::vector<difference> changes = changes_since(before);
  for (const std::wstring& gone : {default_menu_folder() + L"\\" + kOlderLabel + L".lnk",
                                   shell_folder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\" + kOlderLabel + L".lnk"})
    EXPECT_EQ(::GetFileAttributesW(gone.c_str()), INVALID_FILE_ATTRIBUTES) << qvtest::narrow(gone);
  for (const difference& d : changes) {
    EXPECT_FALSE(starts_with(d.path, sample_folder())) << describe({d});
    EXPECT_FALSE(starts_with(d.path, common_data_folder())) << describe({d});
  }
}

TEST_F(Lifecycle, ReinstallationOfTheSameVersionKeepsTheFoldersOfTheFirst) {
  const std::wstring folder = L"C:\\Tavimora Apps";
  {
    wizard_user user;
    ASSERT_TRUE(user.has_wizard());
    user.choose_method(true);
    ::SendMessageW(::GetDlgItem(user.page(2), 1007), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    ASSERT_TRUE(user.press(IDOK));
    ASSERT_EQ(user.current(), 3);
    ASSERT_TRUE(user.press(IDOK));
    expect_successful_run(user.install());
    EXPECT_EQ(user.finish(), 0);
  }
  const snapshot before = take_snapshot();
  {
    wizard_user user;
    ASSERT_TRUE(user.has_wizard());
    EXPECT_EQ(user.information(), L"'Tavimora 2.31t' is already installed.\r\nDo you confirm Reinstallation ?");
    EXPECT_EQ(user.status(), L"Click on 'Next' to continue or on 'Cancel' to exit Installation.");
    user.choose_method(true);
    // The folder of the first installation, fixed: read-only, no Browse.
    HWND edit = ::GetDlgItem(user.page(2), 1007);
    EXPECT_EQ(control_text(edit), folder);
    EXPECT_TRUE(::GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(user.page(2), 1006))) << "Browse";
    ASSERT_TRUE(user.press(IDOK));
    ASSERT_TRUE(user.press(IDOK));
    const std::vector<std::wstring> lines = user.install();
    expect_successful_run(lines);
    EXPECT_FALSE(copied_into(lines, folder).empty());
    EXPECT_TRUE(copied_into(lines, default_install_folder()).empty());
    EXPECT_EQ(user.finish(), 0);
  }
  const rt::checked_log log = read_log(ulog_path(folder));
  EXPECT_EQ(log.header[2], L"Install Tavimora 2.31t -- Update (Tavimora 2.31t)");
  EXPECT_EQ(log.header[3], L"Install Path : " + folder);
  // The same files and values again. The log is rewritten, and the
  // shortcuts are made anew in their places: a shortcut file holds its
  // target's times, and the program was written again.
  std::vector<difference> others;
  for (const difference& d : changes_since(before)) {
    const bool shortcut = std::any_of(log.entries.begin(), log.entries.end(), [&](const rt::checked_entry& e) {
      return kind_of(e) >= kProgramShortcut && kind_of(e) <= kDesktopShortcut && e.path == d.path;
    });
    if (d.before.empty() || d.after.empty() || !(shortcut || d.path == ulog_path(folder))) others.push_back(d);
  }
  EXPECT_TRUE(others.empty()) << describe(others);
}

TEST_F(Lifecycle, NewerVersionInstalledIsNamedAndNothingChanges) {
  quick_installation();
  ASSERT_TRUE(make_program_newer(default_install_folder() + L"\\Tavimora.exe"));
  const snapshot before = take_snapshot();
  {
    wizard_user user;
    ASSERT_TRUE(user.has_wizard());
    EXPECT_EQ(user.information(),
              L"'Tavimora 2.31t' Installation.\r\nA more recent Version (Tavimora 2 2.32t) is already installed.");
    EXPECT_EQ(user.status(), L"Click on 'Cancel' to exit Installation.");
    EXPECT_FALSE(user.enabled(IDOK)) << "Next";
    EXPECT_EQ(user.leave(), 0);
  }
  const std::vector<difference> changes = changes_since(before);
  EXPECT_TRUE(changes.empty()) << describe(changes);
}

TEST_F(Lifecycle, SecondSetupWhileTheFirstShowsItsWizardIsRefusedAndTheFirstFinishes) {
  const snapshot before = take_snapshot();
  wizard_user first;
  ASSERT_TRUE(first.has_wizard());
  const std::wstring information = first.information();
  {
    qvtest::setup_run second;
    ASSERT_NE(second.pid(), 0u);
    HWND box = qvtest::wait_for_box(second.pid(), 30000, second.process());
    ASSERT_NE(box, nullptr) << "the second setup.exe shows a box";
    EXPECT_EQ(trimmed(qvtest::box_text(box)), system_text(ERROR_BUSY));
    EXPECT_TRUE(qvtest::box_shows_icon(box));
    EXPECT_TRUE(qvtest::box_has_button(box, IDOK));
    qvtest::answer_box(box, IDOK);
    EXPECT_EQ(second.wait(), 0);
  }
  EXPECT_EQ(first.current(), 0);
  EXPECT_EQ(first.information(), information);
  EXPECT_EQ(information, L"'Tavimora 2.31t' Installation.");
  first.choose_method(false);
  expect_successful_run(first.install());
  EXPECT_EQ(first.finish(), 0);
  EXPECT_FALSE(changes_since(before).empty());
  EXPECT_EQ(::GetFileAttributesW(ulog_path(default_install_folder()).c_str()) & FILE_ATTRIBUTE_READONLY,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

// Uninstall round trips: the machine after the uninstaller equals the
// machine before the installation. The uninstaller ends before its work is
// done: a copy of it in the temporary folder removes it, its log and their
// folders a moment later, and marks itself to be deleted at the next
// restart. That copy and the value naming it are what a removal leaves
// until then; each removal finds exactly those two, and they are left out
// of its comparison.
class UninstallRoundTrip : public Uninstallation {};

TEST_F(UninstallRoundTrip, QuickInstallationThenUninstallLeavesTheMachineAsBefore) {
  const snapshot before = take_snapshot();
  expect_successful_run(quick_installation());
  const std::wstring command = shortcut_command(default_menu_folder() + L"\\Uninstall Tavimora.lnk");
  EXPECT_EQ(command, qvtest::quote(default_install_folder() + L"\\Uninstall.exe"));
  EXPECT_EQ(uninstall_as_user(command), 0);
  const std::vector<difference> left = left_behind(before, default_install_folder());
  EXPECT_TRUE(left.empty()) << describe(left);
}

TEST_F(UninstallRoundTrip, QuietUninstallLeavesTheMachineAsBefore) {
  const snapshot before = take_snapshot();
  expect_successful_run(quick_installation());
  EXPECT_EQ(uninstall_quietly(), 0);
  const std::vector<difference> left = left_behind(before, default_install_folder());
  EXPECT_TRUE(left.empty()) << describe(left);
}

// The advanced method: a folder with blanks and letters beyond ASCII, a
// Start-menu folder two levels deep, no desktop shortcut.
// The installation makes the folders on the way to both (C:\Mes
// Logiciels, the upper Start-menu folder): the removal takes them too.
TEST_F(UninstallRoundTrip, AdvancedInstallationThenUninstallLeavesTheMachineAsBefore) {
  const std::wstring folder = L"C:\\Mes Logiciels\\Tavimora \u00c9t\u00e9 \u015eubat";
  const std::wstring menu = L"Programs\\Quorvane Werkzeuge\\Tavimora \u00dcbersicht";
  const snapshot before = take_snapshot();
  {
    wizard_user user;
    ASSERT_TRUE(user.has_wizard());
    user.choose_method(true);
    ::SendMessageW(::GetDlgItem(user.page(2), 1007), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    ASSERT_TRUE(user.press(IDOK));
    ASSERT_EQ(user.current(), 3);
    ::SendMessageW(::GetDlgItem(user.page(3), 1007), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(menu.c_str()));
    ::SendMessageW(::GetDlgItem(user.page(3), 1010), BM_SETCHECK, BST_UNCHECKED, 0);
    ASSERT_TRUE(user.press(IDOK));
    expect_successful_run(user.install());
    EXPECT_EQ(user.finish(), 0);
  }
  const rt::checked_log log = read_log(ulog_path(folder));
  const std::wstring menu_folder = shell_folder(CSIDL_COMMON_STARTMENU) + L"\\" + menu;
  EXPECT_EQ(log.header[4], L"Shortcut Path : " + menu_folder);
  EXPECT_FALSE(std::any_of(log.entries.begin(), log.entries.end(),
                           [](const rt::checked_entry& e) { return kind_of(e) == kDesktopShortcut; }));
  EXPECT_NE(::GetFileAttributesW((menu_folder + L"\\Uninstall Tavimora.lnk").c_str()), INVALID_FILE_ATTRIBUTES);
  // As from the list of installed programs. (Wine's shell link object
  // reads a target beyond the ANSI code page back with those letters
  // replaced, so the shortcut's own target is not started here.)
  const std::wstring command = machine_text(kUninstallKeyPath, L"UninstallString");
  EXPECT_EQ(command, qvtest::quote(folder + L"\\Uninstall.exe"));
  EXPECT_EQ(uninstall_as_user(command), 0);
  const std::vector<difference> left = left_behind(before, folder);
  EXPECT_TRUE(left.empty()) << describe(left);
}

TEST_F(UninstallRoundTrip, UpdateFromTheOlderBuildThenUninstallLeavesTheMachineAsBeforeTheOlder) {
  ASSERT_FALSE(older_setup().empty());
  const snapshot before = take_snapshot();
  expect_successful_run(quick_installation(older_setup()));
  expect_successful_run(quick_installation());
  EXPECT_EQ(uninstall_quietly(), 0);
  const std::vector<difference> left = left_behind(before, default_install_folder());
  EXPECT_TRUE(left.empty()) << describe(left);
}

// What the user put beside the product: a file of the user's own in the
// common-data folder stays with that folder and the maker's folder above it;
// a sample document the user edited is the log's, and goes with the rest.
TEST_F(Uninstallation, AUsersFileStaysWithTheFoldersThatHoldIt) {
  const snapshot before = take_snapshot();
  expect_successful_run(quick_installation());
  const std::wstring mine = common_data_folder() + L"\\Meine Notizen \u00e9t\u00e9.txt";
  qvtest::write_file(mine, "the user's own\r\n");
  const std::wstring sample = first_file_in(sample_folder());
  ASSERT_FALSE(sample.empty());
  edit_file(sample, "edited by the user\r\n");
  EXPECT_EQ(uninstall_as_user(shortcut_command(default_menu_folder() + L"\\Uninstall Tavimora.lnk")), 0);

  const std::wstring maker_data = shell_folder(CSIDL_COMMON_APPDATA) + L"\\Quorvane Systems";
  std::vector<std::wstring> left;
  for (const difference& d : left_behind(before, default_install_folder())) {
    EXPECT_TRUE(d.before.empty()) << describe({d});
    left.push_back(d.path);
  }
  EXPECT_EQ(left, (std::vector<std::wstring>{maker_data, common_data_folder(), mine}));
  EXPECT_TRUE(qvtest::read_file(mine) == "the user's own\r\n");
  EXPECT_EQ(::GetFileAttributesW(sample_folder().c_str()), INVALID_FILE_ATTRIBUTES) << "the samples' folder";
}

// A log the uninstaller cannot read whole: it refuses with exit code 2 and
// the machine stays as it was, the log included.
TEST_F(Uninstallation, ADamagedLogIsRefusedAndNothingChanges) {
  expect_successful_run(quick_installation());
  const std::wstring log_file = ulog_path(default_install_folder());
  const std::string original = qvtest::read_file(log_file);
  ASSERT_GT(original.size(), 2u);
  // The log's text (UTF-16LE after its byte-order mark) with one entry's
  // code made unreadable.
  std::wstring text(reinterpret_cast<const wchar_t*>(original.data() + 2), (original.size() - 2) / 2);
  std::vector<std::wstring> lines = split_lines(text);
  ASSERT_GT(lines.size(), 10u);
  ASSERT_EQ(lines[8][4], L':') << qvtest::narrow(lines[8]);
  lines[8].replace(5, 4, L"01x0");
  std::wstring changed;
  for (const std::wstring& line : lines) changed += line + L"\r\n";
  const struct {
    const char* what;
    std::string bytes;
  } damaged[] = {
      {"cut short", original.substr(0, original.size() / 2 + 1)},
      {"one line changed",
       original.substr(0, 2) + std::string(reinterpret_cast<const char*>(changed.data()), changed.size() * 2)},
  };
  const DWORD attributes = ::GetFileAttributesW(log_file.c_str());
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    edit_file(log_file, d.bytes);
    ::SetFileAttributesW(log_file.c_str(), attributes);
    const snapshot before = take_snapshot();
    EXPECT_EQ(uninstall_quietly(), 2);
    // As a user starts it: a box names the log it refuses.
    qvtest::child_process uninstall(shortcut_command(default_menu_folder() + L"\\Uninstall Tavimora.lnk"));
    HWND box = wait_for_button(uninstall, IDOK);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(qvtest::box_text(box).find(log_file), std::wstring::npos) << qvtest::narrow(qvtest::box_text(box));
    EXPECT_TRUE(qvtest::box_shows_icon(box));
    qvtest::answer_box(box, IDOK);
    EXPECT_EQ(uninstall.wait(), 2);
    const std::vector<difference> changes = changes_since(before);
    EXPECT_TRUE(changes.empty()) << describe(changes);
  }
}

// The product running: setup asks to close it first (1127, Retry and
// Cancel), and so does the uninstaller.
TEST_F(Uninstallation, WhileTheProductRunsSetupAndTheUninstallerAskToCloseIt) {
  const snapshot before_all = take_snapshot();
  expect_successful_run(quick_installation());
  const std::wstring program = default_install_folder() + L"\\Tavimora.exe";
  const std::wstring uninstall_command = shortcut_command(default_menu_folder() + L"\\Uninstall Tavimora.lnk");
  auto expect_close_first = [](HWND box) {
    ASSERT_NE(box, nullptr) << "setup asks to close the product";
    EXPECT_EQ(qvtest::box_text(box), L"You should close 'Tavimora' before continuing Installation.");
    EXPECT_TRUE(qvtest::box_shows_icon(box));
    EXPECT_TRUE(qvtest::box_has_button(box, IDRETRY));
    EXPECT_TRUE(qvtest::box_has_button(box, IDCANCEL));
  };
  {
    // Cancel ends setup, and the uninstaller's Cancel ends it: nothing changes.
    running_product product(program);
    ASSERT_TRUE(product.running());
    const snapshot before = take_snapshot();
    {
      qvtest::setup_run setup;
      HWND box = qvtest::wait_for_box(setup.pid(), 30000, setup.process());
      expect_close_first(box);
      if (box) qvtest::answer_box(box, IDCANCEL);
      EXPECT_EQ(setup.wait(), 0);
    }
    qvtest::child_process uninstall(uninstall_command);
    HWND box = wait_for_button(uninstall, IDRETRY);
    ASSERT_NE(box, nullptr) << "the uninstaller asks to close the product";
    EXPECT_NE(qvtest::box_text(box).find(L"Tavimora 2.31t"), std::wstring::npos)
        << qvtest::narrow(qvtest::box_text(box));
    EXPECT_TRUE(qvtest::box_has_button(box, IDCANCEL));
    qvtest::answer_box(box, IDCANCEL);
    EXPECT_EQ(uninstall.wait(), 1);
    const std::vector<difference> changes = changes_since(before);
    EXPECT_TRUE(changes.empty()) << describe(changes);
    EXPECT_EQ(product.close(), 0);
  }
  {
    // Retry while it runs asks again; once it is closed, the installation
    // goes on.
    running_product product(program);
    ASSERT_TRUE(product.running());
    wizard_user user(current_setup(), 0);
    HWND box = qvtest::wait_for_box(user.process().pid(), 30000, user.process().process());
    expect_close_first(box);
    ASSERT_NE(box, nullptr);
    qvtest::answer_box(box, IDRETRY);
    for (int i = 0; i < 200 && ::IsWindow(box); ++i) ::WaitForSingleObject(user.process().process(), 50);
    HWND again = qvtest::wait_for_box(user.process().pid(), 30000, user.process().process());
    expect_close_first(again);
    ASSERT_NE(again, box);
    EXPECT_EQ(product.close(), 0);
    if (again) qvtest::answer_box(again, IDRETRY);
    ASSERT_TRUE(user.await_wizard());
    EXPECT_EQ(user.information(), L"'Tavimora 2.31t' is already installed.\r\nDo you confirm Reinstallation ?");
    user.choose_method(false);
    expect_successful_run(user.install());
    EXPECT_EQ(user.finish(), 0);
  }
  {
    // The uninstaller's Retry once the product is closed goes on to its
    // question.
    running_product product(program);
    ASSERT_TRUE(product.running());
    qvtest::child_process uninstall(uninstall_command);
    HWND box = wait_for_button(uninstall, IDRETRY);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(product.close(), 0);
    qvtest::answer_box(box, IDRETRY);
    EXPECT_EQ(answer_yes(uninstall), 0);
  }
  const std::vector<difference> left = left_behind(before_all, default_install_folder());
  EXPECT_TRUE(left.empty()) << describe(left);
}

// The texts of a program's string table (setup.exe's catalogue, the
// uninstaller's own table), read as data.
class string_table {
public:
  explicit string_table(const std::wstring& program)
      : module_(::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~string_table() {
    if (module_) ::FreeLibrary(module_);
  }
  string_table(const string_table&) = delete;
  string_table& operator=(const string_table&) = delete;
  // Text `id` with "%1" replaced by `insert`.
  std::wstring get(unsigned id, const std::wstring& insert) const {
    const wchar_t* text = nullptr;
    const int n = module_ ? ::LoadStringW(module_, id, reinterpret_cast<wchar_t*>(&text), 0) : 0;
    std::wstring out = n > 0 && text ? std::wstring(text, n) : std::wstring();
    for (std::size_t at = out.find(L"%1"); at != std::wstring::npos; at = out.find(L"%1", at + insert.size()))
      out.replace(at, 2, insert);
    return out;
  }

private:
  HMODULE module_;
};

DWORD stored_language() {
  DWORD number = 0xFFFFFFFF, size = sizeof number;
  ::RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKeyPath, L"QvLanguage", RRF_RT_REG_DWORD, nullptr, &number, &size);
  return number;
}

// The installer in the user's language, and in Polish chosen on the start
// page: its texts, the language it stores, and the next setup and the
// uninstaller starting in that stored language. Wine takes the user's
// language from LANG when the prefix's session starts, so each case is a
// run of its own (ctest sets LANG and names the case in QV_LANGUAGE_CASE).
TEST_F(Uninstallation, TheInstallerSpeaksTheUsersLanguageAndTheNextProgramsTheStoredOne) {
  // The catalogue's blocks: window title (block + 0), first installation
  // (block + 100); the uninstaller's question (block + 900).
  const struct {
    const char* name;
    const char* locale;
    DWORD number;
    unsigned block;
    bool choose_polish;
  } cases[] = {
      {"French", "fr_FR", 0, 1000, false},    {"German", "de_DE", 2, 3000, false},
      {"Spanish", "es_ES", 3, 4000, false},   {"Portuguese", "pt_PT", 4, 5000, false},
      {"Italian", "it_IT", 11, 6000, false},  {"Turkish", "tr_TR", 7, 9000, false},
      {"Romanian", "ro_RO", 9, 12000, false}, {"Polish", "en_US", 15, 2000, true},
  };
  char wanted[64] = {}, locale[64] = {};
  ::GetEnvironmentVariableA("QV_LANGUAGE_CASE", wanted, sizeof wanted);
  ::GetEnvironmentVariableA("LANG", locale, sizeof locale);
  const auto found = std::find_if(std::begin(cases), std::end(cases),
                                  [&](const auto& c) { return std::strcmp(c.name, wanted) == 0; });
  ASSERT_NE(found, std::end(cases)) << "QV_LANGUAGE_CASE names a case: " << wanted;
  const auto& c = *found;
  ASSERT_EQ(std::string(locale), std::string(c.locale) + ".UTF-8") << "LANG";
  const std::wstring label = L"Tavimora 2.31t";
  const string_table catalogue(current_setup());
  auto expect_language = [&](wizard_user& user, unsigned block) {
    EXPECT_EQ(control_text(user.frame()), catalogue.get(block, L"") + L" \u2013 " + label);
    EXPECT_EQ(user.information(), catalogue.get(block + 100, label));
  };
  {
    wizard_user user;
    ASSERT_TRUE(user.has_wizard());
    if (c.choose_polish) {
      HWND combo = ::GetDlgItem(user.page(0), 1023);
      ASSERT_EQ(::SendMessageW(combo, CB_GETITEMDATA, 6, 0), static_cast<LRESULT>(c.number));
      ::SendMessageW(combo, CB_SETCURSEL, 6, 0);
      ::PostMessageW(user.page(0), WM_COMMAND, MAKEWPARAM(1023, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
      HWND box = qvtest::wait_for_owned(user.process().pid(), user.frame());
      ASSERT_NE(box, nullptr) << "message 1129";
      EXPECT_EQ(qvtest::box_text(box), catalogue.get(2129, L"Tavimora"));
      qvtest::answer_box(box, IDOK);
      for (int i = 0; i < 200 && ::IsWindow(box); ++i) ::WaitForSingleObject(user.process().process(), 50);
    }
    expect_language(user, c.block);
    // The quick installation, driven by control ids whatever the texts.
    user.choose_method(false);
    ASSERT_TRUE(user.press(IDOK, 300000)) << "the run ended";
    ASSERT_TRUE(user.press(IDOK));
    EXPECT_EQ(user.current(), 5);
    ::PostMessageW(user.frame(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(user.process().wait(20000), 0);
  }
  EXPECT_EQ(stored_language(), c.number) << "QvLanguage";
  {
    wizard_user user;
    ASSERT_TRUE(user.has_wizard());
    EXPECT_EQ(control_text(user.frame()), catalogue.get(c.block, L"") + L" \u2013 " + label);
    EXPECT_EQ(user.leave(), 0);
  }
  // The uninstaller's texts, read before it runs: a program mapped as data
  // here could not be removed by it.
  std::wstring question, removed;
  {
    const string_table uninstaller_texts(default_install_folder() + L"\\Uninstall.exe");
    question = uninstaller_texts.get(c.block + 900, label);
    removed = uninstaller_texts.get(c.block + 905, label);
  }
  ASSERT_FALSE(question.empty());
  // As from the list of installed programs (the Start-menu shortcut's name
  // is in the installation's language).
  qvtest::child_process uninstall(machine_text(kUninstallKeyPath, L"UninstallString"));
  HWND box = wait_for_button(uninstall, IDYES);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(qvtest::box_text(box), question);
  qvtest::answer_box(box, IDYES);
  HWND done = wait_for_button(uninstall, IDOK);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(qvtest::box_text(done), removed);
  qvtest::answer_box(done, IDOK);
  EXPECT_EQ(uninstall.wait(), 0);
  EXPECT_TRUE(removal_finished(default_install_folder()));
}

// Whether a key of HKEY_LOCAL_MACHINE exists in one registry view
// (KEY_WOW64_32KEY or KEY_WOW64_64KEY).
bool key_in_view(const std::wstring& key, REGSAM view) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return false;
  ::RegCloseKey(opened);
  return true;
}

// The shipped 32-bit setup.exe in a 64-bit prefix, as most users run it:
// the 32-bit Program Files folder and the 32-bit view of the registry, and
// the uninstaller removing everything there again.
TEST_F(Uninstallation, InA64BitPrefixTheProductGoesIntoThe32BitPlacesAndLeavesThemAgain) {
  BOOL wow64 = FALSE;
  ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
  if (!wow64) GTEST_SKIP() << "this Wine prefix is a 32-bit one: there is no 64-bit view here";
  const std::wstring folder = default_install_folder();
  const std::wstring x86_folder = L"C:\\Program Files (x86)\\Quorvane Systems\\Tavimora 2";
  ASSERT_EQ(folder, x86_folder);
  const std::wstring maker_key = L"Software\\Quorvane Systems";
  const snapshot before = take_snapshot();
  expect_successful_run(quick_installation());
  const rt::checked_log log = read_log(ulog_path(folder));
  EXPECT_EQ(log.header[3], L"Install Path : " + x86_folder);
  EXPECT_NE(::GetFileAttributesW((x86_folder + L"\\Tavimora.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(::GetFileAttributesW(L"C:\\Program Files\\Quorvane Systems"), INVALID_FILE_ATTRIBUTES)
      << "nothing in the 64-bit Program Files";
  // The entry and the product path value in the 32-bit view only.
  EXPECT_TRUE(key_in_view(kUninstallKeyPath, KEY_WOW64_32KEY));
  EXPECT_FALSE(key_in_view(kUninstallKeyPath, KEY_WOW64_64KEY));
  EXPECT_EQ(machine_text(maker_key, L"Tavimora 2 Path"), x86_folder + L"\\Tavimora.exe");
  EXPECT_FALSE(key_in_view(maker_key, KEY_WOW64_64KEY));
  EXPECT_EQ(machine_text(kUninstallKeyPath, L"UninstallString"), qvtest::quote(x86_folder + L"\\Uninstall.exe"));

  EXPECT_EQ(uninstall_quietly(), 0);
  const std::vector<difference> left = left_behind(before, folder);
  EXPECT_TRUE(left.empty()) << describe(left);
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    EXPECT_FALSE(key_in_view(kUninstallKeyPath, view));
    EXPECT_FALSE(key_in_view(maker_key, view));
  }
}

}  // namespace
