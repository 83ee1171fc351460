// What the life-cycle scenarios share: the product's names as the machine
// shows them, the log read and checked, and the fixtures that compare the
// machine before and after and drive the real uninstaller.
#pragma once
#include "tests/common/box_driver.hpp"
#include "tests/common/test_support.hpp"
#include "tests/lifecycle/machine_snapshot.hpp"
#include "tests/lifecycle/user_session.hpp"
#include "tests/record/ulog_checker.hpp"
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <utility>
#include <vector>

namespace lifecycle {

const wchar_t kUninstallKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimora 2";
const wchar_t kSessionManagerKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingValue[] = L"PendingFileRenameOperations";
const wchar_t kMakerKey[] = L"HKEY_LOCAL_MACHINE\\Software\\Quorvane Systems";
const wchar_t kClassesRootItem[] = L"HKEY_CLASSES_ROOT\\...";
// The older build: version 2.30.20.1, shown as 2.30t.
const wchar_t kOlderLabel[] = L"Tavimora 2.30t";
const wchar_t kOlderDisplayText[] = L"Tavimora 2 2.30t";
const wchar_t kOlderUpdateArgument[] = L" /update=0002001e00140001";

// Item kinds as the log's codes carry them in their high byte.
enum kind : unsigned { kFolder = 0, kFile = 1, kProgramShortcut = 2, kUninstallShortcut = 3, kDesktopShortcut = 4,
                       kUninstallEntry = 5, kClassesRoot = 6 };
inline unsigned kind_of(const rt::checked_entry& e) { return e.code >> 8; }
const unsigned kSampleCode = 0x0104;

noise_list wine_noise();
std::wstring ulog_path(const std::wstring& folder);
// The log, checked against its format; the older build's names its own
// version on line 3, which the checker (made for this build) reports.
rt::checked_log read_log(const std::wstring& path, bool older = false);
// What the installed stand-in program keeps of its last start, below
// HKEY_CURRENT_USER (the tests read it; the real product keeps no such thing).
std::wstring last_command_line();
bool starts_with(const std::wstring& s, const std::wstring& prefix);
bool under(const std::wstring& path, const std::wstring& key);
// The paths an installation may add besides what its log lists: the log
// itself, the product path value (under the maker's key), what the log's
// HKEY_CLASSES_ROOT item stands for (the program's document type, written
// there by an administrator, so under HKEY_LOCAL_MACHINE\Software\Classes)
// and the stand-in program's record of its start.
bool named_beside_the_log(const std::wstring& path, const std::wstring& install_folder);
// Whether the log names `path`: a folder, file or shortcut by its path, the
// uninstall entry with everything below it.
bool listed(const rt::checked_log& log, const std::wstring& path);
// The test's own view of a file: its whole content.
void edit_file(const std::wstring& path, const std::string& bytes);
std::wstring first_file_in(const std::wstring& folder);
// The run's log lines of a finished installation: "Preparing
// Installation...OK", one "Copying File ..." line per written file, the
// three steps.
void expect_successful_run(const std::vector<std::wstring>& lines);
std::vector<std::wstring> copied_into(const std::vector<std::wstring>& lines, const std::wstring& folder);
// The installed program's version resource made newer in place: its fixed
// file and product versions and its version strings say 2.32, as a later
// release of the product would.
bool make_program_newer(const std::wstring& program);
std::wstring trimmed(std::wstring text);
std::wstring system_text(DWORD code);
// What an English user reads for message `id` (its number in the French
// block), "%1" replaced by `arg`: the English block of the catalogue's
// source, resources/catalogue/english.rc. Empty when it has no such message.
std::wstring english_message(unsigned id, const std::wstring& arg = {});
// Of `changes`, those the installation's `log` does not explain: a path that
// was there before, or a new one the log neither lists nor names beside it.
std::vector<difference> unexplained_by(const rt::checked_log& log, const std::vector<difference>& changes,
                                       const std::wstring& install_folder);

// A scenario: the noise list loaded, the machine compared with a snapshot.
class Lifecycle : public testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(wine_noise().empty()) << "the noise list loads and gives every entry its reason"; }
  // Differences from `before` to now, noise left out; `drives` as the
  // snapshot was taken.
  std::vector<difference> changes_since(const snapshot& before, const std::vector<std::wstring>& drives = {L"C:"}) {
    return compare(before, take_snapshot(drives), wine_noise());
  }
};

// A scenario that removes the product again with the real uninstaller.
class Uninstallation : public Lifecycle {
protected:
  // As from the Start-menu shortcut "Uninstall Tavimora": its one question
  // answered Yes, then the report of the removal acknowledged.
  static long uninstall_as_user(const std::wstring& command) {
    qvtest::child_process uninstall(command);
    if (!uninstall.started()) return -1;
    return answer_yes(uninstall);
  }
  static long answer_yes(qvtest::child_process& uninstall) {
    HWND question = wait_for_button(uninstall, IDYES);
    EXPECT_NE(question, nullptr) << "the uninstaller asks before removing";
    if (!question) return uninstall.wait(1000);
    EXPECT_NE(qvtest::box_text(question).find(L"Tavimora 2.31t"), std::wstring::npos)
        << qvtest::narrow(qvtest::box_text(question));
    EXPECT_TRUE(qvtest::box_has_button(question, IDNO));
    qvtest::answer_box(question, IDYES);
    HWND done = wait_for_button(uninstall, IDOK);
    EXPECT_NE(done, nullptr) << "the uninstaller says it removed the product";
    if (done) qvtest::answer_box(done, IDOK);
    return uninstall.wait(120000);
  }
  // As from the list of installed programs, with "/quiet": no question, no
  // window.
  static long uninstall_quietly() {
    // The command of the list of installed programs, quoted.
    const std::wstring command = machine_text(kUninstallKeyPath, L"UninstallString");
    EXPECT_FALSE(command.empty()) << "UninstallString";
    qvtest::child_process uninstall(command + L" /quiet");
    if (!uninstall.started()) return -1;
    bool window = false;
    while (::WaitForSingleObject(uninstall.handle(), 20) == WAIT_TIMEOUT)
      if (!qvtest::dialog_boxes(uninstall.id()).empty()) window = true;
    EXPECT_FALSE(window) << "no window with /quiet";
    return uninstall.wait(1000);
  }
  static HWND wait_for_button(qvtest::child_process& process, int id) {
    const DWORD start = ::GetTickCount();
    do {
      for (HWND box : qvtest::dialog_boxes(process.id()))
        if (qvtest::box_has_button(box, id)) return box;
    } while (::GetTickCount() - start < 60000 && ::WaitForSingleObject(process.handle(), 50) == WAIT_TIMEOUT);
    return nullptr;
  }

  // Waits for the copy in the temporary folder to finish: `folder` (the
  // installation folder) gone and the copy marked for deletion.
  static bool removal_finished(const std::wstring& folder) {
    const DWORD start = ::GetTickCount();
    while (::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES || pending_renames().empty()) {
      if (::GetTickCount() - start > 60000) return false;
      ::Sleep(50);
    }
    return true;
  }

  // The differences from `before` once the removal has finished, less the
  // copy and its pending deletion, each asserted exactly.
  std::vector<difference> left_behind(const snapshot& before, const std::wstring& folder) {
    EXPECT_TRUE(removal_finished(folder)) << "the copy removed " << qvtest::narrow(folder);
    const std::wstring pending = value_path(std::wstring(L"HKEY_LOCAL_MACHINE\\") + kSessionManagerKey, kPendingValue);
    std::vector<difference> out, copies, pending_changes;
    for (const difference& d : changes_since(before)) {
      if (d.before.empty() && is_finishing_copy(d.path))
        copies.push_back(d);
      else if (d.path == pending)
        pending_changes.push_back(d);
      else
        out.push_back(d);
    }
    EXPECT_EQ(copies.size(), 1u) << "one copy of the uninstaller in the temporary folder:\n" << describe(copies);
    EXPECT_EQ(pending_changes.size(), 1u) << "PendingFileRenameOperations written";
    EXPECT_TRUE(pending_changes.empty() || pending_changes[0].before.empty()) << describe(pending_changes);
    if (copies.size() == 1) {
      const std::vector<std::pair<std::wstring, std::wstring>> deleted_at_restart{{L"\\??\\" + copies[0].path, L""}};
      EXPECT_EQ(pending_renames(), deleted_at_restart) << "exactly the copy, to be deleted at the next restart";
    }
    return out;
  }

  // The pairs of PendingFileRenameOperations: the file, then what it
  // becomes (empty: deleted).
  static std::vector<std::pair<std::wstring, std::wstring>> pending_renames() {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    DWORD size = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                       &size) != ERROR_SUCCESS)
      return out;
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingValue, RRF_RT_REG_MULTI_SZ, nullptr,
                       data.data(), &size) != ERROR_SUCCESS)
      return out;
    const wchar_t* at = data.data();
    const wchar_t* end = data.data() + size / sizeof(wchar_t);
    while (at < end && *at) {
      std::wstring from = at;
      at += from.size() + 1;
      std::wstring to = at < end ? at : L"";
      at += to.size() + 1;
      out.emplace_back(from, to);
    }
    return out;
  }

  // A file tvu<n>.tmp right in the user's temporary folder.
  static bool is_finishing_copy(const std::wstring& path) {
    wchar_t temp[MAX_PATH] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH, temp);
    return n > 0 && n < MAX_PATH && matches(std::wstring(temp) + L"tvu*.tmp", path) &&
           path.find(L'\\', n) == std::wstring::npos;
  }
};

}  // namespace lifecycle
