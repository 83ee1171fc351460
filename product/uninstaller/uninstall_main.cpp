// The product's uninstaller, "Uninstall.exe", shipped in the payload beside
// the program. It reads the uninstall log beside itself with the installer's
// log module, believes only the entries that name the places the product
// uses (the installer's own rules for an earlier log) and removes what they
// name, newest first, each object opened as itself (no link or junction
// followed) and checked to be where its path says. The "Uninstall" entry
// goes last, and only when everything else went, so that the product stays
// in the list of installed programs while anything of it is left.
//
// Its own file, the log and the folders that hold them cannot go while it
// runs: a copy of it in the temporary folder ("/finish") waits for it to
// end by its process handle, removes them, and is deleted itself at the
// next restart (MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT).
//
// removal_plan.hpp names the exit codes and the command line.
#include "app/install_app.hpp"
#include "app/language.hpp"
#include "engine/installed_product.hpp"
#include "engine/registry_entries.hpp"
#include "product/product_commands.hpp"
#include "product/uninstaller/removal_plan.hpp"
#include "product/uninstaller/uninstall_texts.h"
#include "record/install_record.hpp"
#include "record/uninstall_log.hpp"
#include "support/app_identity.hpp"
#include "support/handle.hpp"
#include "support/message_ids.hpp"
#include "support/process_locale.hpp"
#include "support/product_identity.hpp"
#include "support/registry.hpp"
#include "support/security.hpp"
#include "support/system_library.hpp"
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

using uninstall::exit_code;

// How long the product is given to take back its registration, and how long
// the copy waits for the uninstaller to end.
constexpr DWORD kUnregisterWaitMs = 60000;
constexpr DWORD kOriginalWaitMs = 5 * 60000;
// The uninstaller's image may be released a moment after its process has
// ended: the copy tries its file again this often, this far apart.
constexpr int kDeleteAttempts = 50;
constexpr DWORD kDeleteRetryMs = 100;
// The prefix of the copy's name in the temporary folder (not "qv": those
// are the installer's backups, which never outlive its run).
constexpr wchar_t kCopyPrefix[] = L"tvu";

int code(exit_code c) { return static_cast<int>(c); }

std::wstring module_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring folder_of(const std::wstring& path) {
  const std::wstring::size_type slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::vector<std::wstring> arguments() {
  std::vector<std::wstring> args;
  int argc = 0;
  const qv::local_memory<LPWSTR> argv(::CommandLineToArgvW(::GetCommandLineW(), &argc));
  for (int i = 1; argv && i < argc; ++i) args.emplace_back(argv.get()[i]);
  return args;
}

// ---- the user's side -------------------------------------------------------

int ask(unsigned message, UINT type, const std::wstring& arg1, const std::wstring& arg2 = {}) {
  const std::wstring title = FormatMessageText(msg::kUninstallShortcutName, GetProductLabel(true));
  const std::wstring text = FormatMessageText(message, arg1, arg2);
  return ::MessageBoxW(nullptr, text.c_str(), title.c_str(), type | MB_SETFOREGROUND);
}

// ---- removing --------------------------------------------------------------

bool is_missing(DWORD rc) { return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND; }
// Something else stands at the path, or is reached through a link: not the
// object the installation made, and never touched.
bool is_not_ours(DWORD rc) {
  return rc == qv::kErrorNotWherePathSays || rc == qv::kErrorManyNames || rc == ERROR_BAD_PATHNAME ||
         rc == ERROR_DIRECTORY;
}

// False only when the file is there, is ours, and could not be deleted.
bool remove_file(const std::wstring& path) {
  const DWORD rc = qv::delete_object(path, qv::object_kind::file);
  if (rc == ERROR_SUCCESS) ::SHChangeNotify(SHCNE_DELETE, SHCNF_PATHW, path.c_str(), nullptr);
  return rc == ERROR_SUCCESS || is_missing(rc) || is_not_ours(rc);
}

// True when the folder holds nothing; a folder that cannot be listed is
// taken as holding something.
bool is_empty_folder(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  qv::unique_find find(::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoStandard, &found,
                                          FindExSearchNameMatch, nullptr, 0));
  if (!find) return false;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") return false;
  } while (::FindNextFileW(find.get(), &found));
  return true;
}

// A folder that holds anything stays, with what it holds. False only when
// an empty folder of ours could not be removed.
bool remove_folder(const std::wstring& path) {
  qv::unique_file folder;
  const DWORD checked = qv::open_object(path, FILE_READ_ATTRIBUTES, qv::object_kind::folder, folder);
  if (is_missing(checked) || is_not_ours(checked)) return true;
  if (checked != ERROR_SUCCESS) return false;
  folder.reset();
  if (!is_empty_folder(path)) return true;
  const DWORD rc = qv::delete_object(path, qv::object_kind::folder);
  if (rc == ERROR_SUCCESS) ::SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHW, path.c_str(), nullptr);
  return rc == ERROR_SUCCESS || rc == ERROR_DIR_NOT_EMPTY || is_missing(rc) || is_not_ours(rc);
}

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x = {}, y = {};
  return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// The product beside the uninstaller takes back what it registered under
// HKEY_CLASSES_ROOT. It is started only as the file that is really there
// (no link), and held against replacement until it runs.
bool unregister_product(const std::wstring& program) {
  qv::unique_file checked;
  if (qv::open_object(program, FILE_READ_ATTRIBUTES, qv::object_kind::file, checked) != ERROR_SUCCESS) return false;
  qv::unique_file held(::CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held || !same_file(checked.get(), held.get())) return false;
  std::wstring command = L"\"" + program + L"\" " + product::kUnregisterSwitch;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  const std::wstring folder = folder_of(program);
  if (!::CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &info))
    return false;
  qv::unique_handle process(info.hProcess), thread(info.hThread);
  held.reset();
  DWORD exit = 0;
  return ::WaitForSingleObject(process.get(), kUnregisterWaitMs) == WAIT_OBJECT_0 &&
         ::GetExitCodeProcess(process.get(), &exit) && static_cast<int>(exit) == product::kExitUnregistered;
}

bool deleted_or_missing(LSTATUS rc) { return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND; }

// The "Uninstall" entry, the product path value, and the maker's key when
// nothing else is left in it.
bool remove_registration() {
  bool ok = deleted_or_missing(::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ProductUninstallKey(kProductId).c_str()));
  HKEY raw = nullptr;
  const LSTATUS rc = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMakerRegistryKey, 0, KEY_SET_VALUE, &raw);
  if (rc == ERROR_FILE_NOT_FOUND) return ok;
  if (rc != ERROR_SUCCESS) return false;
  {
    const qv::reg_key maker(raw);
    ok = deleted_or_missing(::RegDeleteValueW(maker, product_path_value_name(current_product_identity()).c_str())) &&
         ok;
  }
  return product::delete_key_if_empty(HKEY_LOCAL_MACHINE, kMakerRegistryKey) && ok;
}

// ---- ending: the copy that removes the uninstaller --------------------------

// Copies the uninstaller into the temporary folder and starts the copy with
// "/finish". True when the copy runs; it removes nothing before this
// process has ended.
bool start_finishing_copy(const std::wstring& self, const std::wstring& log, const uninstall::plan& plan) {
  wchar_t temp[MAX_PATH] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH, temp);
  if (n == 0 || n >= MAX_PATH) return false;
  wchar_t copy[MAX_PATH] = {};
  if (!::GetTempFileNameW(temp, kCopyPrefix, 0, copy)) return false;
  if (!::CopyFileW(self.c_str(), copy, FALSE)) {
    ::DeleteFileW(copy);
    return false;
  }
  HANDLE inherited = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &inherited, SYNCHRONIZE,
                         TRUE, 0)) {
    ::DeleteFileW(copy);
    return false;
  }
  qv::unique_handle own(inherited);
  std::vector<std::wstring> folders;
  for (const RecordItem* folder : plan.finish_folders) folders.push_back(folder->path);
  std::wstring command = uninstall::finish_command_line(
      copy, static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(inherited)), self, log, folders);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // The copy works in the temporary folder: a current folder inside the
  // installation folder would keep that folder from going.
  if (!::CreateProcessW(copy, &command[0], nullptr, nullptr, TRUE, 0, nullptr, temp, &startup, &info)) {
    ::DeleteFileW(copy);
    return false;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

int finish(const uninstall::command_line& command) {
  {
    qv::unique_handle original(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(command.process)));
    ::WaitForSingleObject(original.get(), kOriginalWaitMs);
  }
  for (int attempt = 0; attempt < kDeleteAttempts && !remove_file(command.uninstaller); ++attempt)
    ::Sleep(kDeleteRetryMs);
  remove_file(command.log);
  for (const std::wstring& folder : command.folders) remove_folder(folder);
  const std::wstring self = module_path();
  ::MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return code(exit_code::removed);
}

// ---- the removal -----------------------------------------------------------

struct installation {
  std::wstring self;     // this program
  std::wstring log;      // the log beside it
  std::wstring program;  // the product beside it
};

int uninstall_product(const installation& at, bool quiet) {
  const std::wstring label = GetProductLabel(false);
  const auto refuse = [&](unsigned message) {
    if (!quiet) ask(message, MB_OK | MB_ICONERROR, at.log);
    return code(exit_code::log_refused);
  };

  // The log is held against writers from its first reading to its last use.
  qv::unique_file checked;
  if (qv::open_object(at.log, FILE_READ_ATTRIBUTES, qv::object_kind::file, checked) != ERROR_SUCCESS)
    return refuse(QV_UNINSTALL_LOG_MISSING);
  qv::unique_file held(::CreateFileW(at.log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held || !same_file(checked.get(), held.get())) return refuse(QV_UNINSTALL_LOG_MISSING);
  checked.reset();

  LogHeader header;
  bool complete = false;
  const LogReadOutcome outcome = ReadUninstallLog(
      at.log.c_str(),
      [&header](HeaderField field, const std::wstring& value) {
        if (field == HeaderField::Product) header.productLabel = value;
        if (field == HeaderField::InstallFolder) header.installFolder = value;
        if (field == HeaderField::ShortcutFolder) header.shortcutFolder = value;
      },
      [](LogEntry&&) {}, &complete);
  if (outcome != LogReadOutcome::Read || !complete) return refuse(QV_UNINSTALL_LOG_DAMAGED);

  // The entries as the installer itself believes an earlier log: only what
  // names the product's places.
  CInstallRecord record;
  record.productPlaces = EarlierProductPlaces(at.program, SampleFolderNames());
  record.ReadLog(at.log.c_str());

  qv::instance_counter running(product::instance_counter_name());
  while (running.count() > 1) {
    if (quiet || ask(QV_UNINSTALL_RUNNING, MB_RETRYCANCEL | MB_ICONEXCLAMATION, label) != IDRETRY)
      return code(exit_code::declined);
  }
  if (!quiet && ask(QV_UNINSTALL_CONFIRM, MB_YESNO | MB_ICONQUESTION, label) != IDYES)
    return code(exit_code::declined);

  const uninstall::plan plan = uninstall::make_plan(record.earlierItems, at.self);
  std::vector<const RecordItem*> failed;
  // The product that could not take back its registration stays, so that a
  // second run can ask it again.
  bool keep_program = false;
  for (const uninstall::step& step : plan.steps) {
    bool done = true;
    switch (step.what) {
      case uninstall::action::remove_file:
        done = !(keep_program && uninstall::is_same_or_below(step.item->path, at.program)) &&
               remove_file(step.item->path);
        break;
      case uninstall::action::remove_folder:
        done = remove_folder(step.item->path);
        break;
      case uninstall::action::unregister:
        done = unregister_product(at.program);
        keep_program = !done;
        break;
      case uninstall::action::remove_uninstall_entry:
        // Kept while anything else is left: the list of installed programs
        // is where a second run is started from.
        done = failed.empty() && remove_registration();
        break;
    }
    if (!done) failed.push_back(step.item);
  }

  if (failed.empty()) {
    held.reset();
    if (plan.uninstaller) {
      if (start_finishing_copy(at.self, at.log, plan)) {
        if (!quiet) ask(QV_UNINSTALL_DONE, MB_OK | MB_ICONINFORMATION, label);
        return code(exit_code::removed);
      }
      failed.push_back(plan.uninstaller);
    } else {
      // The log does not name this program, which therefore stays, and
      // with it the folders that hold it.
      remove_file(at.log);
      if (!quiet) ask(QV_UNINSTALL_DONE, MB_OK | MB_ICONINFORMATION, label);
      return code(exit_code::removed);
    }
  }

  // What is left stays listed, so that a second run can finish.
  std::vector<const RecordItem*> kept = uninstall::items_to_keep(
      record.earlierItems, plan, failed, [](const RecordItem& folder) {
        return ::GetFileAttributesW(folder.path.c_str()) != INVALID_FILE_ATTRIBUTES;
      });
  held.reset();
  std::size_t next = 0;
  WriteUninstallLog(at.log, header, [&](LogEntry& entry) {
    if (next == kept.size()) return false;
    const RecordItem& item = *kept[next++];
    entry = LogEntryOf(item);
    entry.path = uninstall::log_text(item);
    return true;
  });
  if (!quiet) ask(QV_UNINSTALL_ITEMS_LEFT, MB_OK | MB_ICONWARNING, label, uninstall::failure_list(failed));
  return code(exit_code::items_left);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // As in setup.exe: no library from the program's folder, before anything
  // else; the process locale by which the log is read.
  qv::restrict_dll_search();
  init_process_locale();
  try {
    uninstall::command_line command;
    if (!uninstall::parse_command_line(arguments(), command)) command = uninstall::command_line();
    if (command.finish) return finish(command);

    SetProductId(kProductId);
    SetInitialLanguage();
    installation at;
    at.self = module_path();
    const std::wstring folder = folder_of(at.self);
    at.log = folder + L"\\" + kUninstallLogName;
    at.program = folder + L"\\" + product::kProgramFileName;
    return uninstall_product(at, command.quiet);
  } catch (...) {
    return code(exit_code::items_left);
  }
}
