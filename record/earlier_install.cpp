#include "record/earlier_install.hpp"
#include "support/product_identity.hpp"
#include "record/path_utils.hpp"
#include "support/handle.hpp"
#include "support/registry.hpp"
#include <shlwapi.h>

// ---- discovery ----------------------------------------------------------------

std::wstring ReadProductPath(unsigned product_id) {
  try {
    qv::reg_key key = qv::open_key(HKEY_LOCAL_MACHINE, kMakerRegistryKey);
    if (!key) return {};
    std::wstring value;
    if (!qv::read_string(key, GetProductName(product_id) + L" Path", value)) return {};
    return path_exists(value) ? value : std::wstring();
  } catch (...) {
    return {};
  }
}

std::wstring GetProductPath() {
  static const std::wstring path = ReadProductPath(kProductId);
  return path;
}

std::wstring UninstallerOfCommand(const std::wstring& command) {
  std::wstring path = command;
  if (!path.empty() && path.front() == L'"') {
    const std::wstring::size_type close = path.find(L'"', 1);
    if (close == std::wstring::npos) return {};
    path = path.substr(1, close - 1);
  }
  // Only a full path names a place: a relative one would be looked up in
  // whatever folder this program happens to run in.
  const bool drive = path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                     path[1] == L':' && path[2] == L'\\';
  const bool share = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
  return drive || share ? path : std::wstring();
}

std::wstring FindEarlierLog(const std::wstring& productPath) {
  {
    qv::reg_key key = qv::open_key(HKEY_LOCAL_MACHINE, ProductUninstallKey(kProductId));
    std::wstring command;
    if (key && qv::read_string(key, L"UninstallString", command)) {
      const std::wstring uninstaller = UninstallerOfCommand(command);
      if (!uninstaller.empty()) {
        fs::path candidate = fs::path(uninstaller).parent_path() / kUninstallLogName;
        if (path_exists(candidate)) return candidate.native();
      }
    }
  }
  // Without a product path there is no product folder to look in (and
  // the working folder is not one).
  if (!productPath.empty()) {
    fs::path candidate = fs::path(productPath).parent_path() / kUninstallLogName;
    if (path_exists(candidate)) return candidate.native();
  }
  return {};
}

std::wstring FindEarlierLog() { return FindEarlierLog(GetProductPath()); }

// ---- ReadLog ------------------------------------------------------------------

namespace {

// The earlier product text becomes the update note of the new log's
// product line: it is kept only as plain text whose line the log's reader
// reads back (a control character or a line too long would make the new
// log unreadable, and with it the product's removal).
bool usable_update_note(const std::wstring& text) {
  for (wchar_t c : text)
    if (c < L' ' || c == 0x7F) return false;
  LogHeader header;
  header.productLabel = GetProductLabel(false);
  header.earlierVersionText = text;
  return LogLineFits(FormatLogHeader(header)[static_cast<std::size_t>(HeaderField::Product)]);
}

// A folder named in the header, when it still exists.
std::wstring existing_folder(const std::wstring& text) {
  // The shell's path functions work on MAX_PATH buffers.
  if (text.empty() || text.size() >= MAX_PATH) return {};
  return ::PathIsDirectoryW(text.c_str()) ? text : std::wstring();
}

}  // namespace

void CInstallRecord::ReadLog(const wchar_t* logPath) noexcept {
  earlierInstallFolder.clear();
  earlierShortcutFolder.clear();
  const auto on_header = [this](HeaderField field, const std::wstring& value) {
    if (field == HeaderField::Product)
      earlierVersionText = usable_update_note(value) ? value : std::wstring();
    else if (field == HeaderField::InstallFolder)
      earlierInstallFolder = existing_folder(value);
    else if (field == HeaderField::ShortcutFolder)
      earlierShortcutFolder = existing_folder(value);
  };
  std::size_t kept = 0;  // earlier entries kept so far
  const auto on_entry = [this, &kept](LogEntry&& entry) {
    // An entry naming a path where this product puts nothing is skipped:
    // it is neither acted on nor carried into the new log. The entries
    // after it are still read, as a stop would drop them from the new log
    // together with the product's own files.
    // A Start-menu shortcut in a folder of the user's choice waits for the
    // end of the log, which tells which folder the earlier installation used;
    // so does every folder, which may be one on the way to that folder.
    // Nor is an entry the writer never makes (a code it never writes, a
    // made shortcut without its file), or one whose line in the new log
    // would be too long for the log's reader: a log without byte-order
    // mark holds lines of up to twice as many characters as a UTF-16 one.
    // The new log writes the earlier entries first, so this one's index
    // there is at most the number kept before it.
    if (!IsWrittenEntry(entry) || !LogLineFits(FormatLogEntry(kept, entry))) return;
    const ItemKind kind = static_cast<ItemKind>(entry.kind);
    if (kind != ItemKind::Folder && !IsProductPath(productPlaces, kind, entry.path) &&
        !IsMenuShortcutOfChoice(productPlaces, kind, entry.path))
      return;
    earlierItems.push_back(MakeRecordItem(std::move(entry)));
    ++kept;
  };
  switch (ReadUninstallLog(logPath, on_header, on_entry)) {
    case LogReadOutcome::NotOpened:
      return;
    case LogReadOutcome::TooLarge:
      // Nothing of such a log is believed, not even its header.
      earlierItems.clear();
      earlierInstallFolder.clear();
      earlierShortcutFolder.clear();
      earlierVersionText.clear();
      return;
    case LogReadOutcome::Read:
      break;
  }
  KeepOwnMenuShortcuts();
}

void CInstallRecord::KeepOwnMenuShortcuts() noexcept {
  try {
    const std::wstring menu = EarlierMenuFolder(earlierItems, productPlaces);
    if (!menu.empty()) productPlaces.menuFolders.push_back(menu);
  } catch (...) {
  }
  // Of the Start-menu shortcuts and the folders kept for a folder of the
  // user's choice, only those of the earlier installation's own places remain.
  RecordList kept;
  while (std::unique_ptr<RecordItem> item = earlierItems.pop_back()) {
    const bool waited = item->kind == ItemKind::ProgramShortcut || item->kind == ItemKind::UninstallShortcut ||
                        item->kind == ItemKind::Folder;
    if (!waited || IsProductPath(productPlaces, item->kind, item->path)) kept.push_front(std::move(item));
  }
  while (std::unique_ptr<RecordItem> item = kept.pop_back()) earlierItems.push_front(std::move(item));
}
