#include "record/install_record.hpp"
#include "support/product_identity.hpp"
#include "record/path_utils.hpp"
#include "support/handle.hpp"
#include "support/registry.hpp"
#include "support/security.hpp"
#include <algorithm>
#include <unordered_set>
#include <shlobj.h>
#include <shlwapi.h>

// ---- RecordList -------------------------------------------------------------

std::size_t RecordList::size() const {
  std::size_t n = 0;
  for (RecordItem* i = head_; i; i = i->next) ++n;
  return n;
}

void RecordList::push_back(std::unique_ptr<RecordItem> item) noexcept {
  RecordItem* node = item.release();
  if (!node) return;
  node->next = nullptr;
  node->prev = tail_;
  if (tail_)
    tail_->next = node;
  else
    head_ = node;
  tail_ = node;
}

void RecordList::push_front(std::unique_ptr<RecordItem> item) noexcept {
  RecordItem* node = item.release();
  if (!node) return;
  node->prev = nullptr;
  node->next = head_;
  if (head_)
    head_->prev = node;
  else
    tail_ = node;
  head_ = node;
}

std::unique_ptr<RecordItem> RecordList::pop_back() noexcept { return unlink(tail_); }

std::unique_ptr<RecordItem> RecordList::unlink(RecordItem* node) noexcept {
  if (!node) return nullptr;
  if (node->prev)
    node->prev->next = node->next;
  else
    head_ = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    tail_ = node->prev;
  node->prev = node->next = nullptr;
  return std::unique_ptr<RecordItem>(node);
}

void RecordList::clear() noexcept {
  while (tail_) pop_back();
}

bool SomethingAt(const std::wstring& path) noexcept {
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = ::GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// ---- helpers ------------------------------------------------------------------

namespace {

std::unique_ptr<RecordItem> make_item(ItemKind kind, const std::wstring& path, bool committed,
                                      std::int32_t entry_kind) {
  auto item = std::make_unique<RecordItem>();
  item->kind = kind;
  item->path = path;
  item->committed = committed;
  item->entryKind = entry_kind;
  return item;
}

// Deletes the file the record made at `path`, read-only or not: the file
// itself, never what a link put there since points to, nor a file reached
// through a folder that became a junction.
void delete_file(const std::wstring& path) noexcept {
  if (path.empty()) return;
  qv::delete_object(path, qv::object_kind::file);
}

// Puts a backup back at `target` with the attributes the backup carries.
void restore_backup(const std::wstring& backup, const std::wstring& target) noexcept {
  DWORD attributes = ::GetFileAttributesW(backup.c_str());
  ::SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (::MoveFileW(backup.c_str(), target.c_str())) {
    if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(target.c_str(), attributes);
  } else if (attributes != INVALID_FILE_ATTRIBUTES) {
    ::SetFileAttributesW(backup.c_str(), attributes);
  }
}

void undo_uninstall_key(const RecordItem& item) noexcept {
  // A key whose earlier contents could not be captured is never deleted.
  if (item.leaveOnRollback) return;
  HKEY raw = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallParentKey, 0, KEY_ALL_ACCESS, &raw) != ERROR_SUCCESS) return;
  qv::reg_key parent(raw);
  try {
    const std::wstring product = GetProductName(kProductId);
    if (!item.savedKey) {
      ::SHDeleteKeyW(parent, product.c_str());  // the run created it
      return;
    }
    // The run may have deleted the key on its way; it comes back.
    HKEY sub_raw = nullptr;
    if (::RegCreateKeyExW(parent, product.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                          &sub_raw, nullptr) != ERROR_SUCCESS)
      return;
    qv::reg_key sub(sub_raw);
    RestoreKey(sub, *item.savedKey);
  } catch (...) {
  }
}

// The elements of an absolute path "X:\a\b" when it is plainly spelt: no
// "/" and no empty, "." or ".." element, nothing that the file system would
// read otherwise (a stream after ":", wildcards, an element ending in a dot
// or a blank, which Windows drops). Empty for anything else.
std::vector<std::wstring> plain_elements(const std::wstring& path) {
  std::vector<std::wstring> out;
  if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') return {};
  const wchar_t drive = path[0];
  if (!((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z'))) return {};
  out.push_back(std::wstring(1, static_cast<wchar_t>(drive & ~0x20)) + L":");
  std::size_t at = 3;
  while (at <= path.size()) {
    std::size_t end = path.find(L'\\', at);
    if (end == std::wstring::npos) end = path.size();
    std::wstring element = path.substr(at, end - at);
    if (element.empty()) {
      if (end == path.size()) break;  // one trailing separator
      return {};
    }
    if (element == L"." || element == L".." || element.back() == L'.' || element.back() == L' ') return {};
    if (element.find_first_of(L"/:*?\"<>|") != std::wstring::npos) return {};
    for (wchar_t c : element)
      if (c < 0x20) return {};
    ::CharUpperBuffW(&element[0], static_cast<DWORD>(element.size()));
    out.push_back(std::move(element));
    at = end + 1;
  }
  return out;
}

// True when `inner` lies below `outer` (with `or_equal`, or is `outer`).
bool lies_in(const std::vector<std::wstring>& inner, const std::vector<std::wstring>& outer, bool or_equal) {
  if (inner.empty() || outer.empty() || inner.size() < outer.size()) return false;
  if (inner.size() == outer.size() && !or_equal) return false;
  return std::equal(outer.begin(), outer.end(), inner.begin());
}

// True when a folder on the way to `path`, or `path` itself, is a link or a
// junction: what lies behind it is not where the path seems to lead.
bool reaches_through_link(const std::wstring& path) noexcept {
  try {
    for (std::size_t at = path.find(L'\\', 3);; at = path.find(L'\\', at + 1)) {
      const std::wstring prefix = at == std::wstring::npos ? path : path.substr(0, at);
      DWORD attributes = ::GetFileAttributesW(prefix.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
      if (at == std::wstring::npos) return false;
    }
  } catch (...) {
    return true;
  }
}

bool is_shortcut_kind(ItemKind kind) {
  return kind == ItemKind::ProgramShortcut || kind == ItemKind::UninstallShortcut || kind == ItemKind::DesktopShortcut;
}

std::wstring upper(std::wstring text) {
  if (!text.empty()) ::CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// A shortcut file's name (upper case): something, then ".LNK".
bool is_shortcut_file(const std::wstring& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, L".LNK") == 0;
}

// True when `elements` are exactly those of one of `folders`.
bool is_one_of(const std::vector<std::wstring>& elements, const std::vector<std::wstring>& folders) {
  for (const std::wstring& folder : folders)
    if (elements == plain_elements(folder)) return true;
  return false;
}

// True when `elements` lie below one of `folders` (with `or_equal`, or are one).
bool below_one_of(const std::vector<std::wstring>& elements, const std::vector<std::wstring>& folders, bool or_equal) {
  for (const std::wstring& folder : folders)
    if (lies_in(elements, plain_elements(folder), or_equal)) return true;
  return false;
}

// True when `elements` name the maker's folder directly above one of
// `folders` (created together with it).
bool maker_folder_above(const std::vector<std::wstring>& elements, const std::vector<std::wstring>& folders) {
  if (elements.size() < 2 || elements.back() != upper(kMakerName)) return false;
  for (const std::wstring& folder : folders) {
    const std::vector<std::wstring> product = plain_elements(folder);
    if (product.size() == elements.size() + 1 && std::equal(elements.begin(), elements.end(), product.begin()))
      return true;
  }
  return false;
}

// True when `elements` name a folder on the way to one of `folders` (above
// it), below a drive's root, that is none of `system` nor holds one of them.
bool folder_on_the_way(const std::vector<std::wstring>& elements, const std::vector<std::wstring>& folders,
                       const std::vector<std::wstring>& system) {
  if (elements.size() < 2) return false;
  for (const std::wstring& folder : system)
    if (lies_in(plain_elements(folder), elements, true)) return false;
  for (const std::wstring& folder : folders)
    if (lies_in(plain_elements(folder), elements, false)) return true;
  return false;
}

// The product's desktop shortcut: its stem, alone or followed by a blank
// and more (".LNK" already removed; both upper case).
bool is_desktop_shortcut_name(const std::wstring& name, const std::wstring& stem) {
  if (stem.empty() || name.compare(0, stem.size(), stem) != 0) return false;
  return name.size() == stem.size() || name[stem.size()] == L' ';
}

}  // namespace

bool IsProductPath(const ProductPlaces& places, ItemKind kind, const std::wstring& path) {
  if (kind == ItemKind::UninstallKey || kind == ItemKind::ClassesRootEntries) return true;
  const bool shortcut = is_shortcut_kind(kind);
  if (shortcut && path.empty()) return true;  // never made: nothing to act on
  std::vector<std::wstring> elements = plain_elements(path);
  if (elements.size() < 2) return false;
  if (shortcut) {
    std::wstring name = elements.back();
    if (!is_shortcut_file(name)) return false;
    name.erase(name.size() - 4);
    elements.pop_back();
    // Shortcuts lie directly in their folder: the product's desktop
    // shortcut on a desktop, the others in one of its Start-menu folders.
    if (kind == ItemKind::DesktopShortcut)
      return is_one_of(elements, places.desktopFolders) &&
             is_desktop_shortcut_name(name, upper(places.desktopShortcutStem));
    return is_one_of(elements, places.menuFolders);
  }
  if (kind == ItemKind::File)
    return below_one_of(elements, places.productFolders, false) || below_one_of(elements, places.sampleFolders, false);
  return below_one_of(elements, places.productFolders, true) || maker_folder_above(elements, places.productFolders) ||
         is_one_of(elements, places.menuFolders) || maker_folder_above(elements, places.menuFolders) ||
         is_one_of(elements, places.sampleFolders) ||
         folder_on_the_way(elements, places.productFolders, places.systemFolders) ||
         folder_on_the_way(elements, places.menuFolders, places.systemFolders);
}

bool IsMenuShortcutOfChoice(const ProductPlaces& places, ItemKind kind, const std::wstring& path) {
  if (kind != ItemKind::ProgramShortcut && kind != ItemKind::UninstallShortcut) return false;
  std::vector<std::wstring> elements = plain_elements(path);
  if (elements.size() < 2 || !is_shortcut_file(elements.back())) return false;
  elements.pop_back();
  return below_one_of(elements, places.programsFolders, false) && !below_one_of(elements, places.startupFolders, true);
}

std::wstring EarlierMenuFolder(const RecordList& earlier, const ProductPlaces& places) {
  try {
    for (const RecordItem* item = earlier.tail(); item; item = item->prev) {
      if (item->kind != ItemKind::ProgramShortcut || !item->committed || item->path.empty()) continue;
      if (!IsProductPath(places, item->kind, item->path) && !IsMenuShortcutOfChoice(places, item->kind, item->path))
        return {};
      const std::wstring folder = item->path.substr(0, item->path.find_last_of(L'\\'));
      if (folder.size() >= MAX_PATH || !::PathIsDirectoryW(folder.c_str()) || reaches_through_link(folder)) return {};
      return folder;
    }
  } catch (...) {
  }
  return {};
}

std::wstring UninstallKeyLogText() { return UninstallKeyLogText(ProductUninstallKey(kProductId)); }

// ---- recording ----------------------------------------------------------------

void CInstallRecord::CreateFolders(const std::wstring& path) noexcept { MakeFolders(path); }

DWORD CInstallRecord::MakeFolders(const std::wstring& path) noexcept {
  try {
    // A path is never cut to fit: the shorter path would name another folder.
    if (path.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    wchar_t buffer[MAX_PATH] = {};
    path.copy(buffer, MAX_PATH - 1);
    // The shell's component functions know only "\"; "/" separates as well.
    for (wchar_t& c : buffer)
      if (c == L'/') c = L'\\';
    // The first component (the drive or the share) is never created.
    const wchar_t* component = ::PathFindNextComponentW(buffer);
    while (component && *component) {
      const wchar_t* next = ::PathFindNextComponentW(component);
      if (!next) break;
      std::wstring prefix(buffer, static_cast<std::size_t>(next - buffer));
      while (!prefix.empty() && prefix.back() == L'\\') prefix.pop_back();
      component = next;
      // "\\server\share" is a root, not something to create.
      if (prefix.empty() || ::PathIsRootW(prefix.c_str()) || ::PathIsDirectoryW(prefix.c_str())) continue;
      // The node exists before the folder does, so a created folder is never unrecorded.
      std::unique_ptr<RecordItem> item = make_item(ItemKind::Folder, prefix, true, -1);
      SECURITY_ATTRIBUTES* security = folderSecurity ? folderSecurity(prefix) : nullptr;
      if (!::CreateDirectoryW(prefix.c_str(), security)) {
        DWORD error = ::GetLastError();
        return error ? error : ERROR_PATH_NOT_FOUND;
      }
      ::SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, prefix.c_str(), nullptr);
      items.push_back(std::move(item));
    }
    std::wstring whole(buffer);
    if (whole.empty() || ::PathIsRootW(whole.c_str()) || ::PathIsDirectoryW(whole.c_str())) return ERROR_SUCCESS;
    return ERROR_PATH_NOT_FOUND;
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

std::wstring CInstallRecord::MakeBackup(const wchar_t* source, bool copy, DWORD* error) noexcept {
  DWORD failure = ERROR_SUCCESS;
  std::wstring result;
  try {
    wchar_t folder[MAX_PATH] = {};
    DWORD length = ::GetTempPathW(MAX_PATH, folder);
    // GetTempFileNameW needs room for the 14 characters it adds.
    if (length == 0) {
      failure = ::GetLastError();
    } else if (length > MAX_PATH - 14) {
      failure = ERROR_FILENAME_EXCED_RANGE;
    } else {
      wchar_t name[MAX_PATH] = {};
      if (!::GetTempFileNameW(folder, L"qv", 0, name)) {
        failure = ::GetLastError();
      } else {
        ::DeleteFileW(name);  // the name is reserved; the move, copy or key save puts the file there
        if (!source) {
          result = name;
        } else {
          DWORD attributes = ::GetFileAttributesW(source);
          // A link is moved as it is: the attributes of whatever it points
          // to are not touched.
          if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            attributes = INVALID_FILE_ATTRIBUTES;
          else
            ::SetFileAttributesW(source, FILE_ATTRIBUTE_NORMAL);
          BOOL done = copy ? ::CopyFileW(source, name, FALSE) : ::MoveFileW(source, name);
          if (done) {
            if (attributes != INVALID_FILE_ATTRIBUTES) {
              ::SetFileAttributesW(name, attributes);
              if (copy) ::SetFileAttributesW(source, attributes);
            }
            result = name;
          } else {
            failure = ::GetLastError();
            if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(source, attributes);
            ::DeleteFileW(name);  // a failed copy may leave part of the file behind
          }
        }
      }
    }
  } catch (...) {
    result.clear();
    failure = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (result.empty() && failure == ERROR_SUCCESS) failure = ERROR_CANNOT_MAKE;
  if (error) *error = result.empty() ? failure : ERROR_SUCCESS;
  return result;
}

PendingItem CInstallRecord::BeginItem(std::unique_ptr<RecordItem> item, DWORD error) noexcept {
  RecordItem* node = item.get();
  try {
    openItems_.reserve(openItems_.size() + 1);
  } catch (...) {
    // Not open, so never closed: it stays in the list as failed.
    items.push_back(std::move(item));
    return PendingItem(error == ERROR_SUCCESS ? DWORD(ERROR_NOT_ENOUGH_MEMORY) : error);
  }
  items.push_back(std::move(item));
  const std::uint64_t ticket = nextTicket_++;
  openItems_.push_back({ticket, node});
  return PendingItem(this, ticket, node, error);
}

PendingItem CInstallRecord::BeginFile(const std::wstring& path, std::int32_t entryKind, bool copy) noexcept {
  try {
    std::unique_ptr<RecordItem> item = make_item(ItemKind::File, path, false, entryKind);
    RecordItem* node = item.get();
    std::wstring folder = path;
    for (wchar_t& c : folder)
      if (c == L'/') c = L'\\';
    std::wstring::size_type slash = folder.find_last_of(L'\\');
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
    DWORD result = ERROR_SUCCESS;
    if (path.size() >= MAX_PATH) result = ERROR_FILENAME_EXCED_RANGE;
    else if (!folder.empty()) result = MakeFolders(folder);
    if (result != ERROR_SUCCESS) {
      node->leaveOnRollback = true;
      return BeginItem(std::move(item), result);
    }
    // Links are not followed: a link or junction at the path is moved aside
    // like a file, so that the new file is created at the path itself.
    if (SomethingAt(path)) {
      if (copy) {
        // Taken over as it is: the run does not write it, rollback leaves it.
        node->leaveOnRollback = true;
      } else {
        node->backupPath = MakeBackup(path.c_str(), false, &result);
        if (result != ERROR_SUCCESS) node->leaveOnRollback = true;
      }
    }
    return BeginItem(std::move(item), result);
  } catch (...) {
    return PendingItem(ERROR_NOT_ENOUGH_MEMORY);
  }
}

PendingItem CInstallRecord::BeginShortcut(ItemKind kind, const std::wstring& folder) noexcept {
  // Only the three shortcut kinds make a shortcut item; no item is opened
  // for any other kind.
  if (!is_shortcut_kind(kind)) return PendingItem(ERROR_INVALID_PARAMETER);
  try {
    std::unique_ptr<RecordItem> item = make_item(kind, std::wstring(), false, -1);
    DWORD result = MakeFolders(folder);
    if (result == ERROR_SUCCESS) {
      // The earlier installation's shortcut of this kind leaves its place
      // before the new one is made.
      for (RecordItem* earlier = earlierItems.head(); earlier; earlier = earlier->next) {
        if (earlier->kind != kind) continue;
        if (!earlier->path.empty() && SomethingAt(earlier->path)) {
          // A shortcut only: never a folder, nor anything reached through a link.
          if (!IsProductPath(productPlaces, kind, earlier->path) || reaches_through_link(earlier->path))
            break;
          item->backupPath = MakeBackup(earlier->path.c_str(), false, &result);
        }
        break;
      }
    }
    return BeginItem(std::move(item), result);
  } catch (...) {
    return PendingItem(ERROR_NOT_ENOUGH_MEMORY);
  }
}

PendingItem CInstallRecord::BeginUninstallKey(HKEY existing) noexcept {
  try {
    std::unique_ptr<RecordItem> item = make_item(ItemKind::UninstallKey, std::wstring(), false, -1);
    if (!existing) return BeginItem(std::move(item));  // a new key: rollback deletes it
    auto saved = std::make_shared<SavedKey>();
    LSTATUS rc = CaptureKey(existing, *saved);
    if (rc != ERROR_SUCCESS) {
      item->leaveOnRollback = true;
      return BeginItem(std::move(item), static_cast<DWORD>(rc));
    }
    item->savedKey = std::move(saved);
    return BeginItem(std::move(item));
  } catch (...) {
    return PendingItem(ERROR_NOT_ENOUGH_MEMORY);
  }
}

PendingItem CInstallRecord::BeginClassesRootEntries() noexcept {
  try {
    return BeginItem(make_item(ItemKind::ClassesRootEntries, std::wstring(), false, -1));
  } catch (...) {
    return PendingItem(ERROR_NOT_ENOUGH_MEMORY);
  }
}

void CInstallRecord::CloseItem(std::uint64_t ticket, RecordItem* item, bool succeeded, const wchar_t* path) noexcept {
  auto open = std::find_if(openItems_.begin(), openItems_.end(),
                           [ticket, item](const OpenItem& o) { return o.ticket == ticket && o.item == item; });
  if (open == openItems_.end()) return;
  openItems_.erase(open);
  item->committed = succeeded;
  // A shortcut that could not be made gives the earlier one its place back
  // at once: the run goes on, and a later WriteLog would delete the backup.
  if (!succeeded && is_shortcut_kind(item->kind)) RestoreEarlierShortcut(*item);
  if (path) {
    try {
      item->path = path;
    } catch (...) {
    }
  }
}

// ---- PendingItem --------------------------------------------------------------

PendingItem& PendingItem::operator=(PendingItem&& other) noexcept {
  if (this != &other) {
    commit(false);  // an item this guard still holds is closed as failed
    record_ = other.record_;
    ticket_ = other.ticket_;
    item_ = other.item_;
    error_ = other.error_;
    other.record_ = nullptr;
    other.item_ = nullptr;
  }
  return *this;
}

void PendingItem::commit(bool succeeded, const wchar_t* path) noexcept {
  if (!record_) return;
  CInstallRecord* record = record_;
  record_ = nullptr;
  record->CloseItem(ticket_, item_, succeeded, path);
}

bool CInstallRecord::IsOpen(const RecordItem* item) const noexcept {
  return std::any_of(openItems_.begin(), openItems_.end(), [item](const OpenItem& o) { return o.item == item; });
}

void CInstallRecord::RestoreEarlierShortcut(RecordItem& item) noexcept {
  if (item.backupPath.empty()) return;
  // The backup is the earlier installation's shortcut of this kind, taken
  // from where its own item says it lived; it goes back there.
  const RecordItem* earlier = earlierItems.head();
  while (earlier && earlier->kind != item.kind) earlier = earlier->next;
  if (earlier && !earlier->path.empty())
    restore_backup(item.backupPath, earlier->path);
  else
    delete_file(item.backupPath);
  item.backupPath.clear();
}

bool CInstallRecord::IsEarlierFile(const std::wstring& path) const noexcept {
  for (const RecordItem* item = earlierItems.head(); item; item = item->next)
    if (item->kind == ItemKind::File && item->committed && item->path == path) return true;
  return false;
}

// ---- rollback -----------------------------------------------------------------

void CInstallRecord::Rollback() noexcept {
  // Items still open are undone like the others; their guards find them
  // closed and change nothing.
  openItems_.clear();
  while (std::unique_ptr<RecordItem> item = items.pop_back()) {
    switch (item->kind) {
      case ItemKind::Folder:
        // A folder that still holds anything stays, and so does anything
        // that is not the folder the record made (a junction put there since).
        qv::delete_object(item->path, qv::object_kind::folder);
        break;
      case ItemKind::UninstallKey:
        undo_uninstall_key(*item);
        break;
      case ItemKind::ClassesRootEntries:
        break;
      case ItemKind::File:
        if (item->leaveOnRollback) break;  // the run did not write it
        delete_file(item->path);
        if (!item->backupPath.empty()) restore_backup(item->backupPath, item->path);
        break;
      case ItemKind::ProgramShortcut:
      case ItemKind::UninstallShortcut:
      case ItemKind::DesktopShortcut:
        delete_file(item->path);
        RestoreEarlierShortcut(*item);
        break;
    }
  }
}

// ---- the log ------------------------------------------------------------------

static_assert(static_cast<std::int32_t>(ItemKind::UninstallKey) == kLogKindUninstallKey &&
                  static_cast<std::int32_t>(ItemKind::ClassesRootEntries) == kLogKindClassesRoot &&
                  static_cast<std::int32_t>(ItemKind::ClassesRootEntries) == kLastLogKind,
              "the log's kinds are the record's item kinds");

LogEntry LogEntryOf(const RecordItem& item) {
  LogEntry entry;
  entry.kind = static_cast<std::int32_t>(item.kind);
  entry.entryKind = item.entryKind;
  entry.committed = item.committed;
  entry.path = item.path;
  return entry;
}

std::unique_ptr<RecordItem> MakeRecordItem(LogEntry&& entry) {
  auto item = std::make_unique<RecordItem>();
  item->kind = static_cast<ItemKind>(entry.kind);
  item->entryKind = entry.entryKind;
  item->committed = entry.committed;
  item->path = std::move(entry.path);
  return item;
}

std::wstring FormatLogEntry(std::size_t index, const RecordItem& item) {
  return FormatLogEntry(index, LogEntryOf(item));
}

namespace {
// What makes two folder or file items the same for the merge: the
// normalised absolute path, letters compared without case. Spellings that
// differ only so are one item, as same_path has it, without asking the file
// system about every pair.
std::wstring identity_key(const std::wstring& path) {
  std::wstring key = make_absolute(fs::path(path)).native();
  while (key.size() > 3 && key.back() == L'\\') key.pop_back();
  if (!key.empty()) ::CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
  return key;
}
}  // namespace

void CInstallRecord::MergeEarlierItems() noexcept {
  try {
    // Identities present in `items`, kept up to date as earlier items join
    // it at the head: a new item displaces an earlier one of the same
    // identity, and of earlier items that match one another the last one
    // in the earlier log survives.
    std::unordered_set<std::wstring> folders, files;
    bool kinds[kLastLogKind + 1] = {};
    auto note = [&](const RecordItem& item) {
      if (item.kind == ItemKind::Folder)
        folders.insert(identity_key(item.path));
      else if (item.kind == ItemKind::File)
        files.insert(identity_key(item.path));
      else
        kinds[static_cast<int>(item.kind)] = true;
    };
    // A shortcut, key or class entry of this run displaces the earlier one
    // only when it was made. One that failed names nothing on the machine,
    // while the earlier one of its kind still stands (a shortcut is put back
    // when its successor fails): the log keeps one entry per kind, so the
    // failed one gives way to it.
    std::vector<RecordItem*> failed;
    for (RecordItem* item = items.head(); item; item = item->next) {
      if (item->committed || item->kind == ItemKind::Folder || item->kind == ItemKind::File)
        note(*item);
      else
        failed.push_back(item);
    }
    bool earlierKinds[kLastLogKind + 1] = {};
    while (std::unique_ptr<RecordItem> earlier = earlierItems.pop_back()) {
      bool duplicate;
      if (earlier->kind == ItemKind::Folder)
        duplicate = folders.count(identity_key(earlier->path)) != 0;
      else if (earlier->kind == ItemKind::File)
        duplicate = files.count(identity_key(earlier->path)) != 0;
      else
        duplicate = kinds[static_cast<int>(earlier->kind)];
      if (duplicate) continue;
      note(*earlier);
      earlierKinds[static_cast<int>(earlier->kind)] = true;
      items.push_front(std::move(earlier));
    }
    for (RecordItem* item : failed) {
      if (!earlierKinds[static_cast<int>(item->kind)] || IsOpen(item)) continue;
      std::unique_ptr<RecordItem> dropped = items.unlink(item);
      delete_file(dropped->backupPath);
    }
  } catch (...) {
    // Out of memory: the earlier items that were not merged are dropped.
    earlierItems.clear();
  }
}

void CInstallRecord::DeleteBackups() noexcept {
  for (RecordItem* item = items.head(); item; item = item->next) {
    if (item->backupPath.empty()) continue;
    delete_file(item->backupPath);
    item->backupPath.clear();
  }
}

bool CInstallRecord::WriteLog(const std::wstring& logPath, const std::wstring& installFolder,
                              const std::wstring& menuFolder) noexcept {
  MergeEarlierItems();
  // No path (the run found no place for the log): nothing is written, but
  // the run is over all the same and its backups go below.
  const bool ok = !logPath.empty() && WriteItems(logPath, installFolder, menuFolder);
  // A finished run keeps no backups, whether or not the log could be written.
  DeleteBackups();
  return ok;
}

bool CInstallRecord::WriteItems(const std::wstring& logPath, const std::wstring& installFolder,
                                const std::wstring& menuFolder) noexcept {
  try {
    LogHeader header;
    header.productLabel = GetProductLabel(false);
    header.earlierVersionText = earlierVersionText;
    header.installFolder = installFolder;
    header.shortcutFolder = menuFolder;
    RecordItem* next = items.head();
    return WriteUninstallLog(logPath, header, [&](LogEntry& entry) {
      if (!next) return false;
      RecordItem* item = next;
      next = next->next;
      // The registry items keep the fixed texts they are written with.
      if (item->kind == ItemKind::UninstallKey)
        item->path = UninstallKeyLogText();
      else if (item->kind == ItemKind::ClassesRootEntries)
        item->path = kClassesRootLogText;
      entry = LogEntryOf(*item);
      return true;
    });
  } catch (...) {
    return false;
  }
}
