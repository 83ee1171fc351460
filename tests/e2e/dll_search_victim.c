/* The control of the planting test: a program that loads a library by its
 * bare name the default way, as setup.exe's own loads and those the system
 * libraries make on its behalf did before their search was restricted.
 *
 *   dll_search_victim <file name>     exit 0 when the library was loaded */
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return LoadLibraryA(argv[1]) ? 0 : 1;
}
