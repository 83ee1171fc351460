/*
 * Runs the installer's wizard frame: it creates the six pages over the shared settings, sizes the
 * frame to fit the largest page, and moves between pages with ShowPage. ShowPage saves the shown
 * page's data, lets ResolvePage skip pages, loads the new page and sets the buttons from
 * ButtonsFor. Next goes through OnOK, which either advances or, on the installation page before
 * installing, starts the run with the buttons and Close disabled. Exit and the close box end in
 * OnCancel, which waits out a run and may ask first.
 */
#include "wizard/install_dlg.hpp"
#include "app/language.hpp"
#include "app/product.hpp"
#include "resources/resource_ids.h"
#include "framework/controls.hpp"
#include "framework/message_map.hpp"
#include "framework/win_app.hpp"
#include "support/message_box.hpp"

namespace {
constexpr int kBack = IDC_BACK;
constexpr int kLogoBackground = IDC_LOGO_BACKGROUND;
constexpr int kSeparator = IDC_SEPARATOR;
// Indexed like m_pages, so page n is created from kPageTemplates[n]; both lists must keep the same
// order.
constexpr UINT kPageTemplates[kPageCount] = {IDD_PAGE_START, IDD_PAGE_MODE, IDD_PAGE_PATH, IDD_PAGE_SHORTCUT, IDD_PAGE_INSTALL, IDD_PAGE_END};

// While a run lasts the frame cannot be closed: the flag is up and the
// system menu's Close (the close box, Alt+F4) is grayed, both undone on
// every way out of the run.
class run_in_progress {
public:
  // Holds a reference to the frame's flag, so the frame must outlive the guard; as a scope object
  // in OnOK it also clears the flag and restores Close if the run throws.
  run_in_progress(HWND frame, bool& running) : m_hFrame(frame), m_running(running) {
    m_running = true;
    CSystemMenu(m_hFrame).Enable(SC_CLOSE, false);
  }
  ~run_in_progress() {
    m_running = false;
    CSystemMenu(m_hFrame).Enable(SC_CLOSE, true);
  }
  run_in_progress(const run_in_progress&) = delete;
  run_in_progress& operator=(const run_in_progress&) = delete;

private:
  HWND m_hFrame;
  bool& m_running;
};
}  // namespace

CInstallDlg::CInstallDlg(install_settings& settings, CWnd* parent)
    : CDialog(IDD_WIZARD, parent),
      m_dlgStart(settings),
      m_dlgMode(settings),
      m_dlgPath(settings),
      m_dlgShortcut(settings),
      m_dlgInstall(settings),
      m_dlgEnd(settings),
      m_settings(settings),
      m_pages{&m_dlgStart, &m_dlgMode, &m_dlgPath, &m_dlgShortcut, &m_dlgInstall, &m_dlgEnd} {
  m_dlgStart.SetFrame(this);
  // The default run; replacing m_runInstallation lets OnOK run something else, and an empty one
  // counts as not installed.
  m_runInstallation = [](CDlgInstall& page) { return page.RunInstallation(); };
}

CInstallDlg::~CInstallDlg() = default;

std::wstring CInstallDlg::AboutText() const {
  return AboutItemText(FormatMessageText(msg::kAboutCaption, GetInstallerTitle(false)),
                       qv::get_language_state().right_to_left);
}

BOOL CInstallDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(GetInstallerTitle(true));

  CSystemMenu menu(m_hWnd);
  menu.AppendSeparator();
  menu.AppendString(kAboutCommand, AboutText());
  // The frame's size is set by LayoutPages, so the system menu offers no maximise or size.
  menu.Delete(SC_MAXIMIZE);
  menu.Delete(SC_SIZE);

  const auto& icon_hook = qv::get_message_box_hooks().icon;
  if (icon_hook) {
    if (HICON icon = icon_hook()) SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  }

  // The pages must exist before LayoutPages measures them; m_nCurrentPage is still -1, so the
  // first ShowPage saves no page.
  for (int n = 0; n < kPageCount; ++n) m_pages[n]->Create(kPageTemplates[n], this);
  LayoutPages();
  UpdateTexts();
  ShowPage(kStartPage);
  if (m_settings.m_nEarlierState == EarlierState::NewerVersion) ::EnableWindow(GetDlgItem(IDOK), FALSE);
  // ShowPage has put the focus on the page's default button.
  return FALSE;
}

void CInstallDlg::LayoutPages() {
  RECT area{};
  ::GetClientRect(m_hWnd, &area);
  // The page area is the client area right of the logo background and above the separator.
  area.left = ChildRect(GetDlgItem(kLogoBackground)).right;
  area.bottom = ChildRect(GetDlgItem(kSeparator)).top;

  // Starting the union from the area keeps width and height at least the area's, so dx and dy are
  // never negative: an area of 300x200 with a largest page of 340x220 gives dx 40 and dy 20, and
  // the frame grows by exactly that.
  RECT all = area;
  for (CWizardPage* page : m_pages) {
    ::SetWindowPos(page->m_hWnd, nullptr, area.left, area.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    RECT r = ChildRect(page->m_hWnd);
    ::UnionRect(&all, &all, &r);
  }
  const int width = all.right - all.left, height = all.bottom - all.top;
  const int dx = width - (area.right - area.left);
  const int dy = height - (area.bottom - area.top);

  RECT frame{};
  ::GetWindowRect(m_hWnd, &frame);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, frame.right - frame.left + dx, frame.bottom - frame.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  // Each page is stretched to the common size and told how much it grew, measured before the
  // resize, so that its own Layout can move its controls by that amount.
  for (CWizardPage* page : m_pages) {
    RECT r = ChildRect(page->m_hWnd);
    ::SetWindowPos(page->m_hWnd, nullptr, all.left, all.top, width, height,
                   SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    page->Layout(width - (r.right - r.left), height - (r.bottom - r.top));
  }

  // The fixed controls follow the growth: the logo background takes dy, the separator dy and dx,
  // and the three buttons dx and dy.
  OffsetChildWindow(GetDlgItem(kLogoBackground), 0, 0, 0, dy);
  OffsetChildWindow(GetDlgItem(kSeparator), 0, dy, dx, 0);
  for (int id : {kBack, IDOK, IDCANCEL}) OffsetChildWindow(GetDlgItem(id), dx, dy, 0, 0);
}

void CInstallDlg::UpdateTexts() {
  SetWindowText(GetInstallerTitle(true));
  CSystemMenu(m_hWnd).SetString(kAboutCommand, AboutText());
  UpdateButtons();
  for (CWizardPage* page : m_pages) page->UpdateTexts();
}

void CInstallDlg::UpdateButtons() {
  const wizard_buttons b = ButtonsFor(m_nCurrentPage, m_settings.m_bInstalled, m_settings.m_nEarlierState);
  // The Install text is shown bare; any other Next text gets a trailing arrow, and Back a leading
  // one.
  SetDlgItemText(IDOK, b.nextMessage == msg::kInstall ? LoadMessage(msg::kInstall) : LoadMessage(msg::kNext) + L"  >");
  SetDlgItemText(kBack, L"<  " + LoadMessage(msg::kBack));
  SetDlgItemText(IDCANCEL, LoadMessage(b.exitMessage));
}

bool CInstallDlg::ShowPage(int target) {
  if (target < 0 || target >= kPageCount) return false;
  // UpdateData(TRUE) saves and checks the shown page; when it fails, that page stays and nothing
  // else changes.
  if (m_nCurrentPage >= 0) {
    CWizardPage* shown = m_pages[m_nCurrentPage];
    if (!shown->UpdateData(TRUE)) return false;
    shown->ShowWindow(SW_HIDE);
  }
  const int n = ResolvePage(m_nCurrentPage, target, m_settings.m_bAdvanced);
  // Re-showing the same page, as OnOK does after a run, does not reload its controls from the
  // settings.
  if (n != m_nCurrentPage) m_pages[n]->UpdateData(FALSE);
  m_nCurrentPage = n;
  m_pages[n]->ShowWindow(SW_SHOW);
  UpdateButtons();

  const wizard_buttons b = ButtonsFor(n, m_settings.m_bInstalled, m_settings.m_nEarlierState);
  ::EnableWindow(GetDlgItem(kBack), b.backEnabled);
  ::EnableWindow(GetDlgItem(IDOK), b.nextEnabled);
  HWND focus = GetDlgItem(b.defaultId);
  // With TRUE in lParam, wParam is taken as the control's handle; DM_SETDEFID then makes the same
  // button answer Enter.
  SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
  SendMessage(DM_SETDEFID, static_cast<WPARAM>(b.defaultId));
  return true;
}

void CInstallDlg::OnBack() { ShowPage(m_nCurrentPage - 1); }

void CInstallDlg::OnOK() {
  // Enter reaches here also while Next is disabled.
  if (!::IsWindowEnabled(GetDlgItem(IDOK))) return;
  if (!NextRunsInstallation(m_nCurrentPage, m_settings.m_bInstalled)) {
    ShowPage(m_nCurrentPage + 1);
    return;
  }
  // The guard's scope ends before ShowPage, so the flag is down and Close is back when the buttons
  // are set again.
  for (int id : {kBack, IDOK, IDCANCEL}) ::EnableWindow(GetDlgItem(id), FALSE);
  {
    const run_in_progress running(m_hWnd, m_bRunning);
    CWaitCursor wait;
    // The frame needs only whether the product is installed: that decides
    // the buttons, the end page and what Exit asks.
    m_settings.m_bInstalled = m_runInstallation && m_runInstallation(m_dlgInstall).installed;
  }
  // Showing the same page again applies ButtonsFor with the new installed state; Exit is enabled
  // separately because ButtonsFor does not enable it.
  ShowPage(m_nCurrentPage);
  ::EnableWindow(GetDlgItem(IDCANCEL), TRUE);
}

void CInstallDlg::OnCancel() {
  // The close box and Alt+F4 reach here as IDCANCEL even while Exit is
  // disabled (not every dialog manager checks the button), and the run's
  // message drain dispatches them: the wizard stays until the run is over.
  if (m_bRunning) return;
  // MB_DEFBUTTON2 makes No the default answer; a wizard that installed ends with IDOK, any other
  // with IDCANCEL.
  if (ExitAsks(m_nCurrentPage, m_settings.m_bInstalled, m_settings.m_nEarlierState) &&
      AfxMessageBox(LoadMessage(msg::kConfirmExit), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
    return;
  EndDialog(m_settings.m_bInstalled ? IDOK : IDCANCEL);
}

// Reached only for the About command, which OnWndMsg filters out of the system commands.
LRESULT CInstallDlg::OnSysCommand(WPARAM wp, LPARAM) {
  CAboutDlg about(this);
  about.DoModal();
  return 0;
}

// The maximised size and position are the normal ones, so a maximise leaves the frame as large as
// it was and where it was.
LRESULT CInstallDlg::OnGetMinMaxInfo(WPARAM, LPARAM lp) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lp);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (info && ::GetWindowPlacement(m_hWnd, &placement)) {
    const RECT& normal = placement.rcNormalPosition;
    info->ptMaxSize.x = normal.right - normal.left;
    info->ptMaxSize.y = normal.bottom - normal.top;
    info->ptMaxPosition.x = normal.left;
    info->ptMaxPosition.y = normal.top;
  }
  return 0;
}

LRESULT CInstallDlg::OnInitMenuPopup(WPARAM wp, LPARAM lp) {
  // Restore applies only to a minimised frame, so Minimise and Restore are enabled opposite each
  // other each time the system menu opens.
  if (!HIWORD(lp)) return 0;  // not the system menu
  CSystemMenu menu(m_hWnd);
  const bool minimised = ::IsIconic(m_hWnd) != FALSE;
  menu.Enable(SC_MINIMIZE, !minimised);
  menu.Enable(SC_RESTORE, minimised);
  return 0;
}

// Checks the About command first, masking wParam's low four bits, which the system uses
// internally; then the message map, then the base dialog.
BOOL CInstallDlg::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  static const message_map_entry<CInstallDlg> map[] = {
      OnCommandEntry<CInstallDlg>(BN_CLICKED, kBack, &CInstallDlg::OnBack),
      OnMessageEntry<CInstallDlg>(WM_GETMINMAXINFO, &CInstallDlg::OnGetMinMaxInfo),
      OnMessageEntry<CInstallDlg>(WM_INITMENUPOPUP, &CInstallDlg::OnInitMenuPopup),
  };
  // Only the About command is ours; every other system command gets the
  // default handling.
  if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == kAboutCommand) {
    *result = OnSysCommand(wp, lp);
    return TRUE;
  }
  if (DispatchMessageMap(this, map, msg, wp, lp, result)) return TRUE;
  return CDialog::OnWndMsg(msg, wp, lp, result);
}

void OnLanguageChanged(int language, CInstallDlg& frame) {
  qv::set_language(language);
  // The title first, so that the box below already carries the caption in
  // the language of its text.
  if (CWinApp* app = AfxGetApp()) app->SetAppName(GetInstallerTitle(true));
  // For a language without installer texts, an information box is shown before the frame is
  // re-texted.
  if (!HasInstallerTexts(language))
    AfxMessageBox(FormatMessageText(msg::kInstallerRunsInEnglish, GetProductLabel(true)), MB_OK | MB_ICONINFORMATION);
  frame.UpdateTexts();
}

void RunWizard(CWinApp& app, install_settings& settings) {
  CInstallDlg wizard(settings);
  // The frame is the main window only while its modal loop runs; the pointer is cleared because
  // the wizard is a local that ends with this function.
  app.m_pMainWnd = &wizard;
  wizard.DoModal();
  app.m_pMainWnd = nullptr;
}
