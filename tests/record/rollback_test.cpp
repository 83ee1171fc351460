// Rollback against the real file system and registry: what a failed run
// changed is undone, newest first, and what it replaced comes back.
#include "record/install_record.hpp"
#include "support/registry.hpp"
#include "tests/common/test_support.hpp"
#include "tests/record/record_test_support.hpp"
#include <gtest/gtest.h>
#include <shlwapi.h>

namespace {

// Each test gets a fresh scratch folder and runs with no product uninstall key under HKLM. The key
// is deleted in both SetUp and TearDown, so a key left by an aborted run cannot turn a "created"
// key into an "existing" one.
class Rollback : public ::testing::Test {
protected:
  void SetUp() override {
    dir = qvtest::scratch_folder(L"rollback");
    rt::delete_uninstall_key();
  }
  void TearDown() override {
    qvtest::remove_tree(dir);
    rt::delete_uninstall_key();
  }
  std::wstring dir;
};

bool is_directory(const std::wstring& path) { return ::PathIsDirectoryW(path.c_str()) != FALSE; }

// Returns "<missing>" for an absent value, so a missing value compares unequal to any real string,
// including an empty one.
std::wstring value_of(HKEY key, const wchar_t* name) {
  std::wstring value;
  return qv::read_string(key, name, value) ? value : L"<missing>";
}

}  // namespace

TEST_F(Rollback, FilesAndFoldersAreUndone) {
  const std::wstring replaced = dir + L"\\replaced.txt";
  qvtest::write_file(replaced, "earlier contents");
  // These unusual attributes let the test show that the backup carries them and that the restored
  // file gets them back.
  const DWORD earlier_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  ::SetFileAttributesW(replaced.c_str(), earlier_attributes);
  const std::wstring kept = dir + L"\\common.dat";  // common data the run leaves in place
  qvtest::write_file(kept, "shared data");
  const std::wstring outer = dir + L"\\New", inner = outer + L"\\Sub";
  const std::wstring created = inner + L"\\created.txt";
  const std::wstring fresh = dir + L"\\fresh.txt";

  CInstallRecord record;
  // Without the copy flag, an existing file is moved aside to a backup whose path the newest item
  // holds.
  PendingItem replacing = record.BeginFile(replaced, 1, false);
  ASSERT_FALSE(rt::file_exists(replaced)) << "the earlier file is moved out of the way";
  const std::wstring backup = record.items.tail()->backupPath;
  ASSERT_FALSE(backup.empty());
  EXPECT_EQ(qvtest::read_file(backup), "earlier contents");
  EXPECT_EQ(rt::attributes(backup), earlier_attributes);
  qvtest::write_file(replaced, "new contents");
  replacing.commit(true);

  // With the copy flag, the existing file stays where it is and no backup is recorded. After
  // rollback the untouched contents are still "shared data".
  PendingItem keeping = record.BeginFile(kept, 3, true);
  ASSERT_TRUE(rt::file_exists(kept)) << "with the copy flag the file stays";
  EXPECT_TRUE(record.items.tail()->backupPath.empty()) << "taken over in place: nothing to put back";
  keeping.commit(true);

  PendingItem creating = record.BeginFile(created, 0, false);
  // The five items are replaced.txt, common.dat, the New folder, the New\Sub folder and
  // created.txt. BeginFile records the two folders it had to make.
  ASSERT_EQ(record.items.size(), 5u) << "two folders were created for it";
  qvtest::write_file(created, "x");
  creating.commit(true);
  qvtest::write_file(outer + L"\\foreign.txt", "not ours");  // keeps the outer folder from being removed

  PendingItem writing = record.BeginFile(fresh, 2, false);
  EXPECT_TRUE(record.items.tail()->backupPath.empty());
  qvtest::write_file(fresh, "y");
  ::SetFileAttributesW(fresh.c_str(), FILE_ATTRIBUTE_READONLY);
  writing.commit(true);

  // Left open on purpose. Rollback must undo an uncommitted item too.
  PendingItem never = record.BeginFile(dir + L"\\never.txt", 1, false);  // still open: the run failed here

  // Undone newest first. The open item, fresh.txt and created.txt go first, then Sub (now empty).
  // New still holds foreign.txt and stays. Last, replaced.txt gets its backup back, which consumes
  // the backup.
  record.Rollback();
  EXPECT_TRUE(record.items.empty());
  EXPECT_FALSE(record.HasOpenItem());
  // The guard's item no longer exists after rollback, so committing through it must not re-create
  // anything.
  never.commit(true);  // undone already: its guard changes nothing
  EXPECT_TRUE(record.items.empty());
  EXPECT_EQ(qvtest::read_file(replaced), "earlier contents");
  EXPECT_EQ(rt::attributes(replaced), earlier_attributes);
  EXPECT_FALSE(rt::file_exists(backup));
  EXPECT_EQ(qvtest::read_file(kept), "shared data");
  EXPECT_FALSE(rt::file_exists(created));
  EXPECT_FALSE(rt::file_exists(fresh)) << "read-only or not, a new file is deleted";
  EXPECT_FALSE(is_directory(inner));
  EXPECT_TRUE(is_directory(outer)) << "a folder that still holds something stays";
  EXPECT_TRUE(is_directory(dir)) << "folders that existed before are not the run's";
}

// An update moves the earlier installation's shortcuts aside. After rollback they return to the
// earlier folders, not to the folders this run used.
TEST_F(Rollback, ShortcutBackupsGoBackWhereTheEarlierInstallationKeptThem) {
  const std::wstring earlier_menu = dir + L"\\OldMenu", earlier_desk = dir + L"\\OldDesk";
  ::CreateDirectoryW(earlier_menu.c_str(), nullptr);
  ::CreateDirectoryW(earlier_desk.c_str(), nullptr);
  const std::wstring old_program = earlier_menu + L"\\Tavimora 2.lnk";
  const std::wstring old_desktop = earlier_desk + L"\\Tavimora.lnk";
  qvtest::write_file(old_program, "old program shortcut");
  qvtest::write_file(old_desktop, "old desktop shortcut");

  CInstallRecord record;
  // The places tell the record where the earlier installation's shortcuts were. earlierItems name
  // the actual files.
  record.productPlaces.menuFolders = {earlier_menu};
  record.productPlaces.desktopFolders = {earlier_desk};
  record.productPlaces.desktopShortcutStem = L"Tavimora";
  rt::add_item(record.earlierItems, ItemKind::ProgramShortcut, old_program);
  rt::add_item(record.earlierItems, ItemKind::DesktopShortcut, old_desktop);
  // This earlier uninstall shortcut's file does not exist, so BeginShortcut finds nothing to move
  // and records no backup (see the check below).
  rt::add_item(record.earlierItems, ItemKind::UninstallShortcut, dir + L"\\gone.lnk");  // no longer there

  const std::wstring menu = dir + L"\\Menu\\Quorvane Systems\\Tavimora 2";
  // Beginning the program shortcut moves the earlier program shortcut out of its old place.
  PendingItem program_shortcut = record.BeginShortcut(ItemKind::ProgramShortcut, menu);
  EXPECT_FALSE(rt::file_exists(old_program));
  qvtest::write_file(menu + L"\\Tavimora 2.lnk", "new");
  // The path given to commit becomes the item's path, which rollback later deletes.
  program_shortcut.commit(true, (menu + L"\\Tavimora 2.lnk").c_str());
  PendingItem uninstall_shortcut = record.BeginShortcut(ItemKind::UninstallShortcut, menu);
  EXPECT_TRUE(record.items.tail()->backupPath.empty());
  uninstall_shortcut.commit(false);
  PendingItem desktop_shortcut = record.BeginShortcut(ItemKind::DesktopShortcut, dir + L"\\Desk");
  EXPECT_FALSE(rt::file_exists(old_desktop));
  // The earlier desktop shortcut is restored at once by the failed commit, before Rollback runs.
  desktop_shortcut.commit(false);  // making it failed: the item has no path of its own

  // Rollback deletes the new shortcut and the Menu and Desk folders the run created, and returns
  // the earlier program shortcut.
  record.Rollback();
  EXPECT_EQ(qvtest::read_file(old_program), "old program shortcut");
  EXPECT_EQ(qvtest::read_file(old_desktop), "old desktop shortcut");
  EXPECT_FALSE(rt::file_exists(menu + L"\\Tavimora 2.lnk"));
  EXPECT_FALSE(is_directory(dir + L"\\Menu"));
  EXPECT_FALSE(is_directory(dir + L"\\Desk"));
  // earlierItems still holds all three entries, including the one whose file never existed.
  EXPECT_EQ(record.earlierItems.size(), 3u) << "rollback leaves the earlier items alone";
}

// A nullptr key means there was no earlier key to capture. The item gets no backup, and rollback
// deletes the whole key, including the Sub subkey written after BeginUninstallKey.
TEST_F(Rollback, ACreatedUninstallKeyIsDeletedWithItsValues) {
  qv::reg_key key = qv::create_key(HKEY_LOCAL_MACHINE, rt::uninstall_key_name());
  CInstallRecord record;
  PendingItem item = record.BeginUninstallKey(nullptr);
  EXPECT_TRUE(record.items.tail()->backupPath.empty());
  qv::write_string(key, L"DisplayName", L"Tavimora 2");
  qv::write_string(key, L"UninstallString", L"C:\\x\\Uninstall.exe");
  qv::create_key(key, L"Sub");
  // The handle is closed before Rollback deletes the key.
  key.reset();
  item.commit(true);

  record.Rollback();
  EXPECT_FALSE(qv::open_key(HKEY_LOCAL_MACHINE, rt::uninstall_key_name()));
  // Only the product's key goes, not the parent that holds it.
  EXPECT_TRUE(qv::open_key(HKEY_LOCAL_MACHINE, kUninstallParentKey)) << "only the product's own key goes";
}

TEST_F(Rollback, AnExistingUninstallKeyIsCapturedAndRestored) {
  {
    qv::reg_key key = qv::create_key(HKEY_LOCAL_MACHINE, rt::uninstall_key_name());
    qv::write_string(key, L"DisplayName", L"Tavimora 2 (earlier)");
    qv::write_string(key, L"QvLanguage", L"1");
  }
  qv::reg_key existing = qv::open_key(HKEY_LOCAL_MACHINE, rt::uninstall_key_name());
  ASSERT_TRUE(existing);
  // Snapshot of temporary backups, so the test can show that capturing the key adds none.
  const auto before = rt::temp_backups();
  CInstallRecord record;
  // Passing the open key makes the record capture its current values before the run overwrites
  // them.
  PendingItem item = record.BeginUninstallKey(existing);
  EXPECT_EQ(item.error(), DWORD(ERROR_SUCCESS));
  // Held in memory: no saved hive file, which Wine could not restore.
  EXPECT_TRUE(record.items.tail()->backupPath.empty());
  EXPECT_EQ(rt::temp_backups().size(), before.size());
  qv::write_string(existing, L"DisplayName", L"Tavimora 2");
  qv::write_string(existing, L"UninstallString", L"C:\\new\\Uninstall.exe");
  existing.reset();
  item.commit(true);

  record.Rollback();
  qv::reg_key after = qv::open_key(HKEY_LOCAL_MACHINE, rt::uninstall_key_name());
  ASSERT_TRUE(after) << "an earlier key is restored, never deleted";
  EXPECT_EQ(value_of(after, L"DisplayName"), L"Tavimora 2 (earlier)");
  EXPECT_EQ(value_of(after, L"QvLanguage"), L"1");
  // UninstallString was added by the run and is gone after restore. The key is put back as
  // captured, not merged with the run's values.
  EXPECT_EQ(value_of(after, L"UninstallString"), L"<missing>");
}

TEST_F(Rollback, AShortcutThatCouldNotBeMadeGivesTheEarlierOneItsPlaceBack) {
  // The run goes on after a failed shortcut and ends with WriteLog, which
  // deletes every backup: the earlier shortcut must be back before that.
  const std::wstring earlier_desk = dir + L"\\OldDesk";
  ::CreateDirectoryW(earlier_desk.c_str(), nullptr);
  const std::wstring old_desktop = earlier_desk + L"\\Tavimora.lnk";
  qvtest::write_file(old_desktop, "old desktop shortcut");
  CInstallRecord record;
  record.productPlaces.desktopFolders = {earlier_desk};
  record.productPlaces.desktopShortcutStem = L"Tavimora";
  rt::add_item(record.earlierItems, ItemKind::DesktopShortcut, old_desktop);

  PendingItem item = record.BeginShortcut(ItemKind::DesktopShortcut, dir + L"\\Desk");
  ASSERT_EQ(item.error(), DWORD(ERROR_SUCCESS));
  EXPECT_FALSE(rt::file_exists(old_desktop));
  // A failed commit puts the earlier shortcut back immediately, before any rollback or WriteLog.
  item.commit(false);
  EXPECT_EQ(qvtest::read_file(old_desktop), "old desktop shortcut");

  // WriteLog deletes every backup. The earlier shortcut survives only because it was already
  // restored.
  ASSERT_TRUE(record.WriteLog(dir + L"\\Uninstall.ulog", dir, dir));
  EXPECT_EQ(qvtest::read_file(old_desktop), "old desktop shortcut");
  // The log still names it, so that the uninstaller removes it.
  const std::string log = qvtest::read_file(dir + L"\\Uninstall.ulog");
  // substr(2) skips the BOM. The earlier shortcut's path is still among the log's entries.
  EXPECT_NE(rt::decode_utf16(log.substr(2)).find(old_desktop), std::wstring::npos);
}

// A kind that is not one of the three shortcuts begins nothing: no item,
// no folder, and nothing left open for a commit to close.
TEST_F(Rollback, OnlyAShortcutKindBeginsAShortcut) {
  const std::wstring folder = dir + L"\\NotMade";
  for (ItemKind kind : {ItemKind::Folder, ItemKind::File, ItemKind::UninstallKey, ItemKind::ClassesRootEntries}) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind));
    CInstallRecord record;
    // The refusal comes back as the guard's error. No item is appended, so head stays null.
    EXPECT_EQ(record.BeginShortcut(kind, folder).error(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(record.items.head(), nullptr);
    EXPECT_FALSE(record.HasOpenItem());
    // The folder is never created, so BeginShortcut checks the kind before touching the disk.
    EXPECT_EQ(::GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// WriteLog is the success path. It deletes the backup, so the new contents are final and there is
// nothing left to restore.
TEST_F(Rollback, WriteLogInsteadKeepsNothingOfWhatWasReplaced) {
  const std::wstring file = dir + L"\\replaced.txt";
  qvtest::write_file(file, "earlier");
  CInstallRecord record;
  PendingItem item = record.BeginFile(file, 1, false);
  const std::wstring backup = record.items.tail()->backupPath;
  qvtest::write_file(file, "new");
  item.commit(true);
  ASSERT_TRUE(record.WriteLog(dir + L"\\Uninstall.ulog", dir, dir));
  EXPECT_FALSE(rt::file_exists(backup));
  EXPECT_EQ(qvtest::read_file(file), "new");
}

// A guard that goes without a commit (an early return, an exception) closes
// its item as failed: nothing is left open, a failed shortcut gives the
// earlier one its place back at once, and a rollback undoes the item like
// any other.
TEST_F(Rollback, AnItemWhoseGuardGoesWithoutACommitIsClosedAsFailed) {
  const std::wstring replaced = dir + L"\\replaced.txt";
  qvtest::write_file(replaced, "earlier contents");
  const std::wstring earlier_desk = dir + L"\\OldDesk";
  ::CreateDirectoryW(earlier_desk.c_str(), nullptr);
  const std::wstring old_desktop = earlier_desk + L"\\Tavimora.lnk";
  qvtest::write_file(old_desktop, "old desktop shortcut");

  CInstallRecord record;
  record.productPlaces.desktopFolders = {earlier_desk};
  record.productPlaces.desktopShortcutStem = L"Tavimora";
  rt::add_item(record.earlierItems, ItemKind::DesktopShortcut, old_desktop);
  {
    // The guard is destroyed at the end of the block without a commit. Its item is closed as
    // failed, but the new contents stay on disk until Rollback.
    PendingItem file = record.BeginFile(replaced, 1, false);
    ASSERT_EQ(file.error(), DWORD(ERROR_SUCCESS));
    qvtest::write_file(replaced, "new contents");
  }
  {
    // Beginning the desktop shortcut moves the earlier one aside. Dropping the guard without a
    // commit is a failure, and a failure puts the earlier one back.
    PendingItem shortcut = record.BeginShortcut(ItemKind::DesktopShortcut, dir);
    ASSERT_EQ(shortcut.error(), DWORD(ERROR_SUCCESS));
    EXPECT_FALSE(rt::file_exists(old_desktop));
  }
  EXPECT_EQ(qvtest::read_file(old_desktop), "old desktop shortcut") << "back in its place at once";
  {
    // Moved on: only the guard that holds the item closes it.
    PendingItem first = record.BeginClassesRootEntries();
    // After the move only holder owns the item. Committing through the moved-from guard does
    // nothing, so the item stays open.
    PendingItem holder = std::move(first);
    first.commit(true);
    EXPECT_TRUE(record.HasOpenItem());
    // A guard given another item closes the one it held as failed.
    holder = record.BeginUninstallKey(nullptr);
    EXPECT_FALSE(record.items.tail()->prev->committed);
    EXPECT_TRUE(record.HasOpenItem());
  }
  // Leaving the block destroys holder, which closes the uninstall key item as failed.
  EXPECT_FALSE(record.HasOpenItem());
  for (const RecordItem* item = record.items.head(); item; item = item->next)
    EXPECT_FALSE(item->committed) << "kind " << static_cast<int>(item->kind);
  // The four items are the file, the desktop shortcut, the classes-root entries and the uninstall
  // key. replaced.txt's folder already existed, so no folder items were added.
  EXPECT_EQ(record.items.size(), 4u);

  record.Rollback();
  EXPECT_EQ(qvtest::read_file(replaced), "earlier contents") << "a failed item is undone like any other";
  EXPECT_EQ(qvtest::read_file(old_desktop), "old desktop shortcut");
}
