/*
 * Implements the wizard's pages and the About box on top of the shared install_settings. Each page
 * loads its controls from the settings and saves them back in DoDataExchange, puts the current
 * language's messages on its controls in UpdateTexts, and stretches or moves its controls in
 * Layout by the size difference the frame hands it. The start page lists the languages with their
 * flags and passes a choice on to the frame. The installation page is what the run reports
 * through: while paced it holds log lines, status text and progress, and ShowDue puts them on the
 * controls at most about once a display frame. SetPaced(false) puts everything still held on the
 * controls.
 */
#include "wizard/pages.hpp"
#include "app/language.hpp"
#include "app/product.hpp"
#include "engine/install_decisions.hpp"
#include "resources/resource_ids.h"
#include "wizard/folder_picker.hpp"
#include "wizard/install_dlg.hpp"
#include "wizard/page_logic.hpp"
#include "support/handle.hpp"
#include "support/version_info.hpp"
#include <shlobj.h>
#include <shlwapi.h>
#include "framework/win_app.hpp"
#include <algorithm>
#include <vector>

namespace {

// Control ids that LayoutControls moves differently from all other controls.
constexpr int kStatus = IDC_STATUS;
constexpr int kBrowse = IDC_BROWSE;
// Frames a second of a display that does not tell its own.
constexpr int kDefaultDisplayRate = 60;
// While the run lasts the log changes at most once in this many times the
// time its last change took: showing it costs at most about a tenth of the run.
constexpr DWORD kLogCostShare = 10;

// The direct children of `parent` in the order GetWindow walks them; an empty vector when it has
// none.
std::vector<HWND> child_controls(HWND parent) {
  std::vector<HWND> found;
  for (HWND h = ::GetWindow(parent, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) found.push_back(h);
  return found;
}

// Width in pixels of `text` in the window's font.
int text_width(HWND window, const std::wstring& text) {
  // Without a device context the width is 0, so callers then measure nothing.
  HDC dc = ::GetDC(window);
  if (!dc) return 0;
  // The window's own font is selected so the measure matches what its controls draw.
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)));
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  return size.cx;
}

// The time of one frame of the display the window is on, in milliseconds:
// no window needs to change more often than the display shows it.
DWORD DisplayFrameMs(HWND window) {
  // Stays 0 when no device context is available, which then falls back to the default rate below.
  int rate = 0;
  if (HDC dc = ::GetDC(window)) {
    rate = ::GetDeviceCaps(dc, VREFRESH);
    ::ReleaseDC(window, dc);
  }
  // 0 and 1 stand for the hardware's default rate.
  if (rate <= 1) rate = kDefaultDisplayRate;
  // Rounded up so that a frame is never shorter than the display's: 60 Hz gives (1000 + 59) / 60 =
  // 17 ms, and 144 Hz gives 7 ms.
  return static_cast<DWORD>((1000 + rate - 1) / rate);
}

std::wstring special_folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  // Any failure gives an empty path, which callers test for.
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}


}  // namespace

// A control's id picks its move: the status line moves down and widens, Browse only moves right,
// and any other control widens and also grows by dy if its id is in `grow`.
void CWizardPage::LayoutControls(int dx, int dy, std::initializer_list<int> grow) {
  for (HWND control : child_controls(m_hWnd)) {
    const int id = ::GetDlgCtrlID(control);
    bool grows = false;
    for (int g : grow) grows = grows || g == id;
    if (id == kStatus)
      OffsetChildWindow(control, 0, dy, dx, 0);
    else if (id == kBrowse)
      OffsetChildWindow(control, dx, 0, 0, 0);
    else
      OffsetChildWindow(control, 0, 0, dx, grows ? dy : 0);
  }
}

// The default layout, in which no control grows taller.
void CWizardPage::Layout(int dx, int dy) { LayoutControls(dx, dy); }

// ---- start page ----

BOOL CDlgStart::OnInitDialog() {
  CDialog::OnInitDialog();
  FillLanguageList();
  return TRUE;
}

void CDlgStart::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, IDC_LANGUAGE_LIST, m_wndLanguages); }

void CDlgStart::FillLanguageList() {
  // Each image is 18 by 12 pixels; the flag icons below are loaded at 16 by 12.
  m_images.Create(18, 12, ILC_COLOR24, 8, 1);
  m_wndLanguages.SetImageList(m_images);
  // The language in use, so that its entry starts out selected.
  const int current = qv::get_language_state().index;
  int widest = 0;
  int selected = -1;
  for (int position = 0; position < kListedLanguageCount; ++position) {
    const int n = listed_language(position);
    // The icon is owned here only for one pass of the loop; a flag that fails to load leaves the
    // entry without an image (-1).
    const qv::unique_icon flag(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                             MAKEINTRESOURCEW(LanguageFlagIcon(n)), IMAGE_ICON, 16,
                                                             12, LR_DEFAULTCOLOR)));
    const int image = flag.get() ? m_images.Add(flag.get()) : -1;
    std::wstring name = qv::language_name(n);
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
    item.iItem = -1;
    // Points into `name`, which lives until InsertItem has returned.
    item.pszText = &name[0];
    item.iImage = image;
    item.iSelectedImage = image;
    // The language number rides along in the item data and is read back in OnLanguageSelected.
    item.lParam = n;
    const int at = m_wndLanguages.InsertItem(item);
    // If the current language is not listed, `selected` stays -1 and nothing is selected.
    if (n == current) selected = at;
    const int width = text_width(m_hWnd, name);
    if (width > widest) widest = width;
  }
  if (selected >= 0) m_wndLanguages.SetCurSel(selected);
  // The drop-down is made as wide as the widest name plus a fixed 30 pixels.
  m_wndLanguages.SetDroppedWidth(widest + 30);
}

BOOL CDlgStart::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  static const message_map_entry<CDlgStart> map[] = {
      OnCommandEntry<CDlgStart>(CBN_SELCHANGE, IDC_LANGUAGE_LIST, &CDlgStart::OnLanguageSelected),
  };
  // Only the language list's selection change is handled here; every other message goes to the
  // base page.
  if (DispatchMessageMap(this, map, msg, wp, lp, result)) return TRUE;
  return CWizardPage::OnWndMsg(msg, wp, lp, result);
}

void CDlgStart::OnLanguageSelected() {
  const int selected = m_wndLanguages.GetCurSel();
  // Ignored when nothing is selected or no frame was given through SetFrame.
  if (selected < 0 || !m_pFrame) return;
  OnLanguageChanged(static_cast<int>(m_wndLanguages.GetItemData(selected)), *m_pFrame);
}

void CDlgStart::UpdateTexts() {
  // Only these two states carry an earlier version number; every other state passes an empty
  // version.
  const bool has_version = m_settings.m_nEarlierState == EarlierState::OlderVersion ||
                           m_settings.m_nEarlierState == EarlierState::NewerVersion;
  const std::wstring version = has_version ? m_settings.m_strEarlierVersion : L"";
  const start_texts texts = StartPageTexts(m_settings.m_nEarlierState, version);
  SetDlgItemText(IDC_INFORMATION, texts.information);
  SetDlgItemText(kStatus, texts.status);
  SetDlgItemText(IDC_NOTICE, FormatMessageText(msg::kStartNotice, GetProductLabel(false)));
  SetDlgItemText(IDC_LANGUAGE_LABEL, LoadMessage(msg::kLanguageLabel));
}

void CDlgStart::Layout(int dx, int dy) {
  // The label keeps its place and size; everything else widens.
  OffsetChildWindow(GetDlgItem(IDC_LANGUAGE_LIST), 0, 0, dx, 0);
  OffsetChildWindow(GetDlgItem(IDC_NOTICE), 0, 0, dx, 0);
  OffsetChildWindow(GetDlgItem(IDC_INFORMATION), 0, 0, dx, dy);
  OffsetChildWindow(GetDlgItem(kStatus), 0, dy, dx, 0);
}

// ---- method page ----

void CDlgMode::DoDataExchange(CDataExchange* dx) {
  // Loading maps the flag to the radio index, for example advanced to 1, the second button of the
  // group starting at IDC_QUICK; saving maps it back.
  if (!dx->m_bSaveAndValidate) m_nMethod = m_settings.m_bAdvanced ? 1 : 0;
  DDX_Radio(dx, IDC_QUICK, m_nMethod);
  if (dx->m_bSaveAndValidate) m_settings.m_bAdvanced = m_nMethod == 1;
}

void CDlgMode::UpdateTexts() {
  SetDlgItemText(IDC_METHOD_GROUP, LoadMessage(msg::kMethodGroup));
  SetDlgItemText(IDC_QUICK, LoadMessage(msg::kQuickInstallation));
  SetDlgItemText(IDC_ADVANCED, LoadMessage(msg::kAdvancedInstallation));
  // The status line names the Next button by its label in the current language.
  SetDlgItemText(kStatus, FormatMessageText(msg::kClickToContinue, LoadMessage(msg::kNext)));
}

// ---- folder page ----

BOOL CDlgPath::OnInitDialog() {
  CDialog::OnInitDialog();
  // Any earlier installation, whatever its state, locks the folder.
  if (m_settings.m_nEarlierState != EarlierState::None) {
    // An update or reinstallation keeps the earlier installation's folder.
    ::EnableWindow(GetDlgItem(IDC_FOLDER_TEXT), FALSE);
    ::EnableWindow(GetDlgItem(kBrowse), FALSE);
    ::SendMessageW(GetDlgItem(IDC_INSTALL_FOLDER), EM_SETREADONLY, TRUE, 0);
  }
  return TRUE;
}

void CDlgPath::DoDataExchange(CDataExchange* dx) {
  // Only loading copies from the settings, and only saving writes back, so a failed save leaves
  // the settings unchanged.
  if (!dx->m_bSaveAndValidate) m_strFolder = m_settings.m_strInstallFolder;
  DDX_Text(dx, IDC_INSTALL_FOLDER, m_strFolder);
  DDV_MaxChars(dx, m_strFolder, MAX_PATH);
  if (dx->m_bSaveAndValidate) m_settings.m_strInstallFolder = m_strFolder;
}

void CDlgPath::UpdateTexts() {
  SetDlgItemText(IDC_FOLDER_GROUP, LoadMessage(msg::kFolderGroup));
  SetDlgItemText(IDC_FOLDER_TEXT, FormatMessageText(msg::kSelectInstallFolder, GetProductLabel(true)));
  SetDlgItemText(kBrowse, LoadMessage(msg::kBrowse));
  SetDlgItemText(kStatus, FormatMessageText(msg::kClickToContinue, LoadMessage(msg::kNext)));
}

BOOL CDlgPath::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  static const message_map_entry<CDlgPath> map[] = {
      OnCommandEntry<CDlgPath>(BN_CLICKED, kBrowse, &CDlgPath::OnBrowse),
  };
  if (DispatchMessageMap(this, map, msg, wp, lp, result)) return TRUE;
  return CWizardPage::OnWndMsg(msg, wp, lp, result);
}

void CDlgPath::OnBrowse() {
  // Saves the typed folder first so that the picker opens at it; if the save fails, the picker is
  // not shown.
  if (!UpdateData(TRUE)) return;
  CFolderPicker picker(FormatMessageText(msg::kSelectInstallFolder, GetProductLabel(true)));
  // A cancelled or empty pick leaves the folder as it was; otherwise the new folder is loaded back
  // into the edit box.
  if (picker.Browse(m_settings.m_strInstallFolder, GetProductName(kProductId)) && !picker.GetPath().empty()) {
    m_settings.m_strInstallFolder = picker.GetPath();
    UpdateData(FALSE);
  }
}

// ---- shortcut page ----

BOOL CDlgShortcut::OnInitDialog() {
  // The common Start menu, falling back to the user's when it yields no path. It is set before the
  // base initialisation because the load in DoDataExchange makes the menu folder relative to it.
  m_strRoot = special_folder(CSIDL_COMMON_STARTMENU);
  if (m_strRoot.empty()) m_strRoot = special_folder(CSIDL_STARTMENU);
  CDialog::OnInitDialog();
  // Runs after the checkboxes are loaded, so the folder controls match the loaded choice.
  EnableMenuFolder();
  return TRUE;
}

void CDlgShortcut::DoDataExchange(CDataExchange* dx) {
  if (!dx->m_bSaveAndValidate) {
    m_nDesktop = m_settings.m_bDesktopShortcut ? 1 : 0;
    m_nMenu = m_settings.m_bMenuShortcut ? 1 : 0;
    // The edit box shows the menu folder relative to m_strRoot; saving turns it back into a full
    // folder.
    m_strRelative = MenuFolderRelative(m_strRoot, m_settings.m_strMenuFolder);
  }
  DDX_Check(dx, IDC_DESKTOP_SHORTCUT, m_nDesktop);
  DDX_Check(dx, IDC_MENU_SHORTCUT, m_nMenu);
  DDX_Text(dx, IDC_MENU_FOLDER, m_strRelative);
  DDV_MaxChars(dx, m_strRelative, MAX_PATH);
  if (dx->m_bSaveAndValidate) {
    m_settings.m_bDesktopShortcut = m_nDesktop != 0;
    m_settings.m_bMenuShortcut = m_nMenu != 0;
    m_settings.m_strMenuFolder = MenuFolderFromRelative(m_strRoot, m_strRelative);
  }
}

void CDlgShortcut::UpdateTexts() {
  SetDlgItemText(IDC_MENU_GROUP, LoadMessage(msg::kStartMenuGroup));
  SetDlgItemText(IDC_MENU_SHORTCUT, LoadMessage(msg::kCreateMenuShortcut));
  SetDlgItemText(kBrowse, LoadMessage(msg::kBrowse));
  SetDlgItemText(IDC_DESKTOP_SHORTCUT, LoadMessage(msg::kCreateDesktopShortcut));
  SetDlgItemText(kStatus, FormatMessageText(msg::kClickToContinue, LoadMessage(msg::kNext)));
}

BOOL CDlgShortcut::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  static const message_map_entry<CDlgShortcut> map[] = {
      OnCommandEntry<CDlgShortcut>(BN_CLICKED, kBrowse, &CDlgShortcut::OnBrowse),
      OnCommandEntry<CDlgShortcut>(BN_CLICKED, IDC_MENU_SHORTCUT, &CDlgShortcut::OnMenuClicked),
  };
  if (DispatchMessageMap(this, map, msg, wp, lp, result)) return TRUE;
  return CWizardPage::OnWndMsg(msg, wp, lp, result);
}

void CDlgShortcut::EnableMenuFolder() {
  // The menu folder and its Browse button are enabled only while the menu shortcut box is ticked.
  const BOOL ticked = ::SendMessageW(GetDlgItem(IDC_MENU_SHORTCUT), BM_GETCHECK, 0, 0) == BST_CHECKED;
  ::EnableWindow(GetDlgItem(IDC_MENU_FOLDER), ticked);
  ::EnableWindow(GetDlgItem(kBrowse), ticked);
}

void CDlgShortcut::OnMenuClicked() { EnableMenuFolder(); }

void CDlgShortcut::OnBrowse() {
  if (!UpdateData(TRUE)) return;
  CFolderPicker picker(LoadMessage(msg::kCreateMenuShortcut));
  // The picker is rooted at the common Programs folder.
  picker.SetRoot(CSIDL_COMMON_PROGRAMS);
  if (picker.Browse(m_settings.m_strMenuFolder, GetProductName(kProductId)) && !picker.GetPath().empty()) {
    m_settings.m_strMenuFolder = picker.GetPath();
    UpdateData(FALSE);
  }
}

// ---- installation page ----

BOOL CDlgInstall::OnInitDialog() {
  CDialog::OnInitDialog();
  // The log takes a line for every file of the payload, whatever its size:
  // no limit (zero is the largest the control allows).
  m_wndLog.SendMessage(EM_SETLIMITTEXT, 0, 0);
  // Progress runs from 0 to 100 percent and stays hidden until ShowProgress.
  m_wndProgress.SetRange32(0, 100);
  m_wndProgress.ShowWindow(SW_HIDE);
  return TRUE;
}

void CDlgInstall::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_INSTALL_LOG, m_wndLog);
  DDX_Control(dx, IDC_PROGRESS, m_wndProgress);
  // The summary is written only when loading before an installation, so a finished run keeps its
  // log.
  if (!dx->m_bSaveAndValidate && !m_settings.m_bInstalled) WriteSummary();
}

void CDlgInstall::WriteSummary() {
  // Every line passed below ends in CRLF, except the options heading, which becomes a dashed line.
  m_wndLog.SetWindowText(L"");
  const std::wstring label = GetProductLabel(false);
  AppendLine(FormatMessageText(msg::kProductInstallation, label) + L"\r\n", false);
  AppendLine(LoadMessage(msg::kInstallationOptions), true);
  AppendLine(FormatMessageText(msg::kInstallFolderSummary, quote_spaces(m_settings.m_strInstallFolder)) + L"\r\n",
             false);
  if (m_settings.m_bMenuShortcut)
    AppendLine(FormatMessageText(msg::kMenuShortcutSummary, quote_spaces(m_settings.m_strMenuFolder)) + L"\r\n", false);
  if (m_settings.m_bDesktopShortcut) AppendLine(LoadMessage(msg::kDesktopShortcutSummary) + L"\r\n", false);
  // Back to the first line; the count only guards against a log that
  // does not scroll.
  for (int guard = 0; m_wndLog.GetFirstVisibleLine() > 0 && guard < 10000; ++guard) m_wndLog.LineScroll(-1);
}

void CDlgInstall::AppendLine(const std::wstring& text, bool heading) {
  std::wstring line = text;
  // An empty text gives a plain dashed line with no gap (framed width 0). The space available is
  // the client width less both margins and 2 pixels: 400 with margins of 2 and 2 leaves 394.
  if (text.empty() || heading) {
    RECT client{};
    ::GetClientRect(m_wndLog, &client);
    int left = 0, right = 0;
    m_wndLog.GetMargins(left, right);
    const int available = client.right - client.left - left - right - 2;
    const int framed = text.empty() ? 0 : text_width(m_hWnd, L" " + text + L" ");
    line = DashedLine(text, available, framed, text_width(m_hWnd, L"-"));
  }
  // While paced, the text is only collected and one scroll is counted per call; nothing reaches
  // the control until ShowHeldLog.
  if (m_bPaced) {
    m_strHeldLog += line;
    ++m_nHeldScroll;
    return;
  }
  // Selecting the empty range at the end and replacing it appends without rewriting the log, and
  // the scroll of one line follows the new text.
  const int end = ::GetWindowTextLengthW(m_wndLog);
  m_wndLog.SetSel(end, end);
  m_wndLog.ReplaceSel(line);
  m_wndLog.LineScroll(1);
}

void CDlgInstall::SetPaced(bool paced) {
  // Turning pacing off first puts everything held on the controls.
  if (!paced) {
    ShowHeldLog();
    ShowHeldStatus();
  }
  m_bPaced = paced;
  // The frame time is measured anew on each call, from the display the window is on at that
  // moment.
  m_dwFrameMs = DisplayFrameMs(m_hWnd);
}

void CDlgInstall::ShowDue() {
  if (!m_bPaced) return;
  // Differences of DWORD ticks stay right across the wrap of GetTickCount. For example, with a 17
  // ms frame and a last log change of 6 ms, the status waits 17 ms and the held log max(17, 6 ×
  // 10) = 60 ms.
  const DWORD now = ::GetTickCount();
  if (now - m_dwStatusShown >= m_dwFrameMs) ShowHeldStatus();
  // A change of the visible log can cost far more than a frame (tens of
  // milliseconds measured under Wine, more the longer the log): it changes
  // so seldom that this stays a small share of the run, and at most once a
  // frame.
  if (!m_strHeldLog.empty() && now - m_dwLogShown >= (std::max)(m_dwFrameMs, m_dwLogCost * kLogCostShare))
    ShowHeldLog();
}

void CDlgInstall::ShowHeldLog() {
  // With nothing held, the control and the timings stay untouched.
  if (m_strHeldLog.empty() && !m_nHeldScroll) return;
  const DWORD start = ::GetTickCount();
  if (!m_strHeldLog.empty()) {
    const int end = ::GetWindowTextLengthW(m_wndLog);
    m_wndLog.SetSel(end, end);
    m_wndLog.ReplaceSel(m_strHeldLog);
    m_strHeldLog.clear();
  }
  // One line of scroll per held call keeps the log at its end.
  if (m_nHeldScroll) m_wndLog.LineScroll(m_nHeldScroll);
  m_nHeldScroll = 0;
  m_dwLogShown = ::GetTickCount();
  // The time this change took sets how long ShowDue waits before the next one.
  m_dwLogCost = m_dwLogShown - start;
}

void CDlgInstall::ShowHeldStatus() {
  // Only the last status held is shown; the ones it replaced are never shown.
  if (m_bHeldStatus) ShowStatus(m_strHeldStatus, m_bHeldStatusPath);
  m_bHeldStatus = false;
  // -1 means no progress is held; an unchanged position skips SetPos.
  if (m_nHeldProgress >= 0 && m_nHeldProgress != m_wndProgress.GetPos()) m_wndProgress.SetPos(m_nHeldProgress);
  m_nHeldProgress = -1;
  m_dwStatusShown = ::GetTickCount();
}

install_result CDlgInstall::RunInstallation() {
  // The run reports back through this page's AppendLine, SetStatus and progress methods.
  return run_installation(m_settings, *this, current_product_identity());
}

void CDlgInstall::SetStatus(const std::wstring& text, bool path) {
  // While paced, each call replaces the held status, so only the latest one survives.
  if (m_bPaced) {
    m_bHeldStatus = true;
    m_strHeldStatus = text;
    m_bHeldStatusPath = path;
    return;
  }
  ShowStatus(text, path);
}

void CDlgInstall::ShowStatus(const std::wstring& text, bool path) {
  HWND status = GetDlgItem(kStatus);
  // Text that is not a path, or too long for the buffer, goes on the line unchanged.
  if (!path || text.size() >= MAX_PATH) {
    ::SetWindowTextW(status, text.c_str());
    return;
  }
  // A path is shortened with an ellipsis to the width of the line.
  wchar_t compact[MAX_PATH] = {};
  // At most MAX_PATH - 1 characters are copied into a zeroed buffer, so the copy always ends in a
  // terminator.
  text.copy(compact, MAX_PATH - 1);
  RECT client{};
  ::GetClientRect(status, &client);
  HDC dc = ::GetDC(status);
  // Without a device context, the full path is shown uncompacted.
  if (dc) {
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(status, WM_GETFONT, 0, 0)));
    ::PathCompactPathW(dc, compact, static_cast<UINT>(client.right - client.left));
    ::SelectObject(dc, old);
    ::ReleaseDC(status, dc);
  }
  ::SetWindowTextW(status, compact);
}

void CDlgInstall::ShowProgress() {
  // Its position first, so that it never shows an earlier run's.
  ShowHeldStatus();
  m_wndProgress.ShowWindow(SW_SHOW);
}

void CDlgInstall::SetProgress(int percent) {
  // While paced, only the latest percentage is kept until ShowHeldStatus.
  if (m_bPaced)
    m_nHeldProgress = percent;
  else
    m_wndProgress.SetPos(percent);
}

std::wstring CDlgInstall::Message(unsigned id, const std::wstring& arg) { return FormatMessageText(id, arg); }

bool CDlgInstall::PreTranslateMessage(MSG* msg) {
  CWinApp* app = AfxGetApp();
  // Passed on to the application; without one, the message is not handled.
  return app && app->PreTranslateMessage(msg);
}

void CDlgInstall::UpdateTexts() {
  SetDlgItemText(kStatus, FormatMessageText(msg::kClickToInstall, LoadMessage(msg::kInstall)));
}

void CDlgInstall::Layout(int dx, int dy) {
  // The log grows both ways, while the progress bar and status line move down and widen.
  OffsetChildWindow(GetDlgItem(IDC_INSTALL_LOG), 0, 0, dx, dy);
  OffsetChildWindow(GetDlgItem(IDC_PROGRESS), 0, dy, dx, 0);
  OffsetChildWindow(GetDlgItem(kStatus), 0, dy, dx, 0);
}

// ---- end page ----

void CDlgEnd::DoDataExchange(CDataExchange* dx) {
  // After a successful installation, loading shows the completion text.
  if (!dx->m_bSaveAndValidate && m_settings.m_bInstalled)
    SetDlgItemText(IDC_INFORMATION, LoadMessage(msg::kInstallationComplete));
}

void CDlgEnd::UpdateTexts() {
  SetDlgItemText(IDC_INFORMATION, L"");
  SetDlgItemText(kStatus, FormatMessageText(msg::kClickToExit, LoadMessage(msg::kExit)));
}

// The information text also grows taller.
void CDlgEnd::Layout(int dx, int dy) { LayoutControls(dx, dy, {IDC_INFORMATION}); }

// ---- About box ----

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  std::wstring caption = LoadMessage(msg::kAboutCaption);
  // An empty message falls back to the dialog's own caption, which is then formatted with the
  // installer's title.
  if (caption.empty()) caption = GetWindowText();
  SetWindowText(FormatText(caption, GetInstallerTitle(false)));
  qv::version_info own;
  const std::wstring version = own.display_text();
  if (!version.empty()) SetDlgItemText(IDC_VERSION_LINE, version);
  const std::wstring legal = own.legal_copyright();
  if (!legal.empty()) SetDlgItemText(IDC_LEGAL_NOTICE, legal);
  SetDlgItemText(IDOK, LoadMessage(msg::kAboutOk));
  return TRUE;
}
