// The uninstaller's decisions on their own: its command line, the order in
// which it removes the log's items, what it leaves to the copy that ends the
// removal, and what a rewritten log keeps.
#include "product/uninstaller/removal_plan.hpp"
#include "tests/common/test_support.hpp"
#include <gtest/gtest.h>
#include <shellapi.h>
#include <memory>

namespace {

using uninstall::action;

// Appends one log item. committed defaults to true, so only calls that pass false stand for items
// the run never finished. Files get entry kind 1 and every other kind gets -1.
void add(RecordList& list, ItemKind kind, const std::wstring& path, bool committed = true) {
  auto item = std::make_unique<RecordItem>();
  item->kind = kind;
  item->path = path;
  item->committed = committed;
  item->entryKind = kind == ItemKind::File ? 1 : -1;
  list.push_back(std::move(item));
}

// Splits a line with the shell's own argument parser, so the round trip checks finish_command_line
// against the quoting rules a started program really reads. The first element is the program
// itself.
std::vector<std::wstring> split(const std::wstring& line) {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::wstring> args(argv, argv + argc);
  ::LocalFree(argv);
  return args;
}

// kSelf lies in kFolder, which lies in kMaker, so a log that names these folders has two folders
// holding the uninstaller.
const wchar_t kFolder[] = L"C:\\Program Files\\Quorvane Systems\\Tavimora 2";
const wchar_t kMaker[] = L"C:\\Program Files\\Quorvane Systems";
const wchar_t kSelf[] = L"C:\\Program Files\\Quorvane Systems\\Tavimora 2\\Uninstall.exe";

}  // namespace

TEST(UninstallCommandLine, QuietAndFinishAreReadAndUnknownArgumentsRefused) {
  // Each row holds the arguments, whether they are accepted, and the flags expected then. Switches
  // match without case and a repeated /quiet is accepted. /finish is refused unless a numeric
  // process and two paths follow it.
  struct row {
    std::vector<std::wstring> args;
    bool ok, quiet, finish;
  } rows[] = {
      {{}, true, false, false},
      {{L"/quiet"}, true, true, false},
      {{L"/QUIET"}, true, true, false},
      {{L"/quiet", L"/quiet"}, true, true, false},
      {{L"/silent"}, false, false, false},
      {{L"quiet"}, false, false, false},
      {{L"/finish", L"12", L"C:\\u.exe"}, false, false, false},
      {{L"/finish", L"x", L"C:\\u.exe", L"C:\\u.ulog"}, false, false, false},
      {{L"/finish", L"12", L"C:\\u.exe", L"C:\\u.ulog"}, true, false, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.empty() ? std::string("(none)") : qvtest::narrow(r.args.front()));
    uninstall::command_line parsed;
    EXPECT_EQ(uninstall::parse_command_line(r.args, parsed), r.ok);
    // The parsed fields are checked only for an accepted line.
    if (!r.ok) continue;
    EXPECT_EQ(parsed.quiet, r.quiet);
    EXPECT_EQ(parsed.finish, r.finish);
  }
}

TEST(UninstallCommandLine, TheFinishingCopysLineReadsBackAsWritten) {
  // Hard cases for quoting: a trailing backslash, which would escape a closing quote if written
  // bare, then embedded quotes, then a plain path.
  const std::vector<std::wstring> folders = {L"C:\\A B\\C\\", L"C:\\\"odd\"", L"C:\\plain"};
  // 4000000000 is above the largest signed 32-bit value, so the process number must come back
  // without passing through a signed 32-bit step.
  const std::wstring line = uninstall::finish_command_line(L"C:\\Temp Dir\\tvu1.tmp", 4000000000ull,
                                                           L"C:\\P F\\Uninstall.exe", L"C:\\P F\\Uninstall.ulog", folders);
  std::vector<std::wstring> args = split(line);
  ASSERT_GE(args.size(), 1u);
  EXPECT_EQ(args.front(), L"C:\\Temp Dir\\tvu1.tmp");
  // parse_command_line takes only the arguments after the program name.
  args.erase(args.begin());
  uninstall::command_line parsed;
  ASSERT_TRUE(uninstall::parse_command_line(args, parsed));
  EXPECT_TRUE(parsed.finish);
  EXPECT_EQ(parsed.process, 4000000000ull);
  EXPECT_EQ(parsed.uninstaller, L"C:\\P F\\Uninstall.exe");
  EXPECT_EQ(parsed.log, L"C:\\P F\\Uninstall.ulog");
  EXPECT_EQ(parsed.folders, folders);
}

TEST(UninstallPlan, SameOrBelowComparesWholeElementsWithoutCase) {
  // Case and a trailing separator on the folder do not matter, and forward slashes count as
  // separators. A path equal to the folder counts. "C:\AB" is not below "C:\A" because whole
  // elements are compared. An empty folder contains nothing.
  struct row {
    const wchar_t* path;
    const wchar_t* folder;
    bool below;
  } rows[] = {
      {L"C:\\A\\B", L"C:\\A", true},     {L"c:\\a\\b", L"C:\\A\\", true},  {L"C:\\A", L"C:\\A", true},
      {L"C:/A/B", L"C:\\A", true},       {L"C:\\AB", L"C:\\A", false},     {L"C:\\A", L"C:\\A\\B", false},
      {L"C:\\A\\B", L"", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(qvtest::narrow(r.path) + " in " + qvtest::narrow(r.folder));
    EXPECT_EQ(uninstall::is_same_or_below(r.path, r.folder), r.below);
  }
}

// A log as an update leaves it: the earlier installation's items, then this
// run's, each with a registry item of each kind.
TEST(UninstallPlan, NewestFirstTheEntryLastAndTheUninstallerLeftToTheCopy) {
  const std::wstring folder = kFolder, maker = kMaker;
  RecordList items;
  // The trailing numbers are each item's position, which `at` below maps back to the item.
  add(items, ItemKind::Folder, maker);                                  // 0
  add(items, ItemKind::Folder, folder);                                 // 1
  add(items, ItemKind::File, folder + L"\\Tavimora.exe");               // 2
  add(items, ItemKind::File, kSelf);                                    // 3
  add(items, ItemKind::Folder, L"C:\\ProgramData\\Quorvane Systems");   // 4
  add(items, ItemKind::File, L"C:\\ProgramData\\Quorvane Systems\\x");  // 5
  add(items, ItemKind::DesktopShortcut, L"", false);                    // 6: never made
  add(items, ItemKind::UninstallKey, L"");                              // 7
  add(items, ItemKind::ClassesRootEntries, L"", false);                 // 8: ended with another code
  add(items, ItemKind::File, folder + L"\\Lang\\de.dll", false);        // 9: not written
  add(items, ItemKind::File, folder + L"\\Tavimora.exe");               // 10
  add(items, ItemKind::ProgramShortcut, L"C:\\M\\Tavimora 2.31t.lnk");  // 11
  add(items, ItemKind::UninstallKey, L"", false);                       // 12
  add(items, ItemKind::ClassesRootEntries, L"");                        // 13

  std::vector<const RecordItem*> at;
  // Walks the list through head and next, so at[i] is the i-th item in log order.
  for (const RecordItem* item = items.head(); item; item = item->next) at.push_back(item);

  // The uninstaller path differs in case from item 3's, so finding it does not depend on case.
  const uninstall::plan plan = uninstall::make_plan(items, L"c:\\program files\\quorvane systems\\tavimora 2\\UNINSTALL.EXE");
  // Steps run newest item first. Item 13, the newest registry-class item, unregisters. Item 12,
  // the newest uninstall-key item, is removed last although uncommitted, and the committed 7 gets
  // no step. Uncommitted 9 and 6 get none. The uninstaller 3 and its folders 1 and 0 are left to
  // the copy. Both items for the program path, 10 and 2, get a step.
  const std::vector<std::pair<action, const RecordItem*>> expected = {
      {action::unregister, at[13]},  {action::remove_file, at[11]}, {action::remove_file, at[10]},
      {action::remove_file, at[5]},  {action::remove_folder, at[4]}, {action::remove_file, at[2]},
      {action::remove_uninstall_entry, at[12]},
  };
  // Stops here on a size mismatch, so the loop never indexes past the plan.
  ASSERT_EQ(plan.steps.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(plan.steps[i].what, expected[i].first);
    EXPECT_EQ(plan.steps[i].item, expected[i].second);
  }
  EXPECT_EQ(plan.uninstaller, at[3]);
  // The folders that hold the uninstaller, innermost first.
  EXPECT_EQ(plan.finish_folders, (std::vector<const RecordItem*>{at[1], at[0]}));

  // After a run in which the program and the common-data file stayed: they,
  // the folders that still stand, the uninstaller and the newest entry are kept.
  const std::vector<const RecordItem*> kept = uninstall::items_to_keep(
      items, plan, {at[10], at[5]}, [&](const RecordItem& item) { return item.path != maker; });
  // Kept in log order: folders 1 and 4, which still stand, the uninstaller 3, the failed 5 and 10
  // but not the older duplicate 2, and entry 12. Folder 0, reported gone, and the unregistered 13
  // are dropped.
  EXPECT_EQ(kept, (std::vector<const RecordItem*>{at[1], at[3], at[4], at[5], at[10], at[12]}));
  // One CR LF-ended line per item, in the order given. A file appears by its path, an
  // uninstall-key item by its full key, and a registry-class item by a fixed shortened text.
  EXPECT_EQ(uninstall::failure_list({at[10], at[12], at[13]}),
            folder + L"\\Tavimora.exe\r\n"
                     L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimora 2\r\n"
                     L"HKEY_CLASSES_ROOT\\...\r\n");
}

// Without an uninstaller item nothing is left to a copy. Both items are planned, the newer folder
// first, and no finish folders are found.
TEST(UninstallPlan, ALogWithoutTheUninstallerOrRegistryItemsPlansOnlyItsFiles) {
  RecordList items;
  add(items, ItemKind::File, L"C:\\P\\a");
  add(items, ItemKind::Folder, L"C:\\P\\sub");
  const uninstall::plan plan = uninstall::make_plan(items, kSelf);
  ASSERT_EQ(plan.steps.size(), 2u);
  EXPECT_EQ(plan.steps[0].what, action::remove_folder);
  EXPECT_EQ(plan.steps[1].what, action::remove_file);
  EXPECT_EQ(plan.uninstaller, nullptr);
  EXPECT_TRUE(plan.finish_folders.empty());
}
