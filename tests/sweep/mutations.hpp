// Mutated earlier installations: deterministic cases made from a seed, each
// a whole machine state that setup.exe meets at start (the uninstall log, the
// three registry values it reads, the installed program's file), and the
// means to put one case onto the machine.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

// A registry value exactly as it is stored: any type, any bytes.
struct raw_value {
  bool present = false;
  DWORD type = REG_NONE;
  std::string bytes;
};

// What stands at the path the product path value names.
enum class program_file {
  current,          // the installed program of this version
  older,            // an older version (an update)
  newer,            // a newer version
  unversioned,      // a program without a version resource
  damaged_version,  // this version's program with its version resource mutated
  garbage,          // a file of random bytes
  empty,            // an empty file
  folder,           // a folder of that name
  missing,          // nothing
};

struct start_case {
  std::uint32_t id = 0;
  std::string family;  // what was mutated, for the counts
  program_file program = program_file::current;
  std::uint32_t program_seed = 0;  // the mutation of a damaged version resource
  bool log_present = true;
  std::string log;  // the bytes of the uninstall log beside the uninstaller
  raw_value product_path, uninstall_string, language;
};

// Where the earlier installation lies on this machine: the default
// installation folder, as an installation leaves it.
struct machine_places {
  std::wstring program_files;   // C:\Program Files
  std::wstring install_folder;  // ...\Quorvane Systems\Tavimora 2
  std::wstring program;         // ...\Tavimora.exe
  std::wstring uninstaller;     // ...\Uninstall.exe
  std::wstring log;             // ...\Uninstall.ulog
};
machine_places this_machine();

// The inputs the cases start from: two real logs (a quick installation of
// this build and an update from the older one) and the stand-in programs of
// each version.
struct sources {
  std::vector<std::string> logs;
  std::wstring current_program, older_program, newer_program, unversioned_program;
};
sources load_sources();

// Case `id` of the sweep with seed `seed`: the same on every call.
start_case make_case(std::uint64_t seed, std::uint32_t id, const sources& from, const machine_places& places);

// Puts the case onto this machine: the installation folder with the program
// file and the log, the three registry values (each stored as it is, or
// deleted). Empty on success, else what failed.
std::string apply_case(const start_case& c, const sources& from, const machine_places& places);
// Removes what apply_case put there.
void clear_machine(const machine_places& places);

// The families in the order they are tried, for the printed counts.
const std::vector<std::string>& families();

}  // namespace sweep
