/*
 * Wraps the shell's folder browser so the user can pick a target folder that carries a product
 * sub-folder, with the path rules kept in free functions that the picker calls. Browse resets the
 * per-run state, builds the starting display path with InitialPickerPath, CleanSubFolder and
 * ComposeDisplayPath, and runs the modal browser with `this` as callback data. BrowseCallback
 * sends the browser's messages to OnInitialized, which selects the nearest existing ancestor and
 * subclasses the browser so OnBrowserOk sees OK, to OnSelectionChanged and to OnValidateFailed. A
 * folder accepted by OnBrowserOk or OnValidateFailed is stored in m_strPath and flagged with
 * kTypedAccepted, and Browse then returns it in place of the item the browser hands back.
 * RootParent is cached per root until SetRoot clears it.
 */
#include "wizard/folder_picker.hpp"
#include "app/language.hpp"
#include "framework/exception_barrier.hpp"
#include "support/errors.hpp"
#include "support/known_folders.hpp"
#include <commctrl.h>
#include <shlwapi.h>
#include <cwctype>
#include <vector>

namespace {

// Splits on both separators and drops empty parts, so "D:\\Apps\\" gives {"D:", "Apps"} and a
// doubled separator is not a component of its own.
std::vector<std::wstring> components(const std::wstring& path) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (wchar_t c : path) {
    if (c == L'\\' || c == L'/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Ordinal comparison that ignores case and no locale rules, so "TAVIMORA 2" equals "Tavimora 2".
bool same_text(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Whether the last components of `path` are `sub[0..count)`.
bool ends_with(const std::vector<std::wstring>& path, const std::vector<std::wstring>& sub, std::size_t count) {
  // A count of zero is a mismatch, and so is a sub-folder longer than the path.
  if (count == 0 || count > path.size()) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (!same_text(path[path.size() - count + i], sub[i])) return false;
  return true;
}

// Rejects any character that PathGetCharTypeW marks as invalid or wildcard, such as '*' or '?'.
bool valid_path_chars(const std::wstring& text) {
  for (wchar_t c : text)
    if (::PathGetCharTypeW(c) & (GCT_INVALID | GCT_WILD)) return false;
  return true;
}

// Adds a backslash only when the base lacks one, so "D:\\" plus "x" gives "D:\\x". An empty base
// yields the added part alone.
std::wstring path_append(std::wstring base, const std::wstring& more) {
  if (more.empty()) return base;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  return base + more;
}

// Uses two calls: the first returns the size including the terminator, the second the length
// without it. A second result that no longer fits means the directory changed between the calls.
std::wstring current_directory(DWORD& error) {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) {
    error = ::GetLastError();
    return {};
  }
  std::vector<wchar_t> buf(n + 1);
  n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  if (n == 0 || n >= buf.size()) {
    error = n == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE;
    return {};
  }
  error = 0;
  return std::wstring(buf.data(), n);
}

// Empty for a null item or for an item with no file-system path, which callers treat as having no
// folder.
std::wstring path_of(PCIDLIST_ABSOLUTE item) {
  wchar_t path[MAX_PATH] = {};
  if (!item || !::SHGetPathFromIDListW(item, path)) return {};
  return path;
}

struct edit_search {
  HWND found = nullptr;
};

// Stops at the first child whose class is "Edit", compared without case.
BOOL CALLBACK find_edit(HWND child, LPARAM lp) {
  wchar_t cls[16] = {};
  ::GetClassNameW(child, cls, 16);
  if (::lstrcmpiW(cls, L"Edit") == 0) {
    reinterpret_cast<edit_search*>(lp)->found = child;
    return FALSE;
  }
  return TRUE;
}

// Takes the first root owner among the thread's windows that has both caption style bits.
BOOL CALLBACK first_captioned(HWND window, LPARAM lp) {
  HWND root = ::GetAncestor(window, GA_ROOTOWNER);
  if (root && (::GetWindowLongW(root, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) {
    *reinterpret_cast<HWND*>(lp) = root;
    return FALSE;
  }
  return TRUE;
}


}  // namespace

// Worked example: path "D:\\Apps\\Quorvane Systems" with sub "Quorvane Systems\\Tavimora 2". The
// whole sub is not a suffix, k=1 matches "Quorvane Systems", so only "Tavimora 2" is appended.
std::wstring ComposeDisplayPath(const std::wstring& path, const std::wstring& subFolder,
                                const std::wstring& rootParent) {
  std::wstring result = path;
  const std::vector<std::wstring> sub = components(subFolder);
  if (!sub.empty()) {
    const std::vector<std::wstring> have = components(path);
    if (!ends_with(have, sub, sub.size())) {
      // The longest leading part of the sub-folder that the path already ends with.
      std::size_t matched = 0;
      // Skipped when the sub-folder has one component. The loop stops at 1, so the unsigned k
      // never wraps.
      for (std::size_t k = sub.size() - 1; k >= 1; --k) {
        if (ends_with(have, sub, k)) {
          matched = k;
          break;
        }
      }
      // Appends one component at a time, so a trailing backslash on the path is not doubled. A
      // full match returns the path unchanged, with its own case and trailing separator.
      for (std::size_t i = matched; i < sub.size(); ++i) result = path_append(result, sub[i]);
    }
  }
  // Both APIs work in MAX_PATH buffers. A folder with no common prefix with the root parent, such
  // as one on another drive, makes PathRelativePathToW fail and stays absolute.
  if (!rootParent.empty() && rootParent.size() < MAX_PATH && result.size() < MAX_PATH) {
    wchar_t relative[MAX_PATH] = {};
    wchar_t canonical[MAX_PATH] = {};
    if (::PathRelativePathToW(relative, rootParent.c_str(), FILE_ATTRIBUTE_DIRECTORY, result.c_str(),
                              FILE_ATTRIBUTE_DIRECTORY) &&
        ::PathCanonicalizeW(canonical, relative))
      result = canonical;
  }
  return result;
}

// A relative or empty start is replaced by the fallback. A bare "C:" gets a backslash so that it
// names the drive's root.
std::wstring InitialPickerPath(const std::wstring& initial, const std::wstring& fallback) {
  std::wstring path = initial;
  if (!path.empty() && ::PathIsRelativeW(path.c_str())) path.clear();
  if (path.empty()) path = fallback;
  if (!path.empty() && path.back() == L':') path += L'\\';
  return path;
}

// Any invalid or wildcard character yields no sub-folder at all, which leaves the browser without
// its edit box. Trailing dots are stripped, so "Tavimora 2..." becomes "Tavimora 2".
std::wstring CleanSubFolder(const std::wstring& subFolder) {
  if (!valid_path_chars(subFolder)) return {};
  std::wstring sub = subFolder;
  while (!sub.empty() && sub.back() == L'.') sub.pop_back();
  return sub;
}

// Example with base "C:\\...\\Start Menu": "\\Menus" gives "C:\\Menus", "c:Programs" gives the
// base plus "\\Programs", and "D:Programs" is returned unchanged.
std::wstring AnchorTypedPath(const std::wstring& text, const std::wstring& base) {
  const bool has_drive = text.size() >= 2 && text[1] == L':';
  const bool rooted = has_drive ? text.size() >= 3 && (text[2] == L'\\' || text[2] == L'/')
                                : !text.empty() && (text[0] == L'\\' || text[0] == L'/');
  const bool base_has_drive = base.size() >= 2 && base[1] == L':';
  if (has_drive && rooted) return text;  // C:\...
  if (has_drive) {
    // C:folder: relative to the base only when the base is on that drive;
    // otherwise it is left to that drive's own current folder.
    if (!base_has_drive || ::towupper(base[0]) != ::towupper(text[0])) return text;
    return path_append(base, text.substr(2));
  }
  if (rooted) {
    // A leading double separator is a UNC path and is kept whole.
    if (text.size() >= 2 && (text[1] == L'\\' || text[1] == L'/')) return text;  // \\server\share
    return base_has_drive ? base.substr(0, 2) + text : text;                    // \folder on the base's drive
  }
  return path_append(base, text);
}

// Returns 0 and sets `out` only on success, so on an error `out` keeps what the caller had.
DWORD ValidateTypedFolder(const std::wstring& typed, const std::wstring& rootParent, std::wstring& out) {
  // The length is checked before trimming, so surrounding spaces count towards the limit.
  if (typed.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  std::wstring text = typed;
  const std::size_t first = text.find_first_not_of(L' ');
  text = first == std::wstring::npos ? std::wstring() : text.substr(first, text.find_last_not_of(L' ') - first + 1);
  // Removing one trailing backslash turns "C:\\" into "C:", which the next step restores to
  // "C:\\".
  if (!text.empty() && text.back() == L'\\') text.pop_back();
  if (text.size() == 2 && text[1] == L':') text += L'\\';
  DWORD error = 0;
  // Blank text means the current directory.
  if (text.empty()) {
    text = current_directory(error);
    if (error) return error;
    if (text.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  }

  // With a root, a relative text names a folder below the root's parent:
  // it is made absolute against that folder here rather than by making it
  // the process's current directory, which other threads and later relative
  // names share.
  if (!rootParent.empty()) text = AnchorTypedPath(text, rootParent);
  wchar_t qualified[MAX_PATH] = {};
  // Qualifying resolves ".." as well, e.g. "D:\\Apps\\..\\Tavimora 2" becomes "D:\\Tavimora 2".
  const BOOL ok = ::PathSearchAndQualifyW(text.c_str(), qualified, MAX_PATH);
  if (!ok) return ERROR_BAD_PATHNAME;
  const std::wstring result = qualified;
  // The whole root parent must prefix the result, so "..\\..\\Elsewhere" or "D:\\Menus" under a
  // Start menu root fails.
  if (!rootParent.empty() &&
      ::PathCommonPrefixW(result.c_str(), rootParent.c_str(), nullptr) != static_cast<int>(rootParent.size()))
    return ERROR_BAD_PATHNAME;
  if (!valid_path_chars(result)) return ERROR_BAD_PATHNAME;
  out = result;
  return 0;
}

DWORD ConfirmedFolder(const std::wstring& editText, const std::wstring& selected, const std::wstring& subFolder,
                      const std::wstring& rootParent, std::wstring& out) {
  // Cleared first, so a blank edit box with no selected path leaves `out` empty with result 0.
  out.clear();
  // Text made only of spaces counts as blank.
  if (editText.find_first_not_of(L' ') != std::wstring::npos) return ValidateTypedFolder(editText, rootParent, out);
  // The blank case stays absolute because no root parent is passed.
  if (!selected.empty()) out = ComposeDisplayPath(selected, subFolder, std::wstring());
  return 0;
}

// Ends with the owner's last active popup, so the browser is modal over any dialog already open.
HWND PickerOwnerWindow() {
  HWND owner = ::GetActiveWindow();
  if (owner) owner = ::GetAncestor(owner, GA_ROOTOWNER);
  if (!owner) ::EnumThreadWindows(::GetCurrentThreadId(), first_captioned, reinterpret_cast<LPARAM>(&owner));
  if (owner) owner = ::GetLastActivePopup(owner);
  return owner;
}

CFolderPicker::CFolderPicker(std::wstring title) : m_strTitle(std::move(title)) {}

CFolderPicker::~CFolderPicker() = default;

bool CFolderPicker::SetRoot(int csidl) {
  // Invalidates the cached root parent for the new root.
  m_bRootParentKnown = false;
  if (FAILED(::SHGetSpecialFolderLocation(nullptr, csidl, m_pidlRoot.put()))) {
    // A failed root is cleared, so Browse falls back to the documents folder and no root parent.
    m_pidlRoot.reset();
    return false;
  }
  return true;
}

std::wstring CFolderPicker::RootPath() const { return path_of(m_pidlRoot.get()); }

// Computed once per root by dropping the root path's last component.
const std::wstring& CFolderPicker::RootParent() {
  if (!m_bRootParentKnown) {
    std::wstring root = RootPath();
    if (!root.empty()) {
      wchar_t parent[MAX_PATH] = {};
      // Copies at most MAX_PATH - 1 characters into the zeroed buffer, so it stays terminated.
      root.copy(parent, MAX_PATH - 1);
      ::PathRemoveFileSpecW(parent);
      m_strRootParent = parent;
    }
    m_bRootParentKnown = true;
  }
  return m_strRootParent;
}

// The reading direction follows the owner's layout when there is an owner, and otherwise the
// language state.
void CFolderPicker::ShowError(DWORD code) const {
  bool rtl;
  if (m_hOwner)
    rtl = (::GetWindowLongW(m_hOwner, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  else
    rtl = qv::get_language_state().right_to_left;
  ::MessageBoxW(m_hOwner, qv::system_message(code).c_str(), L"", MB_OK | MB_ICONEXCLAMATION | (rtl ? MB_RTLREADING : 0));
}

bool CFolderPicker::Browse(const std::wstring& initialFolder, const std::wstring& subFolder) {
  m_hOwner = PickerOwnerWindow();
  // COM is set up on the first Browse and kept for later calls. A failure is reported with its
  // HRESULT as the message code.
  if (!m_com) {
    m_com.emplace();
    if (!m_com->ok()) {
      const HRESULT hr = m_com->result();
      m_com.reset();
      ShowError(static_cast<DWORD>(hr));
      return false;
    }
  }
  // Clears the flags of any previous run, so an earlier accepted folder cannot answer this one.
  m_nFlags &= ~(kBrowserInitialised | kTypedAccepted);
  m_hEdit = nullptr;
  m_strSelectedAtStart.clear();
  m_strSelected.clear();

  std::wstring fallback;
  if (m_pidlRoot) {
    fallback = RootPath();
  } else {
    try {
      fallback = qv::documents_folder();
    } catch (const std::exception&) {
      fallback.clear();
    }
  }
  m_strPath = InitialPickerPath(initialFolder, fallback);
  m_strSubFolder = CleanSubFolder(subFolder);
  m_strPath = ComposeDisplayPath(m_strPath, m_strSubFolder, m_pidlRoot ? RootParent() : std::wstring());

  BROWSEINFOW info{};
  info.hwndOwner = m_hOwner;
  info.pidlRoot = m_pidlRoot.get();
  info.lpszTitle = m_strTitle.empty() ? nullptr : m_strTitle.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS | BIF_NEWDIALOGSTYLE;
  // The edit box and validation exist only with a sub-folder, and OnInitialized looks for the edit
  // box only in that case.
  if (!m_strSubFolder.empty()) info.ulFlags |= BIF_EDITBOX | BIF_VALIDATE;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(this);
  const qv::unique_item_id_list chosen(::SHBrowseForFolderW(&info));
  // The edit box is gone along with the dialog.
  m_hEdit = nullptr;
  // A folder that OK or validation accepted is the answer, whatever item
  // the browser hands back with it.
  if (m_nFlags & kTypedAccepted) return true;
  if (!chosen.get()) return false;
  m_strPath = path_of(chosen.get());
  // Not every browser hands back what its edit box showed: the selection
  // it returns still gets the product sub-folder.
  if (!m_strPath.empty()) m_strPath = ComposeDisplayPath(m_strPath, m_strSubFolder, std::wstring());
  return !m_strPath.empty();
}

int CALLBACK CFolderPicker::BrowseCallback(HWND hwnd, UINT msg, LPARAM lp, LPARAM data) {
  // Nothing may unwind into the shell's dialog code.
  return AfxCallGuarded([&] { return reinterpret_cast<CFolderPicker*>(data)->OnBrowseMessage(hwnd, msg, lp); }, 0);
}

// Selection reports are ignored until OnInitialized has set kBrowserInitialised. A nonzero result
// from OnValidateFailed keeps the browser open.
int CFolderPicker::OnBrowseMessage(HWND hwnd, UINT msg, LPARAM lp) {
  switch (msg) {
    case BFFM_INITIALIZED: OnInitialized(hwnd); return 0;
    case BFFM_SELCHANGED:
      if (m_nFlags & kBrowserInitialised) OnSelectionChanged(hwnd, reinterpret_cast<PCIDLIST_ABSOLUTE>(lp));
      return 0;
    case BFFM_VALIDATEFAILEDW: return OnValidateFailed(hwnd, reinterpret_cast<const wchar_t*>(lp));
    default: return 0;
  }
}

// The owner is swapped for the box alone and restored afterwards.
void CFolderPicker::ShowBrowserError(HWND browser, DWORD code) {
  HWND saved = m_hOwner;
  m_hOwner = browser;  // the box belongs to the browser, which stays open
  ShowError(code);
  m_hOwner = saved;
}

// Selecting all the text lets typing replace the shown path.
void CFolderPicker::ShowInEdit() {
  if (!m_hEdit) return;
  ::SetWindowTextW(m_hEdit, m_strPath.c_str());
  ::SendMessageW(m_hEdit, EM_SETSEL, 0, -1);
}

LRESULT CALLBACK CFolderPicker::BrowserProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data) {
  // Removes the subclass as the browser window is destroyed.
  if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, BrowserProc, id);
  // A refused OK is swallowed by returning 0, so the browser stays open. Otherwise the default
  // processing closes it.
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK &&
      !AfxCallGuarded([&] { return reinterpret_cast<CFolderPicker*>(data)->OnBrowserOk(hwnd); }, false))
    return 0;
  return ::DefSubclassProc(hwnd, msg, wp, lp);
}

bool CFolderPicker::OnBrowserOk(HWND hwnd) {
  // Without an edit box the browser's own OK handling decides.
  if (!m_hEdit || !::IsWindow(m_hEdit)) return true;
  // OK confirms what the edit box shows, whether or not the browser itself
  // validates it (some only return their tree's selection, which is the
  // nearest existing ancestor until the user picks another folder).
  const int length = ::GetWindowTextLengthW(m_hEdit);
  std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1);
  ::GetWindowTextW(m_hEdit, text.data(), length + 1);
  std::wstring folder;
  const DWORD error = ConfirmedFolder(text.data(), m_strSelected, m_strSubFolder,
                                      m_pidlRoot ? RootParent() : std::wstring(), folder);
  if (error) {
    ShowBrowserError(hwnd, error);
    return false;
  }
  // An empty result accepts nothing, and Browse then uses the item the browser returns.
  if (!folder.empty()) {
    m_strPath = folder;
    m_nFlags |= kTypedAccepted;
  }
  return true;
}

void CFolderPicker::OnInitialized(HWND hwnd) {
  // Set before the selection is sent, so a selection report sent at once is handled and recognised
  // as the initial one.
  m_nFlags |= kBrowserInitialised;
  std::wstring absolute = m_strPath;
  // With a root the display path is relative, so it is made absolute against the root parent
  // first.
  if (m_pidlRoot) absolute = path_append(RootParent(), m_strPath);
  // The nearest folder that exists: the target folder usually does not yet.
  bool reached = false;
  if (absolute.size() < MAX_PATH) {
    wchar_t walk[MAX_PATH] = {};
    absolute.copy(walk, MAX_PATH - 1);
    for (;;) {
      if (walk[0] && ::PathIsDirectoryW(walk)) {
        reached = true;
        break;
      }
      // Stops when no component can be removed any more. For example "C:\\Program Files\\Quorvane
      // Systems\\Tavimora 2" ends at "C:\\Program Files".
      if (!walk[0] || !::PathRemoveFileSpecW(walk)) break;
    }
    if (reached) {
      // Selecting the ancestor may report the selection at once; the edit
      // box is to show the whole target folder all the same.
      const std::wstring target = m_strPath;
      m_strSelectedAtStart = walk;
      m_strSelected = walk;
      ::SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(walk));
      ::SendMessageW(hwnd, BFFM_SETEXPANDED, TRUE, reinterpret_cast<LPARAM>(walk));
      // Restores the target in case the selection report overwrote it during the sends.
      m_strPath = target;
    }
  }
  if (!m_strSubFolder.empty()) {
    edit_search search;
    ::EnumChildWindows(hwnd, find_edit, reinterpret_cast<LPARAM>(&search));
    m_hEdit = search.found;
    // Subclasses the browser so OnBrowserOk runs on OK.
    if (m_hEdit) ::SetWindowSubclass(hwnd, BrowserProc, 0, reinterpret_cast<DWORD_PTR>(this));
  }
  // Shown after the selection so that it overwrites whatever the selection report put in the edit
  // box.
  if (reached) ShowInEdit();
}

void CFolderPicker::OnSelectionChanged(HWND hwnd, PCIDLIST_ABSOLUTE item) {
  const std::wstring selected = path_of(item);
  const bool has_path = !selected.empty();
  // The report of the ancestor selected at initialisation (which may come
  // after it) leaves the target folder in the edit box.
  const bool initial = has_path && !m_strSelectedAtStart.empty() && same_text(selected, m_strSelectedAtStart);
  // Cleared on the first report, so only one matching report is skipped.
  m_strSelectedAtStart.clear();
  m_strSelected = selected;
  if (initial) {
    // Without an edit box, OK is enabled for the initial ancestor.
    if (m_strSubFolder.empty()) ::SendMessageW(hwnd, BFFM_ENABLEOK, 0, 1);
    return;
  }
  // A selection with no path empties both the path and the edit box.
  m_strPath = selected;
  if (has_path) m_strPath = ComposeDisplayPath(m_strPath, m_strSubFolder, m_pidlRoot ? RootParent() : std::wstring());
  ShowInEdit();
  // Without an edit box, OK is enabled only when the selection has a file-system path.
  if (m_strSubFolder.empty()) ::SendMessageW(hwnd, BFFM_ENABLEOK, 0, has_path ? 1 : 0);
}

int CFolderPicker::OnValidateFailed(HWND hwnd, const wchar_t* typed) {
  std::wstring folder;
  // A null text is treated as blank, which means the current directory.
  const DWORD error = ValidateTypedFolder(typed ? typed : L"", m_pidlRoot ? RootParent() : std::wstring(), folder);
  if (error == 0) {
    m_strPath = folder;
    m_nFlags |= kTypedAccepted;
    return 0;  // close the browser as if OK had found the folder
  }
  ShowBrowserError(hwnd, error);
  return 1;
}
