#include "engine/install_run.hpp"
#include "engine/install_decisions.hpp"
#include "engine/program_start.hpp"
#include "engine/registry_entries.hpp"
#include "engine/shortcut.hpp"
#include "framework/controls.hpp"
#include "record/path_utils.hpp"
#include "support/errors.hpp"
#include "support/handle.hpp"
#include "support/message_ids.hpp"
#include "support/security.hpp"
#include <boost/filesystem/operations.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cstdio>
#include <optional>
#include <shlobj.h>
#include <shlwapi.h>
#include <vector>

namespace {

// Read, write and delete for BUILT-IN\Users, not inherited: the common-data
// files are shared by every user of the machine.
constexpr DWORD kUsersAccess = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;

// The files of kind "temporary" extracted during one run, removed with
// their folder when the run ends, however it ends.
class temporary_files {
public:
  explicit temporary_files(std::wstring folder) : folder_(std::move(folder)) {}
  ~temporary_files() {
    boost::system::error_code ignored;
    for (const std::wstring& file : files_) boost::filesystem::remove(boost::filesystem::path(file), ignored);
    // Not removed when something else is still in it.
    if (!folder_.empty()) boost::filesystem::remove(boost::filesystem::path(folder_), ignored);
  }
  temporary_files(const temporary_files&) = delete;
  temporary_files& operator=(const temporary_files&) = delete;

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
  std::wstring folder_;
  std::vector<std::wstring> files_;
};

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

// What one run owns while it lasts: its result so far, its temporary
// files, its folders' access lists, the program it is to start and the
// record item of the file being written. The handler works on it.
struct run_state {
  run_state(const std::wstring& install_folder, const std::wstring& temporary_folder)
      : temporaries(temporary_folder), folders(install_folder) {}

  install_result result;
  temporary_files temporaries;
  folder_security_policy folders;
  // The installed program, held from its CRC check until it has been
  // started (or the run ends); released before any rollback deletes it.
  qv::unique_file verified_program;
  // The item of the file being written, from its file_begin to its
  // file_end (or the error that ends the extraction).
  PendingItem file_item;
};

// Ends the log line of a step (or of a file) with "OK" or "Failed".
void finish_line(install_page& page, bool ok) {
  page.AppendLine(page.Message(ok ? msg::kStepOk : msg::kStepFailed) + L"\r\n");
}

// The notification handler of the extraction.
class install_handler {
public:
  install_handler(install_settings& settings, install_page& page, qv::imemstream& payload, run_state& run)
      : settings_(settings), page_(page), payload_(payload), run_(run) {}

  notification::result operator()(notification n) {
    notification::result reply = std::visit([this](auto& alternative) { return handle(alternative); }, n.value);
    // Reached only when nothing above raised an error.
    page_.ShowDue();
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
    if (begin.shared_folder) run_.folders.add_shared(*begin.shared_folder);
    if (entry.kind == static_cast<std::uint32_t>(entry_kind::program)) run_.result.program_path = destination;
    if (entry.kind == static_cast<std::uint32_t>(entry_kind::uninstaller)) run_.result.uninstaller_path = destination;

    const bool common = entry.kind == static_cast<std::uint32_t>(entry_kind::common_data);
    const bool earlier = common && settings_.m_nEarlierState != EarlierState::None &&
                         settings_.m_record.IsEarlierFile(destination);
    const bool exists = common && SomethingAt(destination);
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
    if (decision.temporary) run_.temporaries.add(destination);
    // The line is shown before the record is asked, so that a file whose
    // earlier version cannot be moved aside ends its own line in "Failed".
    const std::wstring text = page_.Message(msg::kCopyingFile, quote_spaces(destination));
    page_.SetStatus(text, true);
    page_.AppendLine(text);
    if (decision.record) run_.file_item = begin_file(settings_.m_record, destination, entry.kind, decision.copy_flag);
    return notification::result::proceed;
  }

  notification::result handle(const notification::file_end& end) {
    const payload_entry& entry = end.entry;
    if (entry.kind == static_cast<std::uint32_t>(entry_kind::program)) keep_program(entry.destination, end.verified);
    if (entry.kind == static_cast<std::uint32_t>(entry_kind::common_data)) grant_users(entry.destination);
    run_.file_item.commit(true);  // a temporary file has no item
    finish_line(page_, true);
    return notification::result::proceed;
  }

  notification::result handle(const notification::progress& progress) {
    page_.SetProgress(progress_percent(progress.position, progress.total));
    return notification::result::proceed;
  }

  notification::result handle(const notification::finish&) { return notification::result::proceed; }

  notification::result handle(const notification::error& error) {
    run_.file_item.commit(false);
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
    run_.verified_program = std::move(*verified);
  }

  install_settings& settings_;
  install_page& page_;
  qv::imemstream& payload_;
  run_state& run_;
};

// The page paced while the run lasts; what it held back is shown when the
// run ends, however it ends.
class paced_page {
public:
  explicit paced_page(install_page& page) : page_(page) { page_.SetPaced(true); }
  ~paced_page() { page_.SetPaced(false); }
  paced_page(const paced_page&) = delete;
  paced_page& operator=(const paced_page&) = delete;

private:
  install_page& page_;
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

step_outcome outcome(bool ok) { return ok ? step_outcome::succeeded : step_outcome::failed; }

// Ends the line of a step with "OK" or "Failed" and gives its outcome.
step_outcome finish_step(install_page& page, bool ok) {
  finish_line(page, ok);
  return outcome(ok);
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

// --- The run.

install_result run_installation(install_settings& settings, install_page& page, const product_identity& product,
                                const install_run_seams& seams) {
  // The wait cursor from here until the run ends (or until the shell has
  // been told about the new file type); the earlier cursor comes back on
  // every path out.
  std::optional<CWaitCursor> cursor;
  // Nothing is painted while the run lasts except while the extraction
  // drains the queue: the page shows what it holds back then, and all of it
  // when the run ends.
  const paced_page paced(page);
  page.AppendLine(std::wstring(), true);
  cursor.emplace();
  page.SetStatus(page.Message(msg::kPreparingInstallation));

  install_result not_prepared;
  not_prepared.preparation = step_outcome::failed;

  // Before anything is written: the installation folder, when it exists,
  // is a folder that only administrators control.
  std::function<bool(PSID)> trusted_owner = seams.trusted_owner;
  if (!trusted_owner) trusted_owner = [](PSID owner) { return qv::is_trusted_owner(owner); };
  if (const DWORD refused = qv::check_installation_folder(settings.m_strInstallFolder, trusted_owner)) {
    refuse_install_folder(page, refused);
    return not_prepared;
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
    return not_prepared;
  }
  settings.m_strTempFolder = temporary_folder_name(temp, random_uuid_text());

  const std::wstring sample_folder = page.Message(msg::kSampleFolderName, product.family);
  run_state run(settings.m_strInstallFolder, settings.m_strTempFolder);
  install_result& result = run.result;
  folder_security_scope folder_security(settings.m_record, run.folders);
  // A new installation folder is made now, with its list, and asked about
  // once more: whoever made it first in the meantime owns it.
  settings.m_record.CreateFolders(settings.m_strInstallFolder);
  if (const DWORD refused = qv::check_installation_folder(settings.m_strInstallFolder, trusted_owner)) {
    settings.m_record.Rollback();
    refuse_install_folder(page, refused);
    return not_prepared;
  }
  result.preparation = step_outcome::succeeded;
  page.SetProgress(0);
  page.ShowProgress();

  std::unique_ptr<qv::imemstream> payload = seams.open_payload ? seams.open_payload() : open_payload();
  if (!payload) payload = std::make_unique<qv::imemstream>();
  const bool extracted = extract_payload(*payload, settings.m_strInstallFolder, sample_folder,
                                         settings.m_strTempFolder, install_handler(settings, page, *payload, run));
  result.extraction = outcome(extracted);
  if (!extracted) {
    run.verified_program.reset();
    run.file_item.commit(false);
    settings.m_record.Rollback();
    return std::move(result);
  }

  make_read_only(result.program_path);
  make_read_only(result.uninstaller_path);

  if (settings.m_bMenuShortcut || settings.m_bDesktopShortcut) {
    start_step(page, msg::kCreatingShortcuts);
    const shortcut_names names{product.label, page.Message(msg::kUninstallShortcutName, product.family)};
    result.shortcuts = finish_step(page, create_product_shortcuts(settings, names, result.program_path,
                                                                  result.uninstaller_path, page.Window()));
  }

  start_step(page, msg::kWritingRegistryData);
  const bool registry_ok =
      write_uninstall_entry(result.program_path, result.uninstaller_path, product, settings.m_record);
  try {
    if (seams.write_product_path)
      seams.write_product_path(result.program_path);
    else
      write_product_path(result.program_path, product);
  } catch (...) {
    // Whatever the write raised, the installation cannot be found again
    // by the next setup: it is undone.
    run.verified_program.reset();
    settings.m_record.Rollback();
    result.registry = finish_step(page, false);
    page.SetStatus(page.Message(msg::kInstallationFailed, L"-1"));
    return std::move(result);
  }
  result.registry = outcome(registry_ok);
  const bool registered = start_installed_program(settings, result.program_path, std::move(run.verified_program));
  result.registration = outcome(registered);
  if (registered) {
    // The program has registered its file type: let the shell see it.
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
    cursor.reset();
  }
  // One line for the registry and the program's own registration.
  finish_line(page, registry_ok && registered);

  start_step(page, msg::kWritingInstallationData);
  // Without a place for the log (no uninstaller, or a path too long for the
  // log's name) the record is still asked: it deletes the run's backups.
  const std::wstring log_path = uninstall_log_path(result.uninstaller_path);
  result.log = finish_step(page, settings.m_record.WriteLog(log_path, settings.m_strInstallFolder,
                                                            settings.m_strMenuFolder));

  page.SetStatus(page.Message(msg::kClickToContinue, page.Message(msg::kNext)));
  result.installed = true;
  return std::move(result);
}
