// The installation record: every change the installation run makes is
// entered here before it is made, so that a failed run can be undone and a
// successful one can leave the uninstall log (uninstall_log.hpp) for the
// product's uninstaller. An update also carries the earlier installation's
// items (read from its log at start-up) into the new log.
//
// Nothing in here throws or shows anything. The begin operations report
// through their result when the change they protect must not be made (see
// BeginFile), WriteLog reports whether the log was written; every other
// failure is absorbed where it happens.
#pragma once
#include "record/saved_key.hpp"
#include "record/uninstall_log.hpp"
#include "support/product_identity.hpp"
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class ItemKind : std::int32_t {
  Folder = 0,              // a folder this run created
  File = 1,                // a file written from the payload, or one taken over
  ProgramShortcut = 2,     // Start-menu shortcut to the program
  UninstallShortcut = 3,   // Start-menu shortcut to the uninstaller
  DesktopShortcut = 4,     // the desktop shortcut
  UninstallKey = 5,        // the product's key under ...\CurrentVersion\Uninstall
  ClassesRootEntries = 6,  // what the program registers under HKEY_CLASSES_ROOT
};

struct RecordItem {
  ItemKind kind = ItemKind::Folder;
  std::wstring path;        // empty for kinds 5 and 6 until WriteLog, for a shortcut until its commit
  std::wstring backupPath;  // temporary file holding what the item replaced; empty when nothing
  bool committed = false;
  std::int32_t entryKind = -1;  // payload entry kind 0 to 4 for a file, else -1
  // The path (or the key) still holds what was there before the run: a file
  // taken over in place, or one whose earlier version could not be moved
  // aside, a key whose contents could not be captured. Rollback leaves it.
  bool leaveOnRollback = false;
  // The uninstall key's contents before the run (kind 5 only).
  std::shared_ptr<const SavedKey> savedKey;
  RecordItem* prev = nullptr;
  RecordItem* next = nullptr;
};

// A doubly linked list that owns its nodes.
class RecordList {
public:
  RecordList() = default;
  ~RecordList() { clear(); }
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;

  RecordItem* head() const { return head_; }
  RecordItem* tail() const { return tail_; }
  bool empty() const { return head_ == nullptr; }
  std::size_t size() const;

  void push_back(std::unique_ptr<RecordItem> item) noexcept;
  void push_front(std::unique_ptr<RecordItem> item) noexcept;
  // Unlinks the tail node and hands it over; null when the list is empty.
  std::unique_ptr<RecordItem> pop_back() noexcept;
  // Unlinks `node`, which must be in this list, and hands it over.
  std::unique_ptr<RecordItem> unlink(RecordItem* node) noexcept;
  void clear() noexcept;

private:
  RecordItem* head_ = nullptr;
  RecordItem* tail_ = nullptr;
};

// Where this product puts things on this machine, resolved as the
// installation resolves them. An earlier log is read from the installed
// product's own folder, and this program runs elevated: an entry of it is
// believed only when it names a path in one of these places.
struct ProductPlaces {
  // The installed program's folder and the product's common-data folder:
  // files below them, the folders themselves, their sub-folders and the
  // maker's folder directly above them.
  std::vector<std::wstring> productFolders;
  // The product's own Start-menu folders: its Start-menu shortcuts (".lnk"
  // files directly inside), the folders themselves and the maker's folder
  // directly above them.
  std::vector<std::wstring> menuFolders;
  // The Programs folders of the Start menu, below which an earlier
  // installation may have kept a Start-menu folder of the user's choice,
  // and the StartUp folders, which are never one: what lies there runs at
  // every logon.
  std::vector<std::wstring> programsFolders;
  std::vector<std::wstring> startupFolders;
  // The product's sample folders on the desktops (one per name a language
  // gives it): files below them and the folders themselves.
  std::vector<std::wstring> sampleFolders;
  // The desktop folders, where only the product's desktop shortcut is
  // believed: a ".lnk" directly inside whose name is `desktopShortcutStem`,
  // or begins with it and a blank (the name carries the version).
  std::vector<std::wstring> desktopFolders;
  std::wstring desktopShortcutStem;
  // The system's own folders (Windows, Program Files, the profiles, the
  // Start menus, the desktops...). A folder on the way to a product or
  // Start-menu folder is the product's (an installation made it for a path
  // of the user's choice) unless it is one of these, or holds one, or is a
  // drive's root.
  std::vector<std::wstring> systemFolders;
};
// True when an earlier entry of this kind may name `path` (see ProductPlaces);
// kinds 5 and 6 carry no path and are always believed, as is a shortcut
// entry whose shortcut was never made (empty path).
bool IsProductPath(const ProductPlaces& places, ItemKind kind, const std::wstring& path);
// True for a Start-menu shortcut entry (kinds 2 and 3) that names a ".lnk"
// directly in a folder of the user's choice: below one of the Programs
// folders, and neither a StartUp folder nor below one.
bool IsMenuShortcutOfChoice(const ProductPlaces& places, ItemKind kind, const std::wstring& path);
// The Start-menu folder of the earlier installation: the folder of the last
// program shortcut (committed, with a path) that `earlier` lists, when that
// shortcut lies in one of `places.menuFolders` or IsMenuShortcutOfChoice
// allows it, and the folder exists and is reached through no link or
// junction; empty otherwise.
std::wstring EarlierMenuFolder(const RecordList& earlier, const ProductPlaces& places);

// Whatever stands at `path`, without following a link: a file, a folder, a
// link or a junction, or something the system will not tell about. False
// only when the path is free.
bool SomethingAt(const std::wstring& path) noexcept;

// The fixed text the log carries for the product's uninstall key.
std::wstring UninstallKeyLogText();

class CInstallRecord;

// An item of the record that a begin operation opened, closed by this
// guard: commit() states whether the change it stands for was made (and,
// for a shortcut, where it was made); a guard that goes without a commit
// closes its item as failed, so no path out of a step leaves an item open.
// Movable, not copyable; it must not outlive its record.
class [[nodiscard]] PendingItem {
public:
  PendingItem() noexcept = default;
  PendingItem(PendingItem&& other) noexcept { *this = std::move(other); }
  PendingItem& operator=(PendingItem&& other) noexcept;
  PendingItem(const PendingItem&) = delete;
  PendingItem& operator=(const PendingItem&) = delete;
  ~PendingItem() { commit(false); }

  // Closes the item with the outcome; a path, when given, becomes the
  // item's path. Only the first call on an open item does anything.
  void commit(bool succeeded, const wchar_t* path = nullptr) noexcept;
  // ERROR_SUCCESS, or why the change must not be made (see the begin
  // operations of CInstallRecord).
  DWORD error() const noexcept { return error_; }

private:
  friend class CInstallRecord;
  PendingItem(CInstallRecord* record, std::uint64_t ticket, RecordItem* item, DWORD error) noexcept
      : record_(record), ticket_(ticket), item_(item), error_(error) {}
  explicit PendingItem(DWORD error) noexcept : error_(error) {}

  CInstallRecord* record_ = nullptr;  // null once closed, and when no item was opened
  std::uint64_t ticket_ = 0;
  RecordItem* item_ = nullptr;
  DWORD error_ = ERROR_SUCCESS;
};

class CInstallRecord {
public:
  CInstallRecord() = default;
  CInstallRecord(const CInstallRecord&) = delete;
  CInstallRecord& operator=(const CInstallRecord&) = delete;

  // Creates every missing folder along `path` (the root excepted) and
  // records each one it creates, outermost first.
  void CreateFolders(const std::wstring& path) noexcept;
  // Moves (or, with `copy`, copies) `source` to a fresh temporary file and
  // returns its name; without a source only reserves a free name. Empty on
  // failure, with the Win32 code of the failure in `error` when given.
  std::wstring MakeBackup(const wchar_t* source, bool copy, DWORD* error = nullptr) noexcept;

  // The begin operations open an item and hand back its PendingItem, which
  // closes it: commit() with the outcome, or as failed when the guard goes
  // without a commit. The guard's error() is ERROR_SUCCESS, or the Win32
  // code of the reason why the change must not be made: the caller then
  // does not make it and ends the extraction with that code (system
  // category). Such an item is still open until its guard closes it, and
  // is marked to be left alone by a rollback.
  //
  // BeginFile: every missing folder of the path is created and recorded
  // (the path must be shorter than MAX_PATH), and whatever stands at the
  // path (a file, a link, a junction; links are not followed) is moved to
  // a backup. With `copy` the existing file is taken over as it is: nothing
  // is moved or copied, and rollback leaves it untouched.
  [[nodiscard]] PendingItem BeginFile(const std::wstring& path, std::int32_t entryKind, bool copy) noexcept;
  // `kind` is ProgramShortcut, UninstallShortcut or DesktopShortcut (any
  // other kind opens no item and gives ERROR_INVALID_PARAMETER). The earlier
  // installation's shortcut of this kind is moved to a backup.
  [[nodiscard]] PendingItem BeginShortcut(ItemKind kind, const std::wstring& folder) noexcept;
  // `existing` is the product's uninstall key when it existed before the
  // run (its values and subkeys are captured; rollback writes them back),
  // null when the run created it (rollback deletes it). When the capture
  // fails, rollback never deletes the key.
  [[nodiscard]] PendingItem BeginUninstallKey(HKEY existing) noexcept;
  [[nodiscard]] PendingItem BeginClassesRootEntries() noexcept;
  // True while any item's guard has not closed it yet.
  bool HasOpenItem() const noexcept { return !openItems_.empty(); }

  // A committed earlier File item of exactly this path (case-sensitive).
  bool IsEarlierFile(const std::wstring& path) const noexcept;

  // Undoes every item of this run, newest first, and empties the list.
  void Rollback() noexcept;
  // Merges the earlier items, writes the log, deletes every backup. The log
  // is written to a temporary file beside it, flushed and moved over the
  // earlier log in one step: true when all of that succeeded; otherwise
  // the earlier log is left as it was. An empty `logPath` writes nothing
  // and gives false, but the backups are deleted all the same.
  bool WriteLog(const std::wstring& logPath, const std::wstring& installFolder,
                const std::wstring& menuFolder) noexcept;
  // Reads an earlier log (null: none; only clears the earlier folders).
  // Entries that name a path outside `productPlaces` are skipped; a file
  // over kMaxEarlierLogBytes or with more than kMaxEarlierEntries entries
  // is not read at all. The earlier Start-menu folder (EarlierMenuFolder)
  // joins `productPlaces.menuFolders`, and Start-menu shortcut entries
  // and folders outside the product's places so completed are dropped.
  void ReadLog(const wchar_t* logPath) noexcept;

  // The folders the earlier log's header states. Anyone able to write the
  // log can write them: they are kept for reference and decide nothing.
  std::wstring earlierInstallFolder;
  std::wstring earlierShortcutFolder;
  RecordList earlierItems;
  RecordList items;
  std::wstring earlierVersionText;
  // Set before ReadLog; empty places believe no path of an earlier log.
  ProductPlaces productPlaces;
  // The security a folder gets when this record creates it (null: the
  // default, what the parent passes on). The run names its installation
  // folder and the shared folders here, so that they have their access
  // list from the moment they exist.
  std::function<SECURITY_ATTRIBUTES*(const std::wstring& folder)> folderSecurity;

private:
  friend class PendingItem;
  // Appends an item of this run and opens it under a new ticket.
  PendingItem BeginItem(std::unique_ptr<RecordItem> item, DWORD error = ERROR_SUCCESS) noexcept;
  // Closes the item opened under `ticket`, when it is still open: stores the
  // outcome and, when given, the path. An item a rollback has undone since
  // is no longer open, and its guard then changes nothing.
  void CloseItem(std::uint64_t ticket, RecordItem* item, bool succeeded, const wchar_t* path) noexcept;
  // CreateFolders with its outcome: ERROR_SUCCESS when the folder exists
  // afterwards, else the code of the failure.
  DWORD MakeFolders(const std::wstring& path) noexcept;
  // True while the guard of `item` has not closed it.
  bool IsOpen(const RecordItem* item) const noexcept;
  void MergeEarlierItems() noexcept;
  // After ReadLog: the earlier Start-menu folder joins the product's menu
  // folders, and Start-menu shortcut entries outside them are dropped.
  void KeepOwnMenuShortcuts() noexcept;
  // Puts the earlier installation's shortcut that `item` moved aside back
  // where the earlier log says it lived (or deletes the backup when it names
  // no place) and forgets the backup.
  void RestoreEarlierShortcut(RecordItem& item) noexcept;
  void DeleteBackups() noexcept;
  // The log's header and one entry per item of `items`, at `logPath`.
  bool WriteItems(const std::wstring& logPath, const std::wstring& installFolder,
                  const std::wstring& menuFolder) noexcept;

  struct OpenItem {
    std::uint64_t ticket;
    RecordItem* item;
  };
  std::vector<OpenItem> openItems_;
  std::uint64_t nextTicket_ = 1;
};

// An item as the log states it, and back: the log's entries carry the
// kind, the payload entry kind, the state and the path of an item.
LogEntry LogEntryOf(const RecordItem& item);
std::unique_ptr<RecordItem> MakeRecordItem(LogEntry&& entry);
// One entry line of the item without its line end (FormatLogEntry of the log).
std::wstring FormatLogEntry(std::size_t index, const RecordItem& item);
