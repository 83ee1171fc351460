// The life cycle of an installation, each scenario in a fresh Wine prefix
// of its own (prefix.sh clones it from the test run's template): the real
// setup.exe, and the older build's, driven as a user drives them, what the
// user sees checked, and the machine compared before and after.
#include "tests/common/box_driver.hpp"
#include "tests/common/test_support.hpp"
#include "tests/lifecycle/machine_snapshot.hpp"
#include "tests/lifecycle/user_session.hpp"
#include "tests/record/ulog_checker.hpp"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <set>

using namespace lifecycle;

namespace {

const wchar_t kUninstallKey[] =
    L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimora 2";
const wchar_t kMakerKey[] = L"HKEY_LOCAL_MACHINE\\Software\\Quorvane Systems";
const wchar_t kClassesRootItem[] = L"HKEY_CLASSES_ROOT\\...";
// The older build: version 2.30.20.1, shown as 2.30t.
const wchar_t kOlderLabel[] = L"Tavimora 2.30t";
const wchar_t kOlderDisplayText[] = L"Tavimora 2 2.30t";
const wchar_t kOlderUpdateArgument[] = L" /update=0002001e00140001";

// Item kinds as the log's codes carry them in their high byte.
enum kind : unsigned { kFolder = 0, kFile = 1, kProgramShortcut = 2, kUninstallShortcut = 3, kDesktopShortcut = 4,
                       kUninstallEntry = 5, kClassesRoot = 6 };
unsigned kind_of(const rt::checked_entry& e) { return e.code >> 8; }
const unsigned kSampleCode = 0x0104;

noise_list wine_noise() {
  static const noise_list noise = load_noise(qvtest::source_dir() + L"\\tests\\lifecycle\\wine_noise.txt");
  return noise;
}

std::wstring ulog_path(const std::wstring& folder) { return folder + L"\\Uninstall.ulog"; }

// The log, checked against its format; the older build's names its own
// version on line 3, which the checker (made for this build) reports.
rt::checked_log read_log(const std::wstring& path, bool older = false) {
  rt::checked_log log = rt::check_ulog(qvtest::read_file(path));
  if (older)
    log.problems.erase(std::remove_if(log.problems.begin(), log.problems.end(),
                                      [](const std::string& p) { return p.rfind("line 3 is not", 0) == 0; }),
                       log.problems.end());
  EXPECT_TRUE(log.problems.empty()) << qvtest::narrow(path) << "\n" << rt::problems_text(log);
  EXPECT_EQ(log.header.size(), 6u) << qvtest::narrow(path);
  return log;
}

// What the installed stand-in program keeps of its last start, below
// HKEY_CURRENT_USER (the tests read it; the real product keeps no such thing).
std::wstring last_command_line() {
  wchar_t text[2048] = {};
  DWORD size = sizeof text - sizeof(wchar_t);
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Quorvane Systems\\Tavimora 2", L"Last Command Line",
                     RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return {};
  return text;
}

bool starts_with(const std::wstring& s, const std::wstring& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool under(const std::wstring& path, const std::wstring& key) {
  return path == key || starts_with(path, key + L"\\") || starts_with(path, key + L" [");
}

// The paths an installation may add besides what its log lists: the log
// itself, the product path value (under the maker's key), what the log's
// HKEY_CLASSES_ROOT item stands for (the program's document type, written
// there by an administrator, so under HKEY_LOCAL_MACHINE\Software\Classes)
// and the stand-in program's record of its start.
bool named_beside_the_log(const std::wstring& path, const std::wstring& install_folder) {
  return path == ulog_path(install_folder) || path == kMakerKey ||
         path == value_path(kMakerKey, L"Tavimora 2 Path") ||
         under(path, L"HKEY_LOCAL_MACHINE\\Software\\Classes\\.tvm") ||
         under(path, L"HKEY_LOCAL_MACHINE\\Software\\Classes\\Tavimora2.Document") ||
         under(path, L"HKEY_CURRENT_USER\\Software\\Quorvane Systems");
}

// Whether the log names `path`: a folder, file or shortcut by its path, the
// uninstall entry with everything below it.
bool listed(const rt::checked_log& log, const std::wstring& path) {
  for (const rt::checked_entry& e : log.entries) {
    if (kind_of(e) == kUninstallEntry ? under(path, e.path) : path == e.path) return true;
  }
  return false;
}

// The test's own view of a file: its whole content.
void edit_file(const std::wstring& path, const std::string& bytes) {
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  qvtest::write_file(path, bytes);
}

std::wstring first_file_in(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return {};
  std::wstring found;
  do
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) found = folder + L"\\" + data.cFileName;
  while (found.empty() && ::FindNextFileW(find, &data));
  ::FindClose(find);
  return found;
}

// The run's log lines of a finished installation: "Preparing
// Installation...OK", one "Copying File ..." line per written file, the
// three steps.
void expect_successful_run(const std::vector<std::wstring>& lines) {
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), L"Preparing Installation...OK");
  const std::vector<std::wstring> steps(lines.end() - 3, lines.end());
  EXPECT_EQ(steps, (std::vector<std::wstring>{L"Shortcuts Creation...OK", L"Registry Data Writing...OK",
                                              L"Installation Data Writing...OK"}));
  for (std::size_t i = 1; i + 3 < lines.size(); ++i) {
    EXPECT_TRUE(starts_with(lines[i], L"Copying File  ")) << qvtest::narrow(lines[i]);
    EXPECT_EQ(lines[i].substr(lines[i].size() - 5), L"...OK") << qvtest::narrow(lines[i]);
  }
}

std::vector<std::wstring> copied_into(const std::vector<std::wstring>& lines, const std::wstring& folder) {
  std::vector<std::wstring> out;
  for (const std::wstring& line : lines)
    if (line.find(folder + L"\\") != std::wstring::npos) out.push_back(line);
  return out;
}

BOOL CALLBACK first_language(HMODULE, LPCWSTR, LPCWSTR, WORD found, LONG_PTR param) {
  *reinterpret_cast<WORD*>(param) = found;
  return FALSE;
}

// The installed program's version resource made newer in place: its fixed
// file and product versions and its version strings say 2.32, as a later
// release of the product would.
bool make_program_newer(const std::wstring& program) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
  if (size == 0) return false;
  std::vector<BYTE> block(size);
  if (!::GetFileVersionInfoW(program.c_str(), 0, size, block.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size)) return false;
  fixed->dwFileVersionMS = fixed->dwProductVersionMS = 0x00020020;
  const std::size_t resource_size = *reinterpret_cast<const WORD*>(block.data());
  for (const auto& change : {std::make_pair(std::wstring(L"2.31.20.1"), std::wstring(L"2.32.20.1")),
                             std::make_pair(std::wstring(L"2.31t"), std::wstring(L"2.32t"))}) {
    const std::size_t bytes = change.first.size() * sizeof(wchar_t);
    for (std::size_t at = 0; at + bytes <= resource_size; at += 2)
      if (std::memcmp(block.data() + at, change.first.data(), bytes) == 0)
        std::memcpy(block.data() + at, change.second.data(), bytes);
  }
  WORD language = 0;
  HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  ::EnumResourceLanguagesW(module, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), first_language,
                           reinterpret_cast<LONG_PTR>(&language));
  ::FreeLibrary(module);
  const DWORD attributes = ::GetFileAttributesW(program.c_str());
  ::SetFileAttributesW(program.c_str(), FILE_ATTRIBUTE_NORMAL);
  HANDLE update = ::BeginUpdateResourceW(program.c_str(), FALSE);
  bool done = false;
  if (update) {
    const BOOL replaced = ::UpdateResourceW(update, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), language, block.data(),
                                            static_cast<DWORD>(resource_size));
    done = ::EndUpdateResourceW(update, !replaced) && replaced;
  }
  ::SetFileAttributesW(program.c_str(), attributes);
  return done;
}

std::wstring trimmed(std::wstring text) {
  while (!text.empty() && std::iswspace(text.back())) text.pop_back();
  return text;
}

std::wstring system_text(DWORD code) {
  wchar_t buffer[512] = {};
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   buffer, 512, nullptr);
  return trimmed(std::wstring(buffer, n));
}

class Lifecycle : public testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(wine_noise().empty()) << "the noise list loads and gives every entry its reason"; }
  // Differences from `before` to now, noise left out.
  std::vector<difference> changes_since(const snapshot& before) {
    return compare(before, take_snapshot(), wine_noise());
  }
};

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
// machine before the installation. They wait for the real uninstaller
// ("Uninstall.exe", exit code 0 when it removed the product); today's
// stand-in removes nothing, so they are disabled until it does.
class UninstallRoundTrip : public Lifecycle {
protected:
  // What the round trips compare: everything but the stand-in program's
  // record of its last start, which each of its starts (its own removal of
  // the document type included) writes again.
  std::vector<difference> left_behind(const snapshot& before) {
    std::vector<difference> out;
    for (const difference& d : changes_since(before))
      if (!under(d.path, L"HKEY_CURRENT_USER\\Software\\Quorvane Systems")) out.push_back(d);
    return out;
  }
  static std::wstring uninstaller(const std::wstring& folder) { return folder + L"\\Uninstall.exe"; }
  // "/quiet": no question, no window.
  static long uninstall_quietly(const std::wstring& folder) {
    return qvtest::run_process(qvtest::quote(uninstaller(folder)) + L" /quiet", 120000);
  }
  // As from the list of installed programs: its one question answered Yes.
  static long uninstall_as_user(const std::wstring& folder) {
    qvtest::child_process uninstall(qvtest::quote(uninstaller(folder)));
    if (!uninstall.started()) return -1;
    HWND question = qvtest::wait_for_box(uninstall.id(), 30000, uninstall.handle());
    EXPECT_NE(question, nullptr) << "the uninstaller asks before removing";
    if (question) qvtest::answer_box(question, IDYES);
    return uninstall.wait(120000);
  }
};

TEST_F(UninstallRoundTrip, DISABLED_QuickInstallationThenUninstallLeavesTheMachineAsBefore) {
  const snapshot before = take_snapshot();
  expect_successful_run(quick_installation());
  EXPECT_EQ(uninstall_as_user(default_install_folder()), 0);
  const std::vector<difference> left = left_behind(before);
  EXPECT_TRUE(left.empty()) << describe(left);
}

TEST_F(UninstallRoundTrip, DISABLED_QuietUninstallLeavesTheMachineAsBefore) {
  const snapshot before = take_snapshot();
  expect_successful_run(quick_installation());
  EXPECT_EQ(uninstall_quietly(default_install_folder()), 0);
  EXPECT_TRUE(qvtest::dialog_boxes(0).empty()) << "no window";
  const std::vector<difference> left = left_behind(before);
  EXPECT_TRUE(left.empty()) << describe(left);
}

// The advanced method: a folder with blanks and letters beyond ASCII, a
// Start-menu folder two levels deep, no desktop shortcut.
TEST_F(UninstallRoundTrip, DISABLED_AdvancedInstallationThenUninstallLeavesTheMachineAsBefore) {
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
  EXPECT_EQ(log.header[4], L"Shortcut Path : " + shell_folder(CSIDL_COMMON_STARTMENU) + L"\\" + menu);
  EXPECT_FALSE(std::any_of(log.entries.begin(), log.entries.end(),
                           [](const rt::checked_entry& e) { return kind_of(e) == kDesktopShortcut; }));
  EXPECT_EQ(uninstall_quietly(folder), 0);
  const std::vector<difference> left = left_behind(before);
  EXPECT_TRUE(left.empty()) << describe(left);
}

TEST_F(UninstallRoundTrip, DISABLED_UpdateFromTheOlderBuildThenUninstallLeavesTheMachineAsBeforeTheOlder) {
  ASSERT_FALSE(older_setup().empty());
  const snapshot before = take_snapshot();
  expect_successful_run(quick_installation(older_setup()));
  expect_successful_run(quick_installation());
  EXPECT_EQ(uninstall_quietly(default_install_folder()), 0);
  const std::vector<difference> left = left_behind(before);
  EXPECT_TRUE(left.empty()) << describe(left);
}

}  // namespace
