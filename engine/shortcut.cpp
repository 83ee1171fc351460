/*
 * Makes the product's shortcut files through the shell's link object and enters each one in the
 * install record. create_product_shortcuts picks the shortcuts the settings ask for,
 * place_shortcut begins a record item for each, has create_shortcut build the link, and commits
 * the item with the link's path or as failed. Every path is built in a MAX_PATH buffer, and one
 * that would not fit fails the shortcut.
 */
#include "engine/shortcut.hpp"
#include "support/com.hpp"
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

namespace {

// The path in a MAX_PATH buffer; false when it does not fit.
bool to_buffer(const std::wstring& path, wchar_t (&buffer)[MAX_PATH]) {
  // Room is left for the terminating zero, so at most MAX_PATH - 1 characters fit.
  if (path.size() >= MAX_PATH) return false;
  path.copy(buffer, path.size());
  buffer[path.size()] = L'\0';
  return true;
}

}  // namespace

bool create_shortcut(const std::wstring& target, const std::wstring& folder, const wchar_t* name,
                     std::wstring& shortcut_path) {
  wchar_t working[MAX_PATH] = {};
  // The working folder is the target's own folder: "C:\App\Tavimora.exe" gives "C:\App"; a target
  // with no folder part fails here.
  if (!to_buffer(target, working) || !::PathRemoveFileSpecW(working)) return false;

  std::wstring link_name;
  if (name) {
    link_name = name;
  } else {
    wchar_t file_name[MAX_PATH] = {};
    // Without a given name the link takes the target's file name less its extension:
    // "Tavimora.exe" gives "Tavimora".
    if (!to_buffer(::PathFindFileNameW(target.c_str()), file_name)) return false;
    ::PathRemoveExtensionW(file_name);
    link_name = file_name;
  }

  wchar_t link[MAX_PATH] = {};
  if (!to_buffer(folder, link) || !::PathAppendW(link, link_name.c_str())) return false;
  // The ".lnk" is added after the MAX_PATH check, so the saved path may run up to four characters
  // longer than the buffer.
  const std::wstring link_path = std::wstring(link) + L".lnk";

  qv::com_scope com;
  if (!com.ok()) return false;
  HRESULT hr = E_FAIL;
  {
    qv::com_ptr<IShellLinkW> shell_link;
    hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shell_link.put_void());
    if (SUCCEEDED(hr)) {
      // What the link holds is checked by whether it can be saved.
      shell_link->SetPath(target.c_str());
      shell_link->SetWorkingDirectory(working);
      qv::com_ptr<IPersistFile> file;
      hr = shell_link->QueryInterface(IID_IPersistFile, file.put_void());
      if (SUCCEEDED(hr)) hr = file->Save(link_path.c_str(), TRUE);
    }
  }  // both interfaces are released before COM goes
  if (FAILED(hr)) return false;
  shortcut_path = link_path;
  return true;
}

std::wstring desktop_folder(HWND owner) {
  wchar_t path[MAX_PATH] = {};
  // The all-users desktop comes first, then the user's own; empty when neither is known, which
  // place_shortcut records as a failed item.
  if (::SHGetSpecialFolderPathW(owner, path, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE)) return path;
  if (::SHGetSpecialFolderPathW(owner, path, CSIDL_DESKTOPDIRECTORY, FALSE)) return path;
  return {};
}

namespace {

bool place_shortcut(CInstallRecord& record, ItemKind kind, const std::wstring& folder, const std::wstring& target,
                    const std::wstring& name) {
  PendingItem item = record.BeginShortcut(kind, folder);
  // The earlier shortcut could not be moved aside: it stays as it is, and
  // the item closes as failed.
  if (item.error() != ERROR_SUCCESS) return false;
  std::wstring shortcut_path;
  // Without a desktop folder there is nowhere to put the shortcut.
  const bool made = !folder.empty() && create_shortcut(target, folder, name.c_str(), shortcut_path);
  // The path is recorded only for a link that was saved.
  item.commit(made, made ? shortcut_path.c_str() : nullptr);
  return made;
}

}  // namespace

bool create_product_shortcuts(install_settings& settings, const shortcut_names& names,
                              const std::wstring& program_path, const std::wstring& uninstaller_path, HWND owner) {
  // Every asked-for shortcut is tried even after one fails; with none asked for, the result stays
  // true.
  bool all_made = true;
  if (settings.m_bMenuShortcut) {
    all_made &= place_shortcut(settings.m_record, ItemKind::ProgramShortcut, settings.m_strMenuFolder, program_path,
                               names.program);
    all_made &= place_shortcut(settings.m_record, ItemKind::UninstallShortcut, settings.m_strMenuFolder,
                               uninstaller_path, names.uninstaller);
  }
  if (settings.m_bDesktopShortcut)
    all_made &= place_shortcut(settings.m_record, ItemKind::DesktopShortcut, desktop_folder(owner), program_path,
                               names.program);
  return all_made;
}
