#include "app/install_app.hpp"
#include "app/language.hpp"
#include "support/product_identity.hpp"
#include "support/registry.hpp"
#include "app/startup_trace.hpp"
#include "framework/exception_barrier.hpp"
#include "record/earlier_install.hpp"
#include "support/errors.hpp"
#include "support/message_box.hpp"
#include "support/security.hpp"
#include "resources/resource_ids.h"
#include "support/version_info.hpp"
#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <vector>
#include <shlobj.h>
#include <shlwapi.h>

namespace {
CInstallApp* g_install_app = nullptr;

std::wstring special_folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  // The folder is never created here when it is missing.
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

// The Program Files folders of a 64-bit system, which no known folder of a
// 32-bit program names (its Program Files is the 32-bit one): as the
// system's own key in the 64-bit view of the registry names them. None on
// a 32-bit system, where the same key names the folders the known folders
// give.
std::vector<std::wstring> native_program_folders() {
  std::vector<std::wstring> out;
  try {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0,
                        KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS)
      return out;
    const qv::reg_key key(opened);
    for (const wchar_t* name : {L"ProgramFilesDir", L"CommonFilesDir"}) {
      std::wstring folder;
      if (qv::read_string(key, name, folder) && !folder.empty()) out.push_back(std::move(folder));
    }
  } catch (const std::system_error&) {
    // An unreadable value names no folder.
  }
  return out;
}
}  // namespace

[[noreturn]] void StopAtStartup() noexcept {
  const std::wstring text = qv::system_message(static_cast<std::uint32_t>(AfxCurrentExceptionCode()));
  ::MessageBoxW(nullptr, text.c_str(), nullptr, MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
  ::ExitProcess(kExitCodeStartup);
}

// Runs during static initialisation, where nothing could catch what the
// single-instance lock's creation throws (its security data cannot be
// built): that ends the process like a failed start-up of the support library.
CInstallApp::CInstallApp() try : CWinApp(nullptr), install_settings(qv::application_id() + qv::kInstanceLockSuffix) {
  SetProductId(kProductId);
  m_hIcon.reset(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP),
                                                IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR)));
  // The hook asks the application object, so that it never hands out the
  // icon after the object (and with it the icon) is gone.
  qv::get_message_box_hooks().icon = [this] { return m_hIcon.get(); };
  g_install_app = this;
  TraceStartup(L"application");
} catch (...) {
  StopAtStartup();
}

CInstallApp::~CInstallApp() {
  if (g_install_app == this) g_install_app = nullptr;
  qv::get_message_box_hooks().icon = nullptr;
}

CInstallApp& GetInstallApp() { return *g_install_app; }

EarlierState CInstallApp::GetEarlierState(std::wstring* version) const {
  if (version && (m_nEarlierState == EarlierState::OlderVersion || m_nEarlierState == EarlierState::NewerVersion))
    *version = m_strEarlierVersion;
  return m_nEarlierState;
}

int CInstallApp::DoMessageBox(const std::wstring& text, UINT type) { return qv::message_box(text, type); }

bool CInstallApp::CheckSingleInstance() {
  if (m_instanceLock.try_lock()) return true;
  qv::show_error(ERROR_BUSY);
  return false;
}

bool ConfirmAdministrator(bool is_administrator) {
  if (is_administrator) return true;
  AfxMessageBox(LoadMessage(msg::kAdministratorRightsNeeded), MB_ICONEXCLAMATION);
  return false;
}

bool CInstallApp::CheckAdministrator() { return ConfirmAdministrator(qv::is_administrator()); }

bool CInstallApp::CheckProductNotRunning() {
  while (qv::running_instances().count() > 1) {
    TraceStartup(L"product running");
    if (AfxMessageBox(FormatMessageText(msg::kCloseProductFirst, GetProductLabel(true)),
                      MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
      return false;
  }
  return true;
}

std::wstring AppendProductFolders(const std::wstring& base) {
  if (base.empty() || base.size() >= MAX_PATH) return {};
  wchar_t path[MAX_PATH] = {};
  base.copy(path, base.size());
  if (!::PathAppendW(path, kMakerName) || !::PathAppendW(path, GetProductName(kProductId).c_str())) return {};
  return path;
}

std::wstring DefaultInstallFolder() { return AppendProductFolders(special_folder(CSIDL_PROGRAM_FILES)); }

std::wstring DefaultMenuFolder() {
  std::wstring programs = special_folder(CSIDL_COMMON_PROGRAMS);
  if (programs.empty()) programs = special_folder(CSIDL_PROGRAMS);
  return AppendProductFolders(programs);
}

std::wstring InstalledProgramFolder(const std::wstring& productPath) {
  const std::wstring::size_type slash = productPath.find_last_of(L'\\');
  // A program directly in a drive's root has no folder of its own.
  if (slash == std::wstring::npos || slash <= 2) return {};
  return productPath.substr(0, slash);
}

ProductPlaces EarlierProductPlaces(const std::wstring& productPath, const std::vector<std::wstring>& sampleNames) {
  ProductPlaces places;
  const std::wstring program_folder = InstalledProgramFolder(productPath);
  if (!program_folder.empty()) places.productFolders.push_back(program_folder);
  std::wstring common_data = special_folder(CSIDL_COMMON_APPDATA);
  if (common_data.empty()) common_data = special_folder(CSIDL_APPDATA);
  std::wstring product_data = AppendProductFolders(common_data);
  if (!product_data.empty()) places.productFolders.push_back(product_data);

  // The Start menu of all users and, where the installation falls back to
  // it, the user's own; a Programs folder whose StartUp folder is unknown
  // allows no folder of the user's choice.
  const struct {
    int programs, startup;
  } menus[] = {{CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP}, {CSIDL_PROGRAMS, CSIDL_STARTUP}};
  for (const auto& menu : menus) {
    const std::wstring programs = special_folder(menu.programs), startup = special_folder(menu.startup);
    const std::wstring own = AppendProductFolders(programs);
    if (!own.empty()) places.menuFolders.push_back(own);
    if (programs.empty() || startup.empty()) continue;
    places.programsFolders.push_back(programs);
    places.startupFolders.push_back(startup);
  }

  for (int csidl : {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY}) {
    const std::wstring desktop = special_folder(csidl);
    if (desktop.empty()) continue;
    places.desktopFolders.push_back(desktop);
    for (const std::wstring& name : sampleNames) {
      if (name.empty()) continue;
      wchar_t path[MAX_PATH] = {};
      desktop.copy(path, MAX_PATH - 1);
      if (::PathAppendW(path, name.c_str())) places.sampleFolders.push_back(path);
    }
  }
  places.desktopShortcutStem = GetProductLabel(true);

  // The folders of the system and of its users that no installation makes;
  // with the Programs, StartUp and desktop folders above.
  for (int csidl : {CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
                    CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_COMMON_APPDATA, CSIDL_APPDATA,
                    CSIDL_LOCAL_APPDATA, CSIDL_PROFILE, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_STARTMENU,
                    CSIDL_STARTMENU, CSIDL_COMMON_TEMPLATES, CSIDL_TEMPLATES}) {
    std::wstring folder = special_folder(csidl);
    if (!folder.empty()) places.systemFolders.push_back(std::move(folder));
  }
  for (const auto* list : {&places.programsFolders, &places.startupFolders, &places.desktopFolders})
    places.systemFolders.insert(places.systemFolders.end(), list->begin(), list->end());
  for (std::wstring& folder : native_program_folders()) places.systemFolders.push_back(std::move(folder));
  return places;
}

std::vector<std::wstring> SampleFolderNames() {
  std::vector<std::wstring> names;
  for (const std::wstring& text : MessageInEveryLanguage(msg::kSampleFolderName)) {
    std::wstring name = FormatText(text, GetProductLabel(true));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

void FillDefaultFolders(std::wstring& installFolder, std::wstring& menuFolder) {
  if (installFolder.empty()) installFolder = DefaultInstallFolder();
  if (menuFolder.empty()) menuFolder = DefaultMenuFolder();
}

void CInstallApp::SetDefaultFolders() { FillDefaultFolders(m_strInstallFolder, m_strMenuFolder); }

EarlierInstallation ClassifyEarlierInstallation(const std::wstring& programPath) {
  EarlierInstallation earlier;
  if (programPath.empty()) return earlier;
  qv::version_info info(programPath);
  if (!info.has_fixed_data()) {
    earlier.state = EarlierState::SameVersion;
    return earlier;
  }
  const std::uint64_t version = info.file_version();
  if (version > kProductVersion) {
    earlier.state = EarlierState::NewerVersion;
    earlier.versionText = info.display_text();
  } else if (version == kProductVersion) {
    earlier.state = EarlierState::SameVersion;
  } else {
    earlier.state = EarlierState::OlderVersion;
    earlier.versionText = info.display_text();
    earlier.version = version;
  }
  return earlier;
}

void CInstallApp::ClassifyEarlierInstallation() {
  EarlierInstallation earlier = ::ClassifyEarlierInstallation(GetProductPath());
  m_nEarlierState = earlier.state;
  m_strEarlierVersion = std::move(earlier.versionText);
  m_nEarlierVersion = earlier.version;
}

void ReadEarlierFolders(EarlierState state, CInstallRecord& record, const std::wstring& productPath,
                        const std::function<std::wstring()>& findLog, std::wstring& installFolder,
                        std::wstring& menuFolder) {
  installFolder.clear();
  menuFolder.clear();
  if (state != EarlierState::SameVersion && state != EarlierState::OlderVersion) {
    record.ReadLog(nullptr);
    return;
  }
  // The installation folder is where the registry says the program is; the
  // log's header, which anyone able to write the log can write, decides
  // nothing.
  installFolder = InstalledProgramFolder(productPath);
  const std::wstring log = findLog();
  if (log.empty()) return;
  record.ReadLog(log.c_str());
  menuFolder = EarlierMenuFolder(record.earlierItems, record.productPlaces);
}

bool CInstallApp::ReadEarlierFolders() {
  try {
    const std::wstring product = GetProductPath();
    m_record.productPlaces = EarlierProductPlaces(product, SampleFolderNames());
    ::ReadEarlierFolders(m_nEarlierState, m_record, product, [&product] { return FindEarlierLog(product); },
                         m_strInstallFolder, m_strMenuFolder);
    return true;
  } catch (const std::system_error&) {
    // The uninstall key could not be read for another reason than its
    // absence: say so in the system's words and go no further.
    TraceStartup(L"earlier log");
    qv::show_error(static_cast<std::uint32_t>(AfxCurrentExceptionCode()));
    return false;
  }
}

BOOL CInstallApp::InitInstance() {
  TraceStartup(L"InitInstance");
  if (!CheckSingleInstance()) return FALSE;
  CWinApp::InitInstance();
  SetInitialLanguage();
  SetAppName(GetInstallerTitle(true));
  if (!CheckAdministrator()) return FALSE;
  if (!CheckProductNotRunning()) return FALSE;
  ClassifyEarlierInstallation();
  if (!ReadEarlierFolders()) return FALSE;
  SetDefaultFolders();
  m_bMenuShortcut = true;
  m_bDesktopShortcut = true;
  m_bAdvanced = false;
  TraceStartup(L"checks passed");
  if (m_runWizard) {
    TraceStartup(L"wizard");
    m_runWizard(*this);
  }
  return FALSE;
}
