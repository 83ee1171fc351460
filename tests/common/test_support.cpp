/*
 * Helpers for the test programs: UTF-8 and UTF-16 conversion, mapping Windows paths to Wine's Unix
 * side and back, running /bin/sh scripts whose end is seen through a status file, scratch folders
 * and whole-file reads and writes that throw std::runtime_error on failure, child processes that
 * are killed when their object goes away, a registry key that refuses new values, and reading
 * another process's control text. The only shared state is per-process atomic counters that,
 * together with the process id, keep the names of temporary files and folders apart between calls
 * and between test programs running side by side.
 */
#include "tests/common/test_support.hpp"
#include <atomic>
#include <cstdlib>
#include <sddl.h>
#include <shellapi.h>
#include <stdexcept>
#include <vector>

namespace qvtest {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  // The first call, with no buffer, returns the length in UTF-16 units; the second fills a string
  // of exactly that length.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

std::wstring unix_to_windows(const std::string& unix_path) {
  std::wstring w = widen(unix_path);
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  // "/tmp/x" becomes "Z:\tmp\x", so Z: must map the Unix root.
  return L"Z:" + w;
}

std::string unix_path(const std::wstring& path) {
  using to_unix = char*(CDECL*)(const wchar_t*);
  // Looked up at run time because only Wine's kernel32 has this export; elsewhere the pointer is
  // null and the result is empty.
  auto convert = reinterpret_cast<to_unix>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return {};
  char* unix = convert(path.c_str());
  if (!unix) return {};
  std::string out = unix;
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return out;
}

bool run_unix_shell(const std::string& script) {
  // Wine starts a Unix program for CreateProcessW but hands back no handle
  // that tells when it has ended: the script leaves its status in a file.
  static std::atomic<int> counter{0};
  // The process id and the counter keep concurrent calls and test programs from sharing a status
  // file.
  const std::string done = "/tmp/qvtest-shell-" + std::to_string(::GetCurrentProcessId()) + "-" +
                           std::to_string(counter++);
  const std::wstring done_windows = unix_to_windows(done);
  ::DeleteFileW(done_windows.c_str());
  // The status goes to a .tmp file that mv then renames, so the polled name appears only once it
  // holds the whole status; for the script "true" it holds "0\n".
  std::wstring command = L"/bin/sh -c \"" + widen(script) + L"; echo $? > " + widen(done) + L".tmp; mv " +
                         widen(done) + L".tmp " + widen(done) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  if (info.hProcess) ::CloseHandle(info.hProcess);
  if (info.hThread) ::CloseHandle(info.hThread);
  // 400 polls of 50 ms bound the wait at 20 s.
  for (int i = 0; i < 400; ++i) {
    if (::GetFileAttributesW(done_windows.c_str()) != INVALID_FILE_ATTRIBUTES) {
      const std::string status = read_file(done_windows);
      ::DeleteFileW(done_windows.c_str());
      // Only the first character is compared: "0\n" gives true, while "1\n" or "127\n" gives
      // false.
      return status.compare(0, 1, "0") == 0;
    }
    ::Sleep(50);
  }
  return false;
}

bool make_unix_link(const std::wstring& target, const std::wstring& link) {
  const std::string unix_target = unix_path(target), unix_link = unix_path(link);
  if (unix_target.empty() || unix_link.empty()) return false;
  // Both paths are wrapped in single quotes, so neither may contain one.
  if (!run_unix_shell("ln -s '" + unix_target + "' '" + unix_link + "'")) return false;
  // Wine hides a link whose target is missing, so success also needs the link to be visible from
  // the Windows side.
  return ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int unix_mode(const std::wstring& path) {
  const std::string unix = unix_path(path);
  if (unix.empty()) return -1;
  // The output name depends only on the process id.
  const std::string out = "/tmp/qvtest-mode-" + std::to_string(::GetCurrentProcessId());
  if (!run_unix_shell("stat -c %a '" + unix + "' > " + out)) return -1;
  const std::wstring out_windows = unix_to_windows(out);
  const std::string text = read_file(out_windows);
  ::DeleteFileW(out_windows.c_str());
  try {
    // Read as octal, "700\n" gives 0700 (448); stoi stops at the newline, and empty text throws,
    // which gives -1.
    return std::stoi(text, nullptr, 8);
  } catch (...) {
    return -1;
  }
}

namespace {
std::wstring env_dir(const char* name) {
  const char* v = std::getenv(name);
  // An empty value counts as unset.
  if (!v || !*v) throw std::runtime_error(std::string(name) + " is not set (run the tests through ctest)");
  return unix_to_windows(v);
}
}  // namespace

std::wstring binary_dir() { return env_dir("QV_TEST_BINARY_DIR"); }
std::wstring source_dir() { return env_dir("QV_TEST_SOURCE_DIR"); }

void remove_tree(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      // Skipping the "." and ".." entries keeps the recursion from looping back up the tree.
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      // Subfolders are emptied first, so the RemoveDirectoryW at the end finds this folder empty.
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(child);
      } else {
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryW(path.c_str());
}

std::wstring scratch_folder(const std::wstring& name) {
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  std::wstring root = std::wstring(temp) + L"qvtests";
  ::CreateDirectoryW(root.c_str(), nullptr);
  // A folder name looks like "copy-1234-0".
  std::wstring folder = root + L"\\" + name + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(counter++);
  // Clears anything left under the same name by an earlier process that had the same id.
  remove_tree(folder);
  if (!::CreateDirectoryW(folder.c_str(), nullptr)) throw std::runtime_error("cannot create a scratch folder");
  return folder;
}

void write_file(const std::wstring& path, const std::string& bytes) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + narrow(path));
  DWORD written = 0;
  // For empty content WriteFile is skipped; CREATE_ALWAYS has already created or truncated the
  // file.
  BOOL ok = bytes.empty() || ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(h);
  // A short write is treated as a failure.
  if (!ok || (!bytes.empty() && written != bytes.size())) throw std::runtime_error("cannot write " + narrow(path));
}

std::string read_file(const std::wstring& path) {
  // Sharing both reading and writing lets this open files that another process holds open for
  // writing.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + narrow(path));
  std::string bytes;
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
  ::CloseHandle(h);
  return bytes;
}

std::wstring quote(const std::wstring& path) { return L"\"" + path + L"\""; }

child_process::child_process(const std::wstring& command_line) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command-line buffer, so it gets a writable, null-terminated
  // copy.
  std::vector<wchar_t> cmd(command_line.begin(), command_line.end());
  cmd.push_back(L'\0');
  if (::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ::CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    id_ = pi.dwProcessId;
  }
}

child_process::~child_process() {
  if (!process_) return;
  // A process that is still running is terminated with code 259, then waited on for up to 5 s
  // before its handle is closed.
  if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_, 259);
    ::WaitForSingleObject(process_, 5000);
  }
  ::CloseHandle(process_);
}

long child_process::wait(DWORD timeout_ms) {
  if (!process_) return -1;
  // A time-out and a failed wait both give -1; the process keeps running until the destructor.
  if (::WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  return static_cast<long>(code);
}

bool refuse_new_values(HKEY root, const std::wstring& key) {
  HKEY opened = nullptr;
  if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr) != ERROR_SUCCESS)
    return false;
  PSECURITY_DESCRIPTOR refusing = nullptr;
  LSTATUS set = ERROR_INVALID_DATA;
  // The deny entry for access 0x2 to Everyone comes before the entry allowing full key access, so
  // it takes effect first.
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;0x2;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1,
                                                           &refusing, nullptr)) {
    set = ::RegSetKeySecurity(opened, DACL_SECURITY_INFORMATION, refusing);
    ::LocalFree(refusing);
  }
  ::RegCloseKey(opened);
  if (set != ERROR_SUCCESS) return false;
  HKEY probe = nullptr;
  // The check uses a fresh open, because the access granted to a handle does not change; only a
  // new open shows the new list.
  const LSTATUS probed = ::RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, &probe);
  if (probed == ERROR_SUCCESS) ::RegCloseKey(probe);
  return probed == ERROR_ACCESS_DENIED;
}

long run_process(const std::wstring& command_line, DWORD timeout_ms) {
  // The child is destroyed on return, so a process that timed out is killed there.
  child_process child(command_line);
  return child.wait(timeout_ms);
}

std::wstring control_text(HWND control) {
  DWORD_PTR length = 0;
  // SMTO_ABORTIFHUNG and the 5 s time-out keep a hung window from stalling the test.
  if (!::SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  // The extra element holds the terminating null, which WM_GETTEXT's buffer size counts.
  std::vector<wchar_t> buffer(length + 1);
  DWORD_PTR got = 0;
  if (!::SendMessageTimeoutW(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, 5000, &got))
    return {};
  // got is the number of characters copied, without the null.
  return std::wstring(buffer.data(), static_cast<std::size_t>(got));
}

std::vector<std::wstring> split_lines(const std::wstring& text) {
  std::vector<std::wstring> out;
  std::size_t at = 0;
  // "a\r\nb" gives "a" and "b"; "a\r\n" gives only "a"; empty text gives no lines.
  for (std::size_t end; (end = text.find(L"\r\n", at)) != std::wstring::npos; at = end + 2)
    out.push_back(text.substr(at, end - at));
  if (at < text.size()) out.push_back(text.substr(at));
  return out;
}

}  // namespace qvtest
