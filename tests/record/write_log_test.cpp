// Writing the uninstall log: its exact bytes, the merge of an earlier
// installation's items, the read-back, and indices past 9999.
#include "record/earlier_install.hpp"
#include "record/install_record.hpp"
#include "tests/common/test_support.hpp"
#include "tests/record/record_test_support.hpp"
#include "tests/record/ulog_checker.hpp"
#include <gtest/gtest.h>
#include <locale>
#include <shlwapi.h>

using rt::item_view;

namespace {

// 0x2021 is what a file system that keeps every bit should report for a written log.
constexpr DWORD kLogAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// The attributes every file system keeps (see LogAttributes below).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;

// The log text of the product's uninstall key: the HKLM root followed by the key name from the
// support code.
std::wstring uninstall_key_text() {
  return L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimora 2";
}

// A fixed folder, so that the written log can be compared with a file of
// the tests byte for byte.
struct fixed_root {
  // A fixed path, because the log records absolute paths and the fixture's bytes contain them. The
  // constructor and destructor both clear it, so a leftover folder cannot change what is created
  // or recorded.
  std::wstring path = L"C:\\QvRecordLogTest";
  fixed_root() { qvtest::remove_tree(path); }
  ~fixed_root() { qvtest::remove_tree(path); }
};

// Writes the payload only when ok. A failed entry leaves no file, only an item committed as 0.
void write_entry(CInstallRecord& record, const std::wstring& path, int entry_kind, bool ok = true) {
  PendingItem item = record.BeginFile(path, entry_kind, false);
  if (ok) qvtest::write_file(path, "payload");
  item.commit(ok);
}

}  // namespace

TEST(WriteLog, FirstInstallationMatchesTheFixtureByteForByte) {
  fixed_root root;
  const std::wstring r = root.path;
  const std::wstring program = r + L"\\Program";
  const std::wstring menu = r + L"\\Menu\\Quorvane Systems\\Tavimora 2";
  CInstallRecord record;
  write_entry(record, program + L"\\Tavimora.exe", 1);
  write_entry(record, program + L"\\Languages\\Tavimora.fr.dll", 0);
  write_entry(record, r + L"\\Shared\\Donn\u00E9es\\\u010Al\u00E9.dat", 2);
  write_entry(record, r + L"\\Samples\\Sample.tvm", 3);
  write_entry(record, program + L"\\Uninstall.exe", 4);
  // Broken.dat fails, so it is logged with state 0 and nothing exists on disk.
  write_entry(record, program + L"\\Broken.dat", 1, false);

  PendingItem program_shortcut = record.BeginShortcut(ItemKind::ProgramShortcut, menu);
  qvtest::write_file(menu + L"\\Tavimora 2.lnk", "lnk");
  program_shortcut.commit(true, (menu + L"\\Tavimora 2.lnk").c_str());
  PendingItem uninstall_shortcut = record.BeginShortcut(ItemKind::UninstallShortcut, menu);
  qvtest::write_file(menu + L"\\Uninstall Tavimora 2.lnk", "lnk");
  uninstall_shortcut.commit(true, (menu + L"\\Uninstall Tavimora 2.lnk").c_str());
  // A failed desktop shortcut with no earlier one is kept, as a failed entry with no path.
  record.BeginShortcut(ItemKind::DesktopShortcut, r + L"\\Desktop").commit(false);  // making it failed
  record.BeginUninstallKey(nullptr).commit(true);
  record.BeginClassesRootEntries().commit(true);
  EXPECT_FALSE(record.HasOpenItem());

  const std::wstring log = program + L"\\Uninstall.ulog";
  // The second and third arguments supply the header's install and shortcut folders.
  ASSERT_TRUE(record.WriteLog(log, program, menu));

  const std::string written = qvtest::read_file(log);
  const std::string expected = qvtest::read_file(qvtest::source_dir() + L"\\tests\\record\\fixtures\\first-install.ulog");
  // On a mismatch, the decoded text after the BOM is shown so the difference is readable.
  EXPECT_EQ(written, expected) << "written:\n" << qvtest::narrow(rt::decode_utf16(written.substr(2)));
  EXPECT_EQ(rt::attributes(log) & kKeptAttributes, kKeptAttributes);
  rt::checked_log checked = rt::check_ulog(written);
  EXPECT_TRUE(checked.problems.empty()) << rt::problems_text(checked);
  // The registry items keep the texts they were written with.
  EXPECT_EQ(record.items.tail()->prev->path, uninstall_key_text());
  EXPECT_EQ(record.items.tail()->path, L"HKEY_CLASSES_ROOT\\...");
}

TEST(WriteLog, LogAttributes) {
  std::wstring folder = qvtest::scratch_folder(L"attributes");
  CInstallRecord record;
  const std::wstring log = folder + L"\\Uninstall.ulog";
  // An empty record still writes a header-only log, which is enough to check attributes.
  ASSERT_TRUE(record.WriteLog(log, folder, folder));
  const DWORD written = rt::attributes(log);
  EXPECT_EQ(written & kKeptAttributes, kKeptAttributes);
  // Does this file system keep "not content-indexed" at all?
  const std::wstring probe = folder + L"\\probe";
  qvtest::write_file(probe, "x");
  ::SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  const bool kept = (rt::attributes(probe) & FILE_ATTRIBUTE_NOT_CONTENT_INDEXED) != 0;
  qvtest::remove_tree(folder);
  if (!kept)
    GTEST_SKIP() << "this file system drops FILE_ATTRIBUTE_NOT_CONTENT_INDEXED (Wine does: it reads back 0x21), "
                    "so only the read-only and archive bits of 0x2021 can be checked";
  EXPECT_EQ(written, kLogAttributes);
}

// The index grows past four digits instead of wrapping: 10000 and 123456 are written whole. The
// kind and entry kind always take two hex digits each.
TEST(WriteLog, EntryFormat) {
  struct row {
    std::size_t index;
    ItemKind kind;
    int entry_kind;
    bool committed;
    const wchar_t* path;
    const wchar_t* line;
  } rows[] = {
      {0, ItemKind::Folder, -1, true, L"C:\\A", L"0000:00ff:1 -- C:\\A"},
      {7, ItemKind::File, 4, false, L"C:\\A\\b", L"0007:0104:0 -- C:\\A\\b"},
      {42, ItemKind::DesktopShortcut, -1, false, L"", L"0042:04ff:0 -- "},
      {9999, ItemKind::ProgramShortcut, -1, true, L"x", L"9999:02ff:1 -- x"},
      {10000, ItemKind::UninstallShortcut, -1, true, L"x", L"10000:03ff:1 -- x"},
      {123456, ItemKind::ClassesRootEntries, -1, true, L"y", L"123456:06ff:1 -- y"},
  };
  for (const row& r : rows) {
    RecordItem item;
    item.kind = r.kind;
    item.entryKind = r.entry_kind;
    item.committed = r.committed;
    item.path = r.path;
    EXPECT_EQ(FormatLogEntry(r.index, item), r.line);
  }
}

namespace {
// A numeric punctuation that groups thousands, as some user locales do.
struct grouping_punct : std::numpunct<wchar_t> {
  // Together with "\3" below, this groups digits in threes with commas, so a stream formatting
  // 1234 under this locale would write "1,234".
  wchar_t do_thousands_sep() const override { return L','; }
  std::string do_grouping() const override { return "\3"; }
};

struct global_locale_guard {
  std::locale saved;
  // std::locale::global returns the previous global locale. It is kept so the destructor restores
  // it, even when an ASSERT leaves the test early.
  explicit global_locale_guard(const std::locale& l) : saved(std::locale::global(l)) {}
  ~global_locale_guard() { std::locale::global(saved); }
};
}  // namespace

TEST(WriteLog, IndicesAreNeverGroupedAndReadBackUnderAGroupingLocale) {
  // The locale takes ownership of the new facet and deletes it when the last copy goes.
  global_locale_guard guard(std::locale(std::locale(), new grouping_punct));
  RecordItem item;
  item.kind = ItemKind::File;
  item.entryKind = 1;
  item.path = L"C:\\x";
  EXPECT_EQ(FormatLogEntry(1234, item), L"1234:0101:0 -- C:\\x");

  std::wstring folder = qvtest::scratch_folder(L"grouping");
  CInstallRecord record;
  // 1500 entries give indices from 1000 up, which would be grouped if writing or reading followed
  // the locale.
  for (int i = 0; i < 1500; ++i) rt::add_item(record.items, ItemKind::File, L"C:\\Q\\f" + std::to_wstring(i), true, 1);
  ASSERT_TRUE(record.WriteLog(folder + L"\\Uninstall.ulog", folder, folder));
  CInstallRecord again;
  again.productPlaces = rt::whole_drives();
  // ReadLog must accept every index, so all 1500 entries come back as earlier items.
  again.ReadLog((folder + L"\\Uninstall.ulog").c_str());
  EXPECT_EQ(again.earlierItems.size(), 1500u);
  qvtest::remove_tree(folder);
}

TEST(WriteLog, TenThousandEntriesGiveFiveDigitIndices) {
  std::wstring folder = qvtest::scratch_folder(L"many");
  CInstallRecord record;
  // 10001 entries run from 0000 to 10000, so only the last index needs five digits.
  const int count = 10001;
  for (int i = 0; i < count; ++i) rt::add_item(record.items, ItemKind::File, L"C:\\Q\\f" + std::to_wstring(i), true, 1);
  const std::wstring log = folder + L"\\Uninstall.ulog";
  ASSERT_TRUE(record.WriteLog(log, folder, folder));
  rt::checked_log checked = rt::check_ulog(qvtest::read_file(log));
  EXPECT_TRUE(checked.problems.empty()) << rt::problems_text(checked);
  ASSERT_EQ(checked.entries.size(), static_cast<std::size_t>(count));
  std::wstring text = rt::decode_utf16(qvtest::read_file(log).substr(2));
  // The four-digit 9999 and the five-digit 10000 sit on adjacent lines, each ended by CR LF.
  EXPECT_NE(text.find(L"\r\n9999:0101:1 -- C:\\Q\\f9999\r\n10000:0101:1 -- C:\\Q\\f10000\r\n"), std::wstring::npos);

  CInstallRecord again;
  again.productPlaces = rt::whole_drives();
  again.ReadLog(log.c_str());
  ASSERT_EQ(again.earlierItems.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(again.earlierItems.tail()->path, L"C:\\Q\\f10000");
  qvtest::remove_tree(folder);
}

// Traced against the expected list, the earlier items that stay keep their order and come first.
// The earlier Program folder and tavimora.exe, which differs only in case, give way to this run's.
// Old.lnk gives way to New.lnk, and the earlier uninstall key to this run's. Of the two earlier
// desktop shortcuts only the later one, B.lnk, remains.
TEST(WriteLog, MergeKeepsEarlierItemsFirstAndLetsNewItemsDisplaceTheirMatches) {
  std::wstring folder = qvtest::scratch_folder(L"merge");
  CInstallRecord record;
  record.earlierVersionText = L"Tavimora 2.20";
  // The earlier log, in its own order.
  rt::add_item(record.earlierItems, ItemKind::Folder, L"C:\\QvMerge\\Old");
  rt::add_item(record.earlierItems, ItemKind::Folder, L"C:\\QvMerge\\Program");
  rt::add_item(record.earlierItems, ItemKind::File, L"c:\\qvmerge\\PROGRAM\\tavimora.exe", true, 1);
  rt::add_item(record.earlierItems, ItemKind::File, L"C:\\QvMerge\\Program\\Old.dll", true, 0);
  rt::add_item(record.earlierItems, ItemKind::ProgramShortcut, L"C:\\Menu\\Old.lnk");
  rt::add_item(record.earlierItems, ItemKind::DesktopShortcut, L"C:\\Desk\\A.lnk");
  rt::add_item(record.earlierItems, ItemKind::DesktopShortcut, L"C:\\Desk\\B.lnk", false);
  rt::add_item(record.earlierItems, ItemKind::UninstallKey, L"");
  rt::add_item(record.earlierItems, ItemKind::ClassesRootEntries, L"");
  rt::add_item(record.earlierItems, ItemKind::Folder, L"C:\\QvMerge\\Old\\Again");
  // This run.
  rt::add_item(record.items, ItemKind::Folder, L"C:\\QvMerge\\Program");
  rt::add_item(record.items, ItemKind::File, L"C:\\QvMerge\\Program\\Tavimora.exe", true, 1);
  rt::add_item(record.items, ItemKind::ProgramShortcut, L"C:\\Menu\\New.lnk");
  rt::add_item(record.items, ItemKind::UninstallKey, L"");

  // The earlier run left its log read-only; it is replaced all the same.
  const std::wstring log = folder + L"\\Uninstall.ulog";
  // The earlier run's log is read-only. WriteLog must still replace it.
  qvtest::write_file(log, "old");
  ::SetFileAttributesW(log.c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(record.WriteLog(log, L"C:\\QvMerge\\Program", L"C:\\Menu"));
  // The earlier items are moved into items by the merge, so none are left behind.
  EXPECT_TRUE(record.earlierItems.empty());

  const std::vector<item_view> expected = {
      {ItemKind::Folder, -1, true, L"C:\\QvMerge\\Old"},
      {ItemKind::File, 0, true, L"C:\\QvMerge\\Program\\Old.dll"},
      {ItemKind::DesktopShortcut, -1, false, L"C:\\Desk\\B.lnk"},
      {ItemKind::ClassesRootEntries, -1, true, L"HKEY_CLASSES_ROOT\\..."},
      {ItemKind::Folder, -1, true, L"C:\\QvMerge\\Old\\Again"},
      {ItemKind::Folder, -1, true, L"C:\\QvMerge\\Program"},
      {ItemKind::File, 1, true, L"C:\\QvMerge\\Program\\Tavimora.exe"},
      {ItemKind::ProgramShortcut, -1, true, L"C:\\Menu\\New.lnk"},
      {ItemKind::UninstallKey, -1, true, uninstall_key_text()},
  };
  EXPECT_EQ(rt::items_of(record.items), expected);

  rt::checked_log checked = rt::check_ulog(qvtest::read_file(log));
  EXPECT_TRUE(checked.problems.empty()) << rt::problems_text(checked);
  ASSERT_EQ(checked.header.size(), 6u);
  // The update suffix comes from earlierVersionText.
  EXPECT_EQ(checked.header[2], L"Install Tavimora 2.31t -- Update (Tavimora 2.20)");
  ASSERT_EQ(checked.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Entries are renumbered from 0 after the merge.
    EXPECT_EQ(checked.entries[i].index, i);
    EXPECT_EQ(checked.entries[i].path, expected[i].path);
  }
  // Entry 2 is B.lnk: kind 4 with entry kind ff, still in state 0.
  EXPECT_EQ(checked.entries[2].code, 0x04ffu);
  EXPECT_FALSE(checked.entries[2].committed);
  EXPECT_EQ(rt::attributes(log) & kKeptAttributes, kKeptAttributes);
  qvtest::remove_tree(folder);
}

// Of the kinds 2 to 6 the log keeps one entry each, the one that tells what
// is on the machine: a shortcut, key or class entry this run failed to make
// gives way to the earlier installation's one, which still stands; one it
// made displaces it; one it failed to make with no earlier one is kept as
// failed.
TEST(WriteLog, AFailedItemOfAKindGivesWayToTheEarlierOneThatStillStands) {
  std::wstring folder = qvtest::scratch_folder(L"onekind");
  const std::wstring old_menu = folder + L"\\OldMenu", menu = folder + L"\\Menu", desk = folder + L"\\Desk";
  for (const std::wstring& f : {old_menu, menu, desk}) ASSERT_TRUE(::CreateDirectoryW(f.c_str(), nullptr));
  const std::wstring old_program_link = old_menu + L"\\Tavimora 2.lnk";
  const std::wstring old_desktop_link = desk + L"\\Tavimora 2.20.lnk";
  qvtest::write_file(old_program_link, "earlier program shortcut");
  qvtest::write_file(old_desktop_link, "earlier desktop shortcut");

  CInstallRecord record;
  // whole_drives covers the drives; the menu and desktop folders are then narrowed to this test's
  // folders.
  record.productPlaces = rt::whole_drives();
  record.productPlaces.menuFolders = {old_menu, menu};
  record.productPlaces.desktopFolders = {desk};
  record.productPlaces.desktopShortcutStem = L"Tavimora";
  rt::add_item(record.earlierItems, ItemKind::ProgramShortcut, old_program_link);
  rt::add_item(record.earlierItems, ItemKind::DesktopShortcut, old_desktop_link);
  rt::add_item(record.earlierItems, ItemKind::UninstallKey, L"");
  rt::add_item(record.earlierItems, ItemKind::ClassesRootEntries, L"");

  // This run: the program shortcut, the uninstaller's shortcut, the key's
  // values and the program's registration fail; the desktop shortcut is made.
  record.BeginShortcut(ItemKind::ProgramShortcut, menu).commit(false);
  record.BeginShortcut(ItemKind::UninstallShortcut, menu).commit(false);
  const std::wstring new_desktop_link = desk + L"\\Tavimora 2.31t.lnk";
  // Beginning the desktop shortcut moves the earlier one aside. Because this one succeeds,
  // WriteLog later deletes the earlier file's backup.
  PendingItem desktop = record.BeginShortcut(ItemKind::DesktopShortcut, desk);
  qvtest::write_file(new_desktop_link, "new desktop shortcut");
  desktop.commit(true, new_desktop_link.c_str());
  // These failures each have an earlier counterpart, which the log keeps instead.
  record.BeginUninstallKey(nullptr).commit(false);
  record.BeginClassesRootEntries().commit(false);
  // The earlier program shortcut is back where it was.
  EXPECT_EQ(qvtest::read_file(old_program_link), "earlier program shortcut");

  const std::wstring log = folder + L"\\Uninstall.ulog";
  ASSERT_TRUE(record.WriteLog(log, folder, menu));
  // The earlier survivors come first: the program shortcut, the key and the class entries. Next
  // come this run's failed uninstall shortcut, which has no earlier one, and its made desktop
  // shortcut.
  const std::vector<item_view> expected = {
      {ItemKind::ProgramShortcut, -1, true, old_program_link},
      {ItemKind::UninstallKey, -1, true, uninstall_key_text()},
      {ItemKind::ClassesRootEntries, -1, true, L"HKEY_CLASSES_ROOT\\..."},
      {ItemKind::UninstallShortcut, -1, false, L""},
      {ItemKind::DesktopShortcut, -1, true, new_desktop_link},
  };
  EXPECT_EQ(rt::items_of(record.items), expected);
  EXPECT_FALSE(rt::file_exists(old_desktop_link)) << "the shortcut it replaced is gone";

  // The next update reads the shortcut that is there, once.
  CInstallRecord next;
  // The same places, so ReadLog accepts the shortcut paths in the log.
  next.productPlaces = record.productPlaces;
  next.ReadLog(log.c_str());
  std::vector<item_view> read_back = expected;
  read_back[1].path.clear();  // kinds 5 and 6 come back without their texts
  read_back[2].path.clear();
  EXPECT_EQ(rt::items_of(next.earlierItems), read_back);
  qvtest::remove_tree(folder);
}

// Writes a log, reads it back as earlier items, then checks what later runs make of it after the
// shortcut folder is removed and after an update's own log.
TEST(WriteLog, RoundTripThroughReadLog) {
  std::wstring folder = qvtest::scratch_folder(L"roundtrip");
  const std::wstring install = folder + L"\\Install", menu = folder + L"\\Menu";
  ::CreateDirectoryW(install.c_str(), nullptr);
  ::CreateDirectoryW(menu.c_str(), nullptr);
  CInstallRecord record;
  rt::add_item(record.items, ItemKind::Folder, install);
  // Characters outside Latin-1 check that paths survive the UTF-16 round trip unchanged.
  rt::add_item(record.items, ItemKind::File, install + L"\\T\u0A0Davimora.exe", true, 1);
  rt::add_item(record.items, ItemKind::File, install + L"\\data \u010A.bin", false, 2);
  rt::add_item(record.items, ItemKind::ProgramShortcut, menu + L"\\Tavimora 2.lnk");
  rt::add_item(record.items, ItemKind::UninstallShortcut, menu + L"\\Uninstall Tavimora 2.lnk");
  rt::add_item(record.items, ItemKind::DesktopShortcut, L"", false);
  rt::add_item(record.items, ItemKind::UninstallKey, L"");
  rt::add_item(record.items, ItemKind::ClassesRootEntries, L"", false);
  const std::wstring log = folder + L"\\Uninstall.ulog";
  ASSERT_TRUE(record.WriteLog(log, install, menu));

  CInstallRecord again;
  again.productPlaces = rt::whole_drives();
  again.productPlaces.menuFolders = {menu};
  again.ReadLog(log.c_str());
  // The header's folders and product text become the earlier installation's folders and version
  // text.
  EXPECT_EQ(again.earlierInstallFolder, install);
  EXPECT_EQ(again.earlierShortcutFolder, menu);
  EXPECT_EQ(again.earlierVersionText, L"Tavimora 2.31t");
  std::vector<item_view> expected = rt::items_of(record.items);
  expected[6].path.clear();  // kinds 5 and 6 come back without their texts
  expected[7].path.clear();
  EXPECT_EQ(rt::items_of(again.earlierItems), expected);

  // Folders that are gone by the next run are not offered again.
  qvtest::remove_tree(menu);
  // menu is gone now, so the shortcut folder is dropped while all items are still read.
  CInstallRecord third;
  third.productPlaces = rt::whole_drives();
  third.productPlaces.menuFolders = {menu};
  third.ReadLog(log.c_str());
  EXPECT_EQ(third.earlierInstallFolder, install);
  EXPECT_EQ(third.earlierShortcutFolder, L"");
  EXPECT_EQ(third.earlierItems.size(), expected.size());

  // An update's own log states the earlier text after " -- ", which a
  // reader leaves out.
  third.WriteLog(log, install, L"");
  // third's log is an update whose "Shortcut Path : " line is empty. Reading must go on past it to
  // the entries.
  CInstallRecord fourth;
  fourth.productPlaces = rt::whole_drives();
  fourth.productPlaces.menuFolders = {menu};
  fourth.ReadLog(log.c_str());
  EXPECT_EQ(fourth.earlierVersionText, L"Tavimora 2.31t");
  EXPECT_EQ(fourth.earlierShortcutFolder, L"");
  EXPECT_EQ(fourth.earlierItems.size(), expected.size()) << "an empty folder line must not end the reading";
  qvtest::remove_tree(folder);
}

// The log's folder does not exist, so the file cannot be created.
TEST(WriteLog, FailureToCreateTheFileIsReportedAndBackupsAreDeletedAnyway) {
  std::wstring folder = qvtest::scratch_folder(L"nolog");
  const std::wstring file = folder + L"\\kept.txt";
  qvtest::write_file(file, "earlier");
  CInstallRecord record;
  PendingItem item = record.BeginFile(file, 1, false);
  const std::wstring backup = record.items.tail()->backupPath;
  ASSERT_FALSE(backup.empty());
  ASSERT_TRUE(rt::file_exists(backup));
  qvtest::write_file(file, "new");
  item.commit(true);

  EXPECT_FALSE(record.WriteLog(folder + L"\\missing\\Uninstall.ulog", folder, folder));
  EXPECT_FALSE(rt::file_exists(backup));
  // Backups are deleted whether or not the log was written, and the item no longer names one.
  EXPECT_TRUE(record.items.tail()->backupPath.empty());
  qvtest::remove_tree(folder);
}

TEST(Record, CommitAndEarlierFileRules) {
  CInstallRecord record;
  // A default guard holds no item, so committing it changes nothing.
  PendingItem().commit(true, L"ignored");  // a guard of no item: nothing happens
  EXPECT_TRUE(record.items.empty());

  rt::add_item(record.earlierItems, ItemKind::File, L"C:\\P\\a.exe", true, 1);
  rt::add_item(record.earlierItems, ItemKind::File, L"C:\\P\\open.dat", false, 1);
  rt::add_item(record.earlierItems, ItemKind::Folder, L"C:\\P\\dir");
  EXPECT_TRUE(record.IsEarlierFile(L"C:\\P\\a.exe"));
  // IsEarlierFile compares the path exactly and accepts only committed File items.
  EXPECT_FALSE(record.IsEarlierFile(L"C:\\P\\A.exe"));  // case matters
  EXPECT_FALSE(record.IsEarlierFile(L"C:\\P\\a.exe "));
  EXPECT_FALSE(record.IsEarlierFile(L"C:\\P\\open.dat"));  // never committed
  EXPECT_FALSE(record.IsEarlierFile(L"C:\\P\\dir"));      // not a file

  PendingItem item = record.BeginClassesRootEntries();
  EXPECT_TRUE(record.HasOpenItem());
  // A path given to commit replaces the item's path, whatever the kind.
  item.commit(true, L"C:\\given");
  EXPECT_FALSE(record.HasOpenItem());
  EXPECT_EQ(rt::items_of(record.items), (std::vector<item_view>{{ItemKind::ClassesRootEntries, -1, true, L"C:\\given"}}));
  // A second commit on a closed guard is ignored; the item stays committed.
  item.commit(false);  // closed already
  EXPECT_TRUE(record.items.tail()->committed);
}

// An item whose guard went without a commit is written as not committed
// (state 0), whatever its kind.
TEST(WriteLog, AnItemWhoseGuardGoesWithoutACommitIsWrittenAsFailed) {
  fixed_root root;
  const std::wstring r = root.path;
  ASSERT_TRUE(::CreateDirectoryW(r.c_str(), nullptr));
  const std::wstring file = r + L"\\Tavimora.exe";
  CInstallRecord record;
  {
    PendingItem item = record.BeginFile(file, 1, false);
    qvtest::write_file(file, "payload");
  }
  { PendingItem item = record.BeginShortcut(ItemKind::DesktopShortcut, r); }
  { PendingItem item = record.BeginUninstallKey(nullptr); }
  { PendingItem item = record.BeginClassesRootEntries(); }
  EXPECT_FALSE(record.HasOpenItem());

  const std::wstring log = r + L"\\Uninstall.ulog";
  ASSERT_TRUE(record.WriteLog(log, r, r));
  const std::wstring written = rt::decode_utf16(qvtest::read_file(log).substr(2));
  // Entries start after the CR LF that ends the rule line, so the search for "\r\n0000:" finds the
  // first entry.
  const std::size_t first_entry = written.find(L"\r\n0000:");
  ASSERT_NE(first_entry, std::wstring::npos) << qvtest::narrow(written);
  const std::wstring entries = written.substr(first_entry);
  // Every entry has state 0. The shortcut has no path, while the registry items still get their
  // texts.
  EXPECT_EQ(entries, L"\r\n0000:0101:0 -- " + file + L"\r\n0001:04ff:0 -- \r\n0002:05ff:0 -- " + uninstall_key_text() +
                         L"\r\n0003:06ff:0 -- HKEY_CLASSES_ROOT\\...\r\n")
      << qvtest::narrow(written);
}

TEST(Record, CreateFoldersRecordsOnlyWhatItCreatesOutermostFirst) {
  std::wstring folder = qvtest::scratch_folder(L"folders");
  CInstallRecord record;
  // Only folders that did not exist are recorded, outermost first. The scratch folder itself is
  // not recorded.
  record.CreateFolders(folder + L"\\A\\B\\C");
  EXPECT_EQ(rt::items_of(record.items), (std::vector<item_view>{{ItemKind::Folder, -1, true, folder + L"\\A"},
                                                                 {ItemKind::Folder, -1, true, folder + L"\\A\\B"},
                                                                 {ItemKind::Folder, -1, true, folder + L"\\A\\B\\C"}}));
  EXPECT_TRUE(::PathIsDirectoryW((folder + L"\\A\\B\\C").c_str()));
  // A trailing backslash is ignored. A\B already exists, so only D is added, giving 4 items.
  record.CreateFolders(folder + L"\\A\\B\\D\\");
  EXPECT_EQ(record.items.size(), 4u);
  EXPECT_EQ(record.items.tail()->path, folder + L"\\A\\B\\D");

  // A file in the way ends the walk without anything recorded.
  qvtest::write_file(folder + L"\\file", "x");
  CInstallRecord blocked;
  // A file in the way stops the walk. Nothing is recorded and nothing is created below it.
  blocked.CreateFolders(folder + L"\\file\\X\\Y");
  EXPECT_TRUE(blocked.items.empty());
  EXPECT_FALSE(rt::file_exists(folder + L"\\file\\X"));
  qvtest::remove_tree(folder);
}

TEST(Record, MakeBackupReservesAFreeTemporaryName) {
  CInstallRecord record;
  // With no source, a backup name in the temporary folder is returned, and no file exists under
  // it.
  std::wstring name = record.MakeBackup(nullptr, false);
  ASSERT_FALSE(name.empty());
  EXPECT_FALSE(rt::file_exists(name));
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  // The name must start with the temporary path followed by "qv".
  EXPECT_EQ(name.compare(0, wcslen(temp) + 2, std::wstring(temp) + L"qv"), 0) << qvtest::narrow(name);
  // A source that does not exist gives an empty name.
  EXPECT_TRUE(record.MakeBackup(L"C:\\no such folder\\no such file", false).empty());
}
