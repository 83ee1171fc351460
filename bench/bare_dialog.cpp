// The smallest dialog program: one dialog template with a text and a
// button, shown modally until it is closed. The wizard benchmark measures
// its start to its first painted dialog as the floor of what a dialog
// program costs to start under the same system.
#include "bench/bare_dialog.h"
#include <windows.h>

namespace {

INT_PTR CALLBACK dialog_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        ::EndDialog(dialog, LOWORD(wp));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  return static_cast<int>(::DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_BARE_DIALOG), nullptr, dialog_proc, 0));
}
