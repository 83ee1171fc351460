// A user at this machine: setup.exe (the build's, or the older build's)
// started and its wizard driven by messages to the frame's and the pages'
// control ids, reading back what the user sees (page texts, the status
// line, the installation log, message boxes).
#pragma once
#include "tests/common/test_support.hpp"
#include "tests/e2e/setup_run.hpp"
#include <windows.h>
#include <memory>
#include <string>
#include <vector>

namespace lifecycle {

// The build's setup.exe, and the older build's (version 2.30).
std::wstring current_setup();
std::wstring older_setup();

// Well-known folders of this machine.
std::wstring shell_folder(int csidl);
std::wstring default_install_folder();  // Program Files\Quorvane Systems\Tavimora 2
std::wstring default_menu_folder();     // common Programs\Quorvane Systems\Tavimora 2
std::wstring common_data_folder();      // common application data\Quorvane Systems\Tavimora 2
std::wstring sample_folder();           // all-users desktop\Tavimora Examples

using qvtest::control_text;
using qvtest::split_lines;

// Frame buttons: Back 3, Next / Install IDOK, Exit IDCANCEL.
constexpr int kBack = 3;

class wizard_user {
public:
  // Starts `setup` and waits up to `wait_ms` for its wizard (0: not at all,
  // when a box comes first; then await_wizard).
  explicit wizard_user(const std::wstring& setup = current_setup(), DWORD wait_ms = 60000);
  ~wizard_user();
  wizard_user(const wizard_user&) = delete;
  wizard_user& operator=(const wizard_user&) = delete;

  bool has_wizard() const { return frame_ != nullptr; }
  bool await_wizard(DWORD timeout_ms = 60000);
  qvtest::setup_run& process() { return *run_; }
  HWND frame() const { return frame_; }
  HWND page(int n) const { return qvtest::wizard_page(frame_, n); }
  int current() const { return qvtest::current_page(frame_); }
  std::wstring text(HWND parent, int id) const { return control_text(::GetDlgItem(parent, id)); }
  bool enabled(int id) const { return ::IsWindowEnabled(::GetDlgItem(frame_, id)) != FALSE; }
  // The current page's information (1016) and status line (1003).
  std::wstring information() const { return text(page(current()), 1016); }
  std::wstring status() const { return text(page(current()), 1003); }

  // A frame button pressed; returns once the frame has handled it (for
  // Install, the end of the whole run).
  bool press(int id, DWORD timeout_ms = 10000);
  // Next from the start page, the method (advanced or quick), Next.
  void choose_method(bool advanced);
  // The run on the installation page: Install pressed, then its log lines
  // after the summary's line of dashes.
  std::vector<std::wstring> install();
  // After a successful run: Next to the end page, Exit; the exit code.
  long finish();
  // Exit, answering Yes when the wizard asks; the exit code.
  long leave();

private:
  std::unique_ptr<qvtest::setup_run> run_;
  HWND frame_ = nullptr;
};

// The installed program started as a user starts it, until close().
class running_product {
public:
  explicit running_product(const std::wstring& program);
  bool running() const { return window_ != nullptr; }
  // Its main window closed as the user closes it; its exit code.
  long close();

private:
  qvtest::child_process run_;
  HWND window_ = nullptr;
};

// The command a shortcut file starts: its target, quoted, and its arguments.
std::wstring shortcut_command(const std::wstring& link);
// A string value of HKEY_LOCAL_MACHINE; empty when it is missing.
std::wstring machine_text(const std::wstring& key, const std::wstring& name);

// The common installation: the start page, the quick method, Install, the
// end page, Exit. The run's log lines.
std::vector<std::wstring> quick_installation(const std::wstring& setup = current_setup());

}  // namespace lifecycle
