// Helpers shared by the test programs: scratch folders, files, processes
// and the build's own folders as Windows paths.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace qvtest {

// A new empty folder for one test, under the user's temporary folder.
std::wstring scratch_folder(const std::wstring& name);
// Removes a folder tree; read-only files included. Errors are ignored.
void remove_tree(const std::wstring& path);

void write_file(const std::wstring& path, const std::string& bytes);
std::string read_file(const std::wstring& path);

// The build folder and the source folder (set by ctest) as Windows paths.
std::wstring binary_dir();
std::wstring source_dir();
// A Unix path as Wine's Z: drive sees it.
std::wstring unix_to_windows(const std::string& unix_path);

// The Unix side of a Wine prefix, for fixtures that only it can make (Wine
// cannot make junctions; a Unix symbolic link stands in for one, and a
// grant shows only as the Unix mode of its target).
// The Unix path Wine maps a Windows path to; empty when there is none.
std::string unix_path(const std::wstring& path);
// Runs `script` with /bin/sh and waits until it has ended (at most 20 s);
// true when it ended with status 0. Single quotes only in `script`.
bool run_unix_shell(const std::string& script);
// A Unix symbolic link at `link` to `target` (Windows paths); true once
// Wine shows it (a link to a missing target stays invisible).
bool make_unix_link(const std::wstring& target, const std::wstring& link);
// The permission bits of a file or folder as the Unix side sees them
// (e.g. 0700), without following a link at the path; -1 on failure.
int unix_mode(const std::wstring& path);

// The registry key `key` below `root` (created when missing) given an access
// list that refuses new values to everyone (KEY_SET_VALUE denied, the rest
// allowed), as a locked-down machine may: true once opening it to set a
// value is refused.
bool refuse_new_values(HKEY root, const std::wstring& key);

// Runs a command line and waits for it; the exit code, or -1 when it could
// not be started or did not end within the time-out (it is then killed).
long run_process(const std::wstring& command_line, DWORD timeout_ms = 60000);

// A started process that is killed when the object goes away.
class child_process {
public:
  explicit child_process(const std::wstring& command_line);
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;
  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  HANDLE handle() const { return process_; }
  // The exit code, or -1 on time-out.
  long wait(DWORD timeout_ms = 60000);

private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// The whole text of a control, also of another process's: GetWindowText
// returns "" for another process's edit under Wine, while WM_GETTEXT is
// answered by the control itself. Empty when the window does not answer.
std::wstring control_text(HWND control);
// A text cut at its "\r\n" line breaks (a last line without one included).
std::vector<std::wstring> split_lines(const std::wstring& text);

std::wstring quote(const std::wstring& path);
std::wstring widen(const std::string& s);
std::string narrow(const std::wstring& s);

}  // namespace qvtest
