// setup.exe's own start-up (app/startup.cpp is linked in, with its static
// objects) in a program that lacks the manifest dependency on the common
// controls 6.0: the support library's start-up finds them too old, shows
// why and ends the process before main. Reaching main is a failure (0).
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
