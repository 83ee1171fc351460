#include "engine/install_run.hpp"
#include "engine/registry_entries.hpp"
#include "engine/shortcut.hpp"
#include "framework/controls.hpp"
#include "record/path_utils.hpp"
#include "record/uninstall_log.hpp"
#include "support/errors.hpp"
#include "support/handle.hpp"
#include "support/message_ids.hpp"
#include "support/security.hpp"
#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <shlobj.h>
#include <shlwapi.h>
#include <vector>

namespace {

// Read, write and delete for BUILT-IN\Users, not inherited: the common-data
// files are shared by every user of the machine.
constexpr DWORD kUsersAccess = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
constexpr DWORD kExitRegistered = static_cast<DWORD>(-10);

// The files of kind "temporary" extracted during one run, removed with
// their folder when the run ends, however it ends.
class temporary_files {
public:
  explicit temporary_files(std::wstring folder) : folder_(std::move(folder)) { current_ = this; }
  ~temporary_files() {
    if (current_ == this) current_ = nullptr;
    boost::system::error_code ignored;
    for (const std::wstring& file : files_) boost::filesystem::remove(boost::filesystem::path(file), ignored);
    // Not removed when something else is still in it.
    if (!folder_.empty()) boost::filesystem::remove(boost::filesystem::path(folder_), ignored);
  }
  temporary_files(const temporary_files&) = delete;
  temporary_files& operator=(const temporary_files&) = delete;

  // The list of the run under way; null between runs.
  static temporary_files* current() { return current_; }
  // Listed before it is written, so that the teardown removes it whatever
  // happens next. The folder is made when its first file arrives (the
  // extraction itself creates no folders, and temporary files are not part
  // of the installation record).
  void add(const std::wstring& file) {
    files_.push_back(file);
    if (!::CreateDirectoryW(folder_.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      throw std::system_error(static_cast<int>(::GetLastError()), std::system_category());
  }

private:
  static temporary_files* current_;
  std::wstring folder_;
  std::vector<std::wstring> files_;
};
temporary_files* temporary_files::current_ = nullptr;

// The record's begin operation for a file that is about to be written.
// This is the one place where the record's answer about the backup of an
// earlier file is turned into the end of the extraction (a std::system_error
// thrown here reaches the extraction's error notification unchanged).
PendingItem begin_file(CInstallRecord& record, const std::wstring& path, std::uint32_t kind, bool copy) {
  PendingItem item = record.BeginFile(path, static_cast<std::int32_t>(kind), copy);
  // The earlier file could not be moved aside: the file is not written.
  // The item closes as failed with its guard (rollback leaves that path
  // alone) and the extraction ends with the system error.
  if (const DWORD refused = item.error()) throw std::system_error(static_cast<int>(refused), std::system_category());
  return item;
}

// The users' grant on a common-data file that this run wrote or that the
// earlier installation recorded: only on that very file (no link, no
// second name, where its path says), set through its handle. A refusal
// ends the extraction with the system's code.
void grant_users(const std::wstring& path) {
  if (const DWORD code = qv::set_users_access(path, qv::object_kind::file, kUsersAccess, 0))
    throw std::system_error(static_cast<int>(code), std::system_category());
}

// The access lists the run's own folders get when the record creates them:
// the installation folder only administrators control, the shared folders
// that hold files with the Users entry (what the parent passes on is added
// by the system). Every other folder gets what its parent passes on.
class folder_security_policy {
public:
  explicit folder_security_policy(const std::wstring& install_folder) : install_folder_(install_folder) {}

  void add_shared(const std::wstring& folder) {
    for (const std::wstring& known : shared_)
      if (known == folder) return;
    shared_.push_back(folder);
  }

  SECURITY_ATTRIBUTES* operator()(const std::wstring& folder) {
    if (same_path(fs::path(folder), fs::path(install_folder_))) {
      if (!protected_) protected_ = std::make_unique<qv::new_folder_security>(qv::protected_folder_acl(), true);
      return protected_->get();
    }
    for (const std::wstring& shared : shared_) {
      if (!same_path(fs::path(folder), fs::path(shared))) continue;
      if (!shared_security_) {
        qv::sid users(qv::well_known_sid::users);
        shared_security_ = std::make_unique<qv::new_folder_security>(
            qv::build_users_acl(nullptr, users.get(), kSharedFolderAccess, kSharedFolderInheritance), false);
      }
      return shared_security_->get();
    }
    return nullptr;
  }

private:
  std::wstring install_folder_;
  std::vector<std::wstring> shared_;
  std::unique_ptr<qv::new_folder_security> protected_, shared_security_;
};

// The record asks the run's policy while the run lasts, and nothing after it.
class folder_security_scope {
public:
  folder_security_scope(CInstallRecord& record, folder_security_policy& policy) : record_(record) {
    // When no list can be built the record does not make the folder.
    record_.folderSecurity = [&policy](const std::wstring& folder) { return policy(folder); };
  }
  ~folder_security_scope() { record_.folderSecurity = nullptr; }
  folder_security_scope(const folder_security_scope&) = delete;
  folder_security_scope& operator=(const folder_security_scope&) = delete;

private:
  CInstallRecord& record_;
};

// Ends the log line of a step (or of a file) with "OK" or "Failed".
void finish_line(install_page& page, bool ok) {
  page.AppendLine(page.Message(ok ? msg::kStepOk : msg::kStepFailed) + L"\r\n");
}

// The notification handler of the extraction.
class install_handler {
public:
  install_handler(install_settings& settings, install_page& page, qv::imemstream& payload,
                  folder_security_policy& folders, qv::unique_file& verified_program, PendingItem& file_item)
      : settings_(settings),
        page_(page),
        payload_(payload),
        folders_(folders),
        verified_program_(verified_program),
        file_item_(file_item) {}

  notification::result operator()(notification n) {
    notification::result reply = std::visit([this](auto& alternative) { return handle(alternative); }, n.value);
    // Reached only when nothing above raised an error.
    drain_messages(page_);
    return reply;
  }

private:
  notification::result handle(const notification::start&) {
    page_.SetStatus(page_.Message(msg::kPreparingInstallation));
    page_.AppendLine(page_.Message(msg::kPreparingInstallation));
    if (!verify_payload(payload_))  // a bzip2 error travels on as it is
      throw std::system_error(make_error_code(compress_error::invalid_payload));
    finish_line(page_, true);
    return notification::result::proceed;
  }

  notification::result handle(const notification::file_begin& begin) {
    const payload_entry& entry = begin.entry;
    const std::wstring& destination = entry.destination;
    if (begin.shared_folder) folders_.add_shared(*begin.shared_folder);
    if (entry.kind == static_cast<std::uint32_t>(entry_kind::program)) page_.m_strProgramPath = destination;
    if (entry.kind == static_cast<std::uint32_t>(entry_kind::uninstaller)) page_.m_strUninstallerPath = destination;

    const bool common = entry.kind == static_cast<std::uint32_t>(entry_kind::common_data);
    const bool earlier = common && settings_.m_nEarlierState != EarlierState::None &&
                         settings_.m_record.IsEarlierFile(destination);
    const bool exists = common && !earlier && ::PathFileExistsW(destination.c_str());
    const file_decision decision = decide_file(entry.kind, settings_.m_nEarlierState, earlier, exists);

    switch (decision.what) {
      case file_decision::action::skip:
        return notification::result::skip;
      case file_decision::action::regrant:
        grant_users(destination);
        return notification::result::skip;
      case file_decision::action::take_over:
        // Recorded, but not granted: nothing proves that this run or an
        // earlier installation made it.
        begin_file(settings_.m_record, destination, entry.kind, decision.copy_flag).commit(true);
        return notification::result::skip;
      case file_decision::action::copy:
        break;
    }
    if (decision.temporary) {
      if (temporary_files* list = temporary_files::current()) list->add(destination);
    }
    // The line is shown before the record is asked, so that a file whose
    // earlier version cannot be moved aside ends its own line in "Failed".
    const std::wstring text = page_.Message(msg::kCopyingFile, quote_spaces(destination));
    page_.SetStatus(text, true);
    page_.AppendLine(text);
    if (decision.record) file_item_ = begin_file(settings_.m_record, destination, entry.kind, decision.copy_flag);
    return notification::result::proceed;
  }

  notification::result handle(const notification::file_end& end) {
    const payload_entry& entry = end.entry;
    if (entry.kind == static_cast<std::uint32_t>(entry_kind::program)) keep_program(entry.destination, end.verified);
    if (entry.kind == static_cast<std::uint32_t>(entry_kind::common_data)) grant_users(entry.destination);
    file_item_.commit(true);  // a temporary file has no item
    finish_line(page_, true);
    return notification::result::proceed;
  }

  notification::result handle(const notification::progress& progress) {
    page_.SetProgress(progress_percent(progress.position, progress.total));
    return notification::result::proceed;
  }

  notification::result handle(const notification::finish&) { return notification::result::proceed; }

  notification::result handle(const notification::error& error) {
    file_item_.commit(false);
    finish_line(page_, false);
    page_.SetStatus(page_.Message(msg::kInstallationFailed, error_code_text(error.code)));
    return notification::result::proceed;
  }

  // The program that the run starts later is held from its CRC check on,
  // through the handle it was checked with, so that nobody can write,
  // delete or rename it in between. That handle must be the file at the
  // path the program is started by, not a file reached through a link.
  void keep_program(const std::wstring& path, qv::unique_file* verified) {
    if (!verified || !*verified || !is_file_at_path(verified->get(), path))
      throw std::system_error(ERROR_CANT_ACCESS_FILE, std::system_category());
    verified_program_ = std::move(*verified);
  }

  install_settings& settings_;
  install_page& page_;
  qv::imemstream& payload_;
  folder_security_policy& folders_;
  qv::unique_file& verified_program_;
  // The item of the file being written, from its file_begin to its
  // file_end (or the error that ends the extraction).
  PendingItem& file_item_;
};

// The installation folder is refused: the status line gives the system's
// code, the log the system's own text of it.
void refuse_install_folder(install_page& page, DWORD code) {
  page.SetStatus(
      page.Message(msg::kInstallationFailed, error_code_text({static_cast<int>(code), std::system_category()})));
  page.AppendLine(qv::system_message(code) + L"\r\n");
}

void start_step(install_page& page, unsigned message) {
  const std::wstring text = page.Message(message);
  page.SetStatus(text);
  page.AppendLine(text);
}

// The installer's mutex, given up while the installed program runs and
// taken back however the start ends.
class mutex_given_up {
public:
  explicit mutex_given_up(qv::named_mutex& mutex) : mutex_(mutex), was_owned_(mutex.owned()) {
    if (was_owned_) mutex_.unlock();
  }
  ~mutex_given_up() {
    if (was_owned_) mutex_.try_lock();
  }
  mutex_given_up(const mutex_given_up&) = delete;
  mutex_given_up& operator=(const mutex_given_up&) = delete;

private:
  qv::named_mutex& mutex_;
  bool was_owned_;
};

// The uninstall log beside the uninstaller; empty when the path cannot be made.
std::wstring uninstall_log_path(const std::wstring& uninstaller_path) {
  if (uninstaller_path.empty() || uninstaller_path.size() >= MAX_PATH) return {};
  wchar_t path[MAX_PATH] = {};
  uninstaller_path.copy(path, uninstaller_path.size());
  if (!::PathRemoveFileSpecW(path) || !::PathAppendW(path, kUninstallLogName)) return {};
  return path;
}

void make_read_only(const std::wstring& path) {
  if (path.empty()) return;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}

std::wstring random_uuid_text() {
  boost::uuids::random_generator generate;
  return boost::uuids::to_wstring(generate());
}

}  // namespace

// --- The decisions.

file_decision decide_file(std::uint32_t kind, EarlierState earlier_state, bool earlier_file, bool exists) {
  file_decision d;
  switch (static_cast<entry_kind>(kind)) {
    case entry_kind::common_data:
      // A common-data file that is already there is never overwritten.
      if (earlier_state != EarlierState::None && earlier_file) {
        d.what = file_decision::action::regrant;
        d.record = false;
      } else if (exists) {
        d.what = file_decision::action::take_over;
        d.copy_flag = true;
      } else {
        d.copy_flag = true;
      }
      break;
    case entry_kind::sample:
      // An update keeps the user's samples as they are.
      if (earlier_state == EarlierState::OlderVersion) {
        d.what = file_decision::action::skip;
        d.record = false;
      }
      break;
    case entry_kind::temporary:
      d.record = false;
      d.temporary = true;
      break;
    default:  // the program, the uninstaller, the languages and unknown kinds
      break;
  }
  return d;
}

int progress_percent(std::uint64_t position, std::uint64_t total) {
  if (total == 0) return 0;
  const double quotient = static_cast<double>(position) / static_cast<double>(total);
  double percent = std::floor(quotient * 100.0 + 0.5);
  if (percent > 100.0) percent = 100.0;
  if (percent >= 100.0 && position < total) percent = 99.0;
  return static_cast<int>(percent);
}

std::wstring error_code_text(const std::error_code& code) {
  wchar_t text[32] = {};
  if (code.category() == std::system_category())
    std::swprintf(text, 32, L"1:%08X", static_cast<unsigned>(code.value()));
  else if (code.category() == std::generic_category())
    std::swprintf(text, 32, L"2:%08X", static_cast<unsigned>(code.value()));
  else if (code.category() == compress_category())
    std::swprintf(text, 32, L"%d", code.value());
  else
    std::swprintf(text, 32, L"%d", static_cast<int>(compress_error::unexpected_error));
  return text;
}

std::wstring update_argument(std::uint64_t earlier_version) {
  if (earlier_version == 0) return {};
  return (boost::wformat(L" /update=%|1$016x|") % earlier_version).str();
}

std::wstring quote_spaces(const std::wstring& path) {
  if (path.size() + 2 < MAX_PATH) {
    wchar_t buffer[MAX_PATH] = {};
    path.copy(buffer, path.size());
    ::PathQuoteSpacesW(buffer);
    return buffer;
  }
  // Too long for the shell's buffer: quoted the same way by hand.
  return path.find(L' ') == std::wstring::npos ? path : L"\"" + path + L"\"";
}

std::wstring product_command_line(const std::wstring& program_path, std::uint64_t earlier_version) {
  return quote_spaces(program_path) + L" /Register /Background" + update_argument(earlier_version);
}

std::wstring temporary_folder_name(const std::wstring& temp_path, const std::wstring& uuid) {
  return temp_path + L"quorvane_{" + uuid + L"}";
}

void drain_messages(install_page& page) {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the message loop that is to end.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (!page.PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

std::wstring dos_path_of_final_path(const std::wstring& final_path) {
  static const std::wstring kUnc = L"\\\\?\\UNC\\";
  static const std::wstring kLocal = L"\\\\?\\";
  if (final_path.compare(0, kUnc.size(), kUnc) == 0) return L"\\\\" + final_path.substr(kUnc.size());
  if (final_path.compare(0, kLocal.size(), kLocal) == 0) return final_path.substr(kLocal.size());
  return final_path;
}

namespace {

bool same_path_text(const std::wstring& a, const std::wstring& b) {
  if (a.size() > INT_MAX || b.size() > INT_MAX) return false;
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The text a path function writes: `call(buffer, size)` gives the length
// when the text fitted, the size it needs when it did not, 0 on failure
// (then the text is empty).
template <typename Call>
std::wstring path_text(Call call) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

}  // namespace

bool is_file_at_path(HANDLE file, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
  // Where the handle really is, with every link on the way resolved.
  const std::wstring final_path = path_text([file](wchar_t* buffer, DWORD size) {
    return ::GetFinalPathNameByHandleW(file, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  // Where the path says it is: made absolute, and with short names made long.
  const std::wstring full = path_text([&path](wchar_t* buffer, DWORD size) {
    return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr);
  });
  if (final_path.empty() || full.empty()) return false;
  const std::wstring long_path = path_text([&full](wchar_t* buffer, DWORD size) {
    return ::GetLongPathNameW(full.c_str(), buffer, size);
  });
  return same_path_text(dos_path_of_final_path(final_path), long_path.empty() ? full : long_path);
}

// --- Starting the installed program.

bool start_installed_program(install_settings& settings, const std::wstring& program_path,
                             qv::unique_file verified_program) {
  PendingItem classes_root = settings.m_record.BeginClassesRootEntries();
  std::wstring command = product_command_line(program_path, settings.m_nEarlierVersion);
  std::vector<wchar_t> command_buffer(command.begin(), command.end());
  command_buffer.push_back(L'\0');
  std::wstring folder = program_path;
  {
    wchar_t buffer[MAX_PATH] = {};
    if (program_path.size() < MAX_PATH) {
      program_path.copy(buffer, program_path.size());
      if (::PathRemoveFileSpecW(buffer)) folder = buffer;
    }
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNOACTIVATE;
  PROCESS_INFORMATION info = {};
  DWORD exit_code = 0;
  bool started = false;
  // Only the program that was checked is started, and it is named by its
  // path, so that the command line's first token cannot pick another one.
  if (verified_program) {
    mutex_given_up given_up(settings.m_instanceLock);
    const BOOL created = ::CreateProcessW(program_path.c_str(), command_buffer.data(), nullptr, nullptr, FALSE,
                                          HIGH_PRIORITY_CLASS, nullptr, folder.c_str(), &startup, &info);
    // The process has its image: the file need not be held any longer.
    verified_program.reset();
    if (created) {
      qv::unique_handle process(info.hProcess);
      qv::unique_handle thread(info.hThread);
      // The run, and the user interface with it, waits for the program.
      ::WaitForSingleObject(process.get(), INFINITE);
      started = ::GetExitCodeProcess(process.get(), &exit_code) != FALSE;
    }
  }  // handles closed, then the mutex is taken back
  const bool registered = started && exit_code == kExitRegistered;
  classes_root.commit(registered);
  return registered;
}

// --- The run.

bool run_installation(install_settings& settings, install_page& page, const product_identity& product,
                      const install_run_seams& seams) {
  // The wait cursor from here until the run ends (or until the shell has
  // been told about the new file type); the earlier cursor comes back on
  // every path out.
  std::optional<CWaitCursor> cursor;
  page.m_strProgramPath.clear();
  page.m_strUninstallerPath.clear();
  page.AppendLine(std::wstring(), true);
  cursor.emplace();
  page.SetStatus(page.Message(msg::kPreparingInstallation));

  // Before anything is written: the installation folder, when it exists,
  // is a folder that only administrators control.
  std::function<bool(PSID)> trusted_owner = seams.trusted_owner;
  if (!trusted_owner) trusted_owner = [](PSID owner) { return qv::is_trusted_owner(owner); };
  if (const DWORD refused = qv::check_installation_folder(settings.m_strInstallFolder, trusted_owner)) {
    refuse_install_folder(page, refused);
    return false;
  }

  wchar_t temp[MAX_PATH] = {};
  const DWORD temp_length = ::GetTempPathW(MAX_PATH, temp);
  if (temp_length == 0 || temp_length > 246) {
    // A path too long for the folder name to follow counts as a failure
    // with the code the system gives for it.
    const DWORD code = temp_length == 0 ? ::GetLastError() : ERROR_BUFFER_OVERFLOW;
    wchar_t text[64] = {};
    std::swprintf(text, 64, L"%08x (%ls)", static_cast<unsigned>(code), L"GetTempPath");
    page.SetStatus(page.Message(msg::kInstallationFailed, text));
    page.AppendLine(std::wstring(text) + L"\r\n");
    return false;
  }
  settings.m_strTempFolder = temporary_folder_name(temp, random_uuid_text());

  const std::wstring sample_folder = page.Message(msg::kSampleFolderName, product.family);
  folder_security_policy folders(settings.m_strInstallFolder);
  folder_security_scope folder_security(settings.m_record, folders);
  // A new installation folder is made now, with its list, and asked about
  // once more: whoever made it first in the meantime owns it.
  settings.m_record.CreateFolders(settings.m_strInstallFolder);
  if (const DWORD refused = qv::check_installation_folder(settings.m_strInstallFolder, trusted_owner)) {
    settings.m_record.Rollback();
    refuse_install_folder(page, refused);
    return false;
  }
  temporary_files temporaries(settings.m_strTempFolder);
  page.SetProgress(0);
  page.ShowProgress();

  std::unique_ptr<qv::imemstream> payload = seams.open_payload ? seams.open_payload() : open_payload();
  if (!payload) payload = std::make_unique<qv::imemstream>();
  // The installed program, held from its CRC check until it has been
  // started (or the run ends); released before any rollback deletes it.
  qv::unique_file verified_program;
  PendingItem file_item;
  const bool extracted =
      extract_payload(*payload, settings.m_strInstallFolder, sample_folder, settings.m_strTempFolder,
                      install_handler(settings, page, *payload, folders, verified_program, file_item));
  if (!extracted) {
    verified_program.reset();
    file_item.commit(false);
    settings.m_record.Rollback();
    return false;
  }

  make_read_only(page.m_strProgramPath);
  make_read_only(page.m_strUninstallerPath);

  if (settings.m_bMenuShortcut || settings.m_bDesktopShortcut) {
    start_step(page, msg::kCreatingShortcuts);
    const shortcut_names names{product.label, page.Message(msg::kUninstallShortcutName, product.family)};
    finish_line(page, create_product_shortcuts(settings, names, page.m_strProgramPath, page.m_strUninstallerPath,
                                               page.Window()));
  }

  start_step(page, msg::kWritingRegistryData);
  const bool registry_ok = write_uninstall_entry(page.m_strProgramPath, page.m_strUninstallerPath, product,
                                                 settings.m_record);
  try {
    if (seams.write_product_path)
      seams.write_product_path(page.m_strProgramPath);
    else
      write_product_path(page.m_strProgramPath, product);
  } catch (...) {
    // Whatever the write raised, the installation cannot be found again
    // by the next setup: it is undone.
    verified_program.reset();
    settings.m_record.Rollback();
    finish_line(page, false);
    page.SetStatus(page.Message(msg::kInstallationFailed, L"-1"));
    return false;
  }
  const bool registered = start_installed_program(settings, page.m_strProgramPath, std::move(verified_program));
  if (registered) {
    // The program has registered its file type: let the shell see it.
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
    cursor.reset();
  }
  finish_line(page, registry_ok && registered);

  start_step(page, msg::kWritingInstallationData);
  const std::wstring log_path = uninstall_log_path(page.m_strUninstallerPath);
  finish_line(page, !log_path.empty() &&
                        settings.m_record.WriteLog(log_path, settings.m_strInstallFolder, settings.m_strMenuFolder));

  page.SetStatus(page.Message(msg::kClickToContinue, page.Message(msg::kNext)));
  return true;
}
