// The installation run: unpacks the payload with a handler that decides per
// file what is written and records it, makes the shortcuts, writes the
// registry entries, starts the installed program once so that it registers
// itself, and writes the uninstall log. A failed extraction (or a product
// path value that cannot be written) rolls everything back.
//
// It reports to the user only through the installation page, which it
// reaches through `install_page`: one log line per step ending in "OK" or
// "Failed", the progress bar and the status line. What it installed and how
// each step ended it hands back to its caller (`install_result`).
//
// Its decisions are in install_decisions.hpp, the start of the installed
// program in program_start.hpp.
#pragma once
#include "engine/install_settings.hpp"
#include "engine/payload.hpp"
#include "engine/installed_product.hpp"
#include <windows.h>
#include <functional>
#include <memory>
#include <string>

// What the run needs of the installation page.
class install_page {
public:
  virtual ~install_page() = default;
  // With `heading` false, `text` goes at the end of the log without a line
  // break; with `heading` true and no text, a full line of dashes and "\r\n".
  virtual void AppendLine(const std::wstring& text, bool heading = false) = 0;
  // The status line; with `path` set the text is a path line, compacted to
  // fit the control.
  virtual void SetStatus(const std::wstring& text, bool path = false) = 0;
  virtual void ShowProgress() = 0;
  virtual void SetProgress(int percent) = 0;
  // Message `id` of the catalogue in the current language, "%1" replaced.
  virtual std::wstring Message(unsigned id, const std::wstring& arg = {}) = 0;
  // The application's PreTranslateMessage: true when it consumed the message.
  virtual bool PreTranslateMessage(MSG* msg) = 0;
  // The owner of shell calls (the page's window; may be null).
  virtual HWND Window() const = 0;
  // While the extraction runs the page is told of every file and every
  // block, far more often than a screen can show: paced, it may hold back
  // the log text, the status line and the progress bar's position and put
  // them on its controls together, at most once a display frame (when
  // ShowDue finds a frame due). Leaving the paced mode shows everything
  // held back at once. A page that shows everything at once needs neither.
  virtual void SetPaced(bool paced) {}
  virtual void ShowDue() {}
};

// How one step of the run ended.
enum class step_outcome {
  not_run,  // the run ended before it, or the settings leave it out
  succeeded,
  failed,
};

// What one run did.
struct install_result {
  // The product's files are installed (whatever the later steps reported);
  // false when nothing was installed or everything was undone.
  bool installed = false;
  // Where the extraction put the installed program and the uninstaller;
  // empty when it did not reach them.
  std::wstring program_path;
  std::wstring uninstaller_path;
  // The installation folder accepted and the temporary folder named.
  step_outcome preparation = step_outcome::not_run;
  // The payload verified and every file written (or rightly left out).
  step_outcome extraction = step_outcome::not_run;
  // Every shortcut the settings ask for made; not run when they ask for none.
  step_outcome shortcuts = step_outcome::not_run;
  // The product's "Uninstall" entry and its product path value written.
  step_outcome registry = step_outcome::not_run;
  // The installed program started and registered itself (ended with -10).
  step_outcome registration = step_outcome::not_run;
  // The uninstall log written.
  step_outcome log = step_outcome::not_run;
};

// Places where tests put in a payload or a failure of their own.
struct install_run_seams {
  std::function<std::unique_ptr<qv::imemstream>()> open_payload;       // default: the resource
  std::function<void(const std::wstring& program)> write_product_path;  // default: the registry
  // Whether an existing installation folder's owner is one no standard user
  // can be (default: qv::is_trusted_owner). Wine keeps no file owners, so
  // tests answer the question here.
  std::function<bool(PSID owner)> trusted_owner;
};

// Runs the installation and tells what it did.
install_result run_installation(install_settings& settings, install_page& page, const product_identity& product,
                                const install_run_seams& seams = {});

// Dispatches the thread's pending messages, each offered to the page's
// PreTranslateMessage first; a WM_QUIT is posted again and ends the draining.
void drain_messages(install_page& page);
