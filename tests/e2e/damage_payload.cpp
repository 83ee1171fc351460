// Test tool: makes a copy of setup.exe whose payload directory carries a
// wrong CRC for one file, by replacing resource 260/134 in the copy.
//   e2e_damage_payload <setup.exe> <copy.exe> <file name>
// Exit code 0 when the copy was written; 2 for bad arguments, 3 when the
// payload cannot be read or has no such file, 4 when the copy fails.
#include "tests/e2e/payload_directory.hpp"
#include <windows.h>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  std::string compressed;
  WORD language = 0;
  if (!qvtest::damaged_payload(argv[1], qvtest::payload_damage::wrong_checksum, argv[3], compressed, language))
    return 3;
  return qvtest::write_payload_copy(argv[1], argv[2], compressed, language) ? 0 : 4;
}
