// Faults of a whole run of the real setup.exe, each in a prefix of its own:
// a file the update replaces held open by another process, the product
// path value refused by the registry, the product refusing to register, and
// setup.exe killed half way through the extraction. Each ends with what the
// user sees and the machine compared with its snapshot from before the run;
// whatever the run may leave is named here with its reason.
#include "tests/common/file_holder.hpp"
#include "tests/lifecycle/scenario_support.hpp"
#include <shlobj.h>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>

using namespace lifecycle;

namespace {

// Messages of the catalogue, by their numbers in the French block.
enum message : unsigned {
  kInstallButton = 1007,
  kOk = 1011,
  kPreparingInstallation = 1114,
  kFailed = 1012,
  kCopyingFile = 1115,
  kShortcutsCreation = 1117,
  kRegistryDataWriting = 1118,
  kInstallationDataWriting = 1119,
  kInstallationFailed = 1121,
};

// The stand-in product's misbehaviour, chosen by the environment that
// setup.exe hands on to it.
const wchar_t kSeam[] = L"QV_TAVIMORA_TEST_SEAM";
// The sharing violation, as the status line shows a system error code.
const wchar_t kSharingViolationCode[] = L"1:00000020";
// The language libraries of the payload, in the order it carries them:
// after the samples, the common-data files and the uninstaller, before the
// program, which comes last.
const wchar_t* const kLanguageLibraries[] = {L"Tavimora.de.dll", L"Tavimora.en.dll", L"Tavimora.es.dll",
                                             L"Tavimora.it.dll", L"Tavimora.pl.dll", L"Tavimora.pt.dll",
                                             L"Tavimora.ro.dll", L"Tavimora.tk.dll"};
const std::size_t kSamples = 12, kCommonDataFiles = 11;

std::wstring program_path() { return default_install_folder() + L"\\Tavimora.exe"; }
std::wstring uninstaller_path() { return default_install_folder() + L"\\Uninstall.exe"; }
bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The files right in `folder`, by name.
std::set<std::wstring> files_in(const std::wstring& folder) {
  std::set<std::wstring> out;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return out;
  do
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.insert(data.cFileName);
  while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return out;
}

// The folders a quick first installation creates for its files, outermost
// first: those of the installation, the common data and the samples.
std::vector<std::wstring> folders_of_the_files() {
  const std::wstring program_files = shell_folder(CSIDL_PROGRAM_FILES) + L"\\Quorvane Systems";
  const std::wstring data = shell_folder(CSIDL_COMMON_APPDATA) + L"\\Quorvane Systems";
  return {program_files, default_install_folder(), default_install_folder() + L"\\Lang", data, common_data_folder(),
          sample_folder()};
}

std::vector<std::wstring> paths_of(const std::vector<difference>& differences) {
  std::vector<std::wstring> out;
  for (const difference& d : differences) out.push_back(d.path);
  std::sort(out.begin(), out.end());
  return out;
}

class RunFault : public Uninstallation {
protected:
  void TearDown() override { ::SetEnvironmentVariableW(kSeam, nullptr); }

  // After a failed run, what the user sees: the failing step's line ends in
  // "Failed", the status line gives the error's code, and the installation
  // page offers Install again, with Exit.
  static void expect_failed_run(const wizard_user& user, const std::vector<std::wstring>& lines,
                                const std::wstring& failing_step, const std::wstring& code) {
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), english_message(kPreparingInstallation) + english_message(kOk));
    EXPECT_EQ(lines.back(), failing_step + english_message(kFailed));
    EXPECT_EQ(user.status(), english_message(kInstallationFailed, code));
    EXPECT_EQ(user.current(), 4);
    EXPECT_EQ(user.text(user.frame(), IDOK), english_message(kInstallButton));
    EXPECT_TRUE(user.enabled(IDOK)) << "Install";
    EXPECT_TRUE(user.enabled(IDCANCEL)) << "Exit";
  }
  static std::wstring copying(const std::wstring& path) { return english_message(kCopyingFile, qvtest::quote(path)); }

  // The log of a finished installation lists what it added: nothing changed
  // that was there before, every new path listed or named beside the log,
  // every listed file, folder and shortcut new on the machine.
  static rt::checked_log expect_listed_exactly(const std::vector<difference>& changes) {
    const rt::checked_log log = read_log(ulog_path(default_install_folder()));
    const std::vector<difference> unexplained = unexplained_by(log, changes, default_install_folder());
    EXPECT_TRUE(unexplained.empty()) << "changes the log does not explain:\n" << describe(unexplained);
    std::set<std::wstring> added;
    for (const difference& d : changes) added.insert(d.path);
    for (const rt::checked_entry& e : log.entries) {
      if (kind_of(e) == kClassesRoot) continue;
      EXPECT_TRUE(added.count(e.path)) << "listed by the log but not new on the machine: " << qvtest::narrow(e.path);
    }
    return log;
  }
};

// The older build installed, then this build's update while another
// program holds the installed program open without sharing, as a running
// editor or a scanner may. The program is the last file of the payload, so
// the uninstaller and the language libraries have been replaced when its
// turn comes: all of them must be back as they were.
TEST_F(RunFault, AFileHeldWithoutSharingFailsTheUpdateAndPutsBackEveryReplacedFile) {
  ASSERT_FALSE(older_setup().empty()) << "QV_OLDER_SETUP names the older build's setup.exe";
  expect_successful_run(quick_installation(older_setup()));
  const DWORD program_attributes = ::GetFileAttributesW(program_path().c_str());
  const DWORD uninstaller_attributes = ::GetFileAttributesW(uninstaller_path().c_str());
  const snapshot before = take_snapshot();

  wizard_user user;
  ASSERT_TRUE(user.has_wizard());
  EXPECT_EQ(user.information(), std::wstring(L"Update from '") + kOlderDisplayText + L"' to 'Tavimora 2.31t'.");
  user.choose_method(false);
  {
    // Held from now on: setup.exe has read the program's version already.
    qvtest::file_holder holder(program_path(), true);
    ASSERT_TRUE(holder.holding());
    const std::vector<std::wstring> lines = user.install();
    expect_failed_run(user, lines, copying(program_path()), kSharingViolationCode);
    // The files before it were written: the uninstaller and the languages.
    const std::vector<std::wstring> replaced = copied_into(lines, default_install_folder());
    EXPECT_EQ(replaced.size(), 10u) << "the uninstaller, eight languages, the program";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), copying(uninstaller_path()) + english_message(kOk)), 1);
    EXPECT_EQ(holder.release(), 0) << "it held the program throughout the run";
  }
  // Every replaced file is back byte for byte with its attributes; the
  // backups are gone from the temporary folder, the older log, entry and
  // shortcuts untouched.
  const std::vector<difference> changes = changes_since(before);
  EXPECT_TRUE(changes.empty()) << describe(changes);
  EXPECT_EQ(::GetFileAttributesW(program_path().c_str()), program_attributes);
  EXPECT_EQ(::GetFileAttributesW(uninstaller_path().c_str()), uninstaller_attributes);

  // The program free again: Install in the same wizard updates.
  expect_successful_run(user.install());
  EXPECT_EQ(user.finish(), 0);
  const rt::checked_log log = read_log(ulog_path(default_install_folder()));
  EXPECT_EQ(log.header[2], std::wstring(L"Install Tavimora 2.31t -- Update (") + kOlderLabel + L")");
  EXPECT_NE(last_command_line().find(kOlderUpdateArgument), std::wstring::npos) << qvtest::narrow(last_command_line());
}

// The maker's key refuses the product path value by its access list: the
// whole installation is undone before the product could start, and the
// only thing left is the key the test made to refuse it (with its access
// list, which the snapshot does not read).
TEST_F(RunFault, AProductPathValueTheRegistryRefusesUndoesTheInstallationBeforeTheProductStarts) {
  const snapshot before = take_snapshot();
  ASSERT_TRUE(qvtest::refuse_new_values(HKEY_LOCAL_MACHINE, L"Software\\Quorvane Systems"))
      << "the key's access list is enforced";
  wizard_user user;
  ASSERT_TRUE(user.has_wizard());
  user.choose_method(false);
  const std::vector<std::wstring> lines = user.install();
  expect_failed_run(user, lines, english_message(kRegistryDataWriting), L"-1");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2], english_message(kShortcutsCreation) + english_message(kOk));
  EXPECT_EQ(last_command_line(), L"") << "the product never started";

  const std::vector<difference> changes = changes_since(before);
  EXPECT_EQ(paths_of(changes), std::vector<std::wstring>{kMakerKey})
      << "only the test's own key is left:\n" << describe(changes);
}

// The product ends with another code than -10 (it did not register its
// document type): the installation stays, the registry line ends in
// "Failed" and the log records the registration as not done; the
// uninstaller then takes everything away.
TEST_F(RunFault, AProductThatRefusesToRegisterKeepsTheInstallationWhichTheUninstallerRemoves) {
  const snapshot before = take_snapshot();
  ASSERT_TRUE(::SetEnvironmentVariableW(kSeam, L"refuse-register"));
  std::vector<std::wstring> lines;
  {
    wizard_user user;
    ASSERT_TRUE(user.has_wizard());
    user.choose_method(false);
    lines = user.install();
    EXPECT_EQ(user.finish(), 0) << "the run succeeded: the end page, then Exit";
  }
  ::SetEnvironmentVariableW(kSeam, nullptr);
  ASSERT_GE(lines.size(), 4u);
  const std::vector<std::wstring> steps(lines.end() - 3, lines.end());
  EXPECT_EQ(steps, (std::vector<std::wstring>{english_message(kShortcutsCreation) + english_message(kOk),
                                              english_message(kRegistryDataWriting) + english_message(kFailed),
                                              english_message(kInstallationDataWriting) + english_message(kOk)}));
  EXPECT_EQ(last_command_line(), qvtest::quote(program_path()) + L" /Register /Background") << "it was started";

  const std::vector<difference> changes = changes_since(before);
  const rt::checked_log log = expect_listed_exactly(changes);
  for (const rt::checked_entry& e : log.entries)
    EXPECT_EQ(e.committed, kind_of(e) != kClassesRoot) << "only the registration is recorded as not done: "
                                                       << qvtest::narrow(e.path);
  EXPECT_EQ(std::count_if(log.entries.begin(), log.entries.end(),
                          [](const rt::checked_entry& e) { return kind_of(e) == kClassesRoot; }),
            1);
  for (const difference& d : changes)
    EXPECT_FALSE(under(d.path, L"HKEY_LOCAL_MACHINE\\Software\\Classes")) << "no document type: " << describe({d});

  EXPECT_EQ(uninstall_quietly(), 0);
  const std::vector<difference> left = left_behind(before, default_install_folder());
  EXPECT_TRUE(left.empty()) << describe(left);
}

// setup.exe killed (as by the task manager) once the extraction has
// reached the first language library: a program without a journal leaves
// what it wrote. The next setup.exe installs over it, and its uninstaller
// leaves exactly the folders the killed run made, which no log names.
TEST_F(RunFault, AProcessKilledHalfWayThroughTheExtractionLeavesItsFilesAndTheNextRunInstallsOverThem) {
  const snapshot before = take_snapshot();
  const std::wstring language_folder = default_install_folder() + L"\\Lang";
  {
    wizard_user user;
    ASSERT_TRUE(user.has_wizard());
    user.choose_method(false);
    ::PostMessageW(user.frame(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // The first language library's file appears when the extraction opens
    // it: by then the samples, the common data and the uninstaller are
    // written, and the program (the last file) is not.
    const std::wstring first_language = language_folder + L"\\" + kLanguageLibraries[0];
    HANDLE process = user.process().process();
    const DWORD start = ::GetTickCount();
    while (!exists(first_language) && ::GetTickCount() - start < 120000 &&
           ::WaitForSingleObject(process, 1) == WAIT_TIMEOUT) {
    }
    ASSERT_TRUE(exists(first_language)) << "the extraction reached the language libraries";
    ASSERT_TRUE(::TerminateProcess(process, 1));
    EXPECT_EQ(user.process().wait(20000), 1);
  }

  // What is left: the folders made for the files and the files written so
  // far (the last one possibly cut short), nothing else. No shortcut, no
  // "Uninstall" entry, no product path value, nothing in the temporary
  // folder (a first installation replaces nothing, so it has no backups).
  EXPECT_FALSE(exists(program_path())) << "killed before the last file";
  EXPECT_EQ(files_in(sample_folder()).size(), kSamples);
  EXPECT_EQ(files_in(common_data_folder()).size(), kCommonDataFiles);
  EXPECT_EQ(files_in(default_install_folder()), std::set<std::wstring>{L"Uninstall.exe"});
  const std::set<std::wstring> languages = files_in(language_folder);
  ASSERT_GE(languages.size(), 1u);
  ASSERT_LE(languages.size(), std::size(kLanguageLibraries));
  const std::wstring last_language = language_folder + L"\\" + kLanguageLibraries[languages.size() - 1];
  std::printf("killed with %u of %u language libraries begun, the last one %u bytes\n",
              static_cast<unsigned>(languages.size()), static_cast<unsigned>(std::size(kLanguageLibraries)),
              static_cast<unsigned>(qvtest::read_file(last_language).size()));
  EXPECT_EQ(languages, std::set<std::wstring>(kLanguageLibraries, kLanguageLibraries + languages.size()))
      << "the first ones in the payload's order";
  const std::vector<std::wstring> made = folders_of_the_files();
  std::vector<std::wstring> expected = made;
  for (const std::wstring& folder : made)
    for (const std::wstring& name : files_in(folder)) expected.push_back(folder + L"\\" + name);
  std::sort(expected.begin(), expected.end());
  const std::vector<difference> killed = changes_since(before);
  EXPECT_EQ(paths_of(killed), expected) << describe(killed);
  for (const difference& d : killed) EXPECT_EQ(d.before, L"") << describe({d});

  // The next run installs over it as a first installation; its log lists
  // every file, shortcut and value it leaves, and only the folders the
  // killed run made are on the machine without being listed (they existed
  // when this run began, so it did not make them).
  expect_successful_run(quick_installation());
  const rt::checked_log log = read_log(ulog_path(default_install_folder()));
  EXPECT_EQ(log.header[2], L"Install Tavimora 2.31t");
  std::vector<difference> unlisted = unexplained_by(log, changes_since(before), default_install_folder());
  std::vector<std::wstring> sorted_made = made;
  std::sort(sorted_made.begin(), sorted_made.end());
  EXPECT_EQ(paths_of(unlisted), sorted_made) << describe(unlisted);
  for (const difference& d : unlisted) EXPECT_EQ(d.after, L"folder") << describe({d});

  // The uninstaller removes what the log lists and leaves those folders.
  // Its copy in the temporary folder then cannot remove the installation
  // folder, which still holds the language folder: it is done once the log
  // is gone and it has marked itself for deletion.
  EXPECT_EQ(uninstall_quietly(), 0);
  const std::vector<difference> left = left_behind(before, ulog_path(default_install_folder()));
  EXPECT_EQ(paths_of(left), sorted_made) << describe(left);
}

}  // namespace
