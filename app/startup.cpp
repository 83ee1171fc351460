// The objects whose construction starts the process, all in this one
// translation unit: the language guarantees that they are constructed in the
// order they are defined here, whatever the order in which the linker lays
// out the program's other files (which hold no such objects; everything
// process-wide there is a function-local static created on first use).
//
//   1. the DLL search restricted to the system folder
//   2. the processor check (SSE2, else a three-language message, exit code 1)
//   3. the process locale (else "Initialization Error", exit code -11)
//   4. the support library's start-up
//   5. the default message-box hooks
//   6. the one application object
#include "app/install_app.hpp"
#include "app/startup_trace.hpp"
#include "framework/win_app.hpp"
#include "support/errors.hpp"
#include "support/message_box.hpp"
#include "support/process_locale.hpp"
#include "support/system_library.hpp"
#include <exception>
#include <string>
#include <windows.h>

namespace {

// The exit code of a process whose locale could not be set up.
constexpr int kExitCodeLocale = -11;
// The exit code of a processor without SSE2.
constexpr int kExitCodeProcessor = 1;

// First of all: from here on no library is looked for in the program's
// folder (a Downloads folder, usually, that anyone may have put a DLL into)
// or in the current folder, whoever loads it: this program, the system
// libraries on its behalf (themes, the window manager, cryptography), or a
// message box. What fails here leaves the search as it was; the program's
// own loads name the system folder anyway.
struct dll_search_restriction {
  dll_search_restriction() {
    qv::restrict_dll_search();
    TraceStartup(L"dll search");
  }
};

struct processor_check {
  processor_check() {
    if (!::IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) {
      ::MessageBoxW(nullptr,
                    L"This Version is not compatible with your Configuration.\n\n"
                    L"Cette version n'est pas compatible avec votre configuration.\n\n"
                    L"Diese Version ist nicht mit Ihrer Konfiguration kompatibel.",
                    nullptr, MB_ICONERROR);
      ::ExitProcess(kExitCodeProcessor);
    }
    TraceStartup(L"processor");
  }
};

struct process_locale {
  process_locale() {
    if (!init_process_locale()) {
      ::MessageBoxW(nullptr, L"Initialization Error", nullptr, MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
      ::ExitProcess(static_cast<UINT>(kExitCodeLocale));
    }
    TraceStartup(L"locale");
  }
};

// The support library's start-up runs before any window exists; what it
// throws (an old common-controls library, an unresolvable known folder, a
// security descriptor that cannot be built) is shown and ends the process.
struct support_startup {
  support_startup() {
    try {
      qv::startup();
    } catch (...) {
      StopAtStartup();
    }
    TraceStartup(L"support");
  }
};

struct default_hooks {
  default_hooks() {
    qv::install_default_message_box_hooks();
    TraceStartup(L"hooks");
  }
};

const dll_search_restriction g_dll_search_restriction;
const processor_check g_processor_check;
const process_locale g_process_locale;
const support_startup g_support_startup;
const default_hooks g_default_hooks;

}  // namespace

// The entry point, wWinMain, is wizard/setup_main.cpp: it gives this object
// the wizard before the framework calls InitInstance.
CInstallApp theApp;
