#include "engine/program_start.hpp"
#include "engine/install_decisions.hpp"
#include <climits>
#include <vector>
#include <shlwapi.h>

namespace {

// The installed program's exit code when it has registered itself.
constexpr DWORD kExitRegistered = static_cast<DWORD>(-10);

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
