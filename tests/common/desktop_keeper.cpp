// Keeps the test session's desktop up from the first test to the last.
//
// Wine starts the process behind the desktop window (explorer.exe /desktop)
// on the first call that needs the desktop, and hands it that caller's
// standard error; the desktop ends only a second after the last program
// using it has ended. Started from a test program, it would hold ctest's
// output pipe open, and ctest would count that program as running until
// every test running beside it had ended too. This program, started
// detached before the tests, is the one that starts the desktop, and it
// stays until the session's wineserver is stopped.
//   qv_desktop_keeper <ready file>: the file is written once the desktop is up.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  if (!::GetDesktopWindow()) return 3;
  HANDLE ready = ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 4;
  ::CloseHandle(ready);
  ::Sleep(INFINITE);
  return 0;
}
