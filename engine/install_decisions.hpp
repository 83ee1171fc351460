// The installation run's decisions as pure functions of their inputs:
// what becomes of a payload entry, the progress bar's position, how an
// error code is shown, the installed program's command line, the names of
// the run's temporary folder and of the uninstall log. The run's steps
// (install_run.hpp) and the start of the installed program
// (program_start.hpp) call them; tests call them directly.
#pragma once
#include "engine/earlier_state.hpp"
#include <cstdint>
#include <string>
#include <system_error>

// What the handler does with a payload entry as it begins.
struct file_decision {
  enum class action {
    copy,       // write the file
    skip,       // leave it out
    take_over,  // leave an existing file in place, but record it as installed (no grant: the run did not make it)
    regrant,    // leave the earlier installation's file in place, only grant Users access again (when it is still that file)
  };
  action what = action::copy;
  bool record = true;     // BeginFile before it is written (copy only)
  bool copy_flag = false; // BeginFile backs up by copying (common data) rather than moving
  bool temporary = false; // listed for removal at the end of the run
};

// `earlier_file`: the earlier installation installed this very path;
// `exists`: something (a file, a link, anything) is at the destination now.
file_decision decide_file(std::uint32_t kind, EarlierState earlier_state, bool earlier_file, bool exists);

// The progress bar's position for a byte position of the extraction:
// floor(position / total * 100 + 0.5), but 99 while bytes are still to come.
int progress_percent(std::uint64_t position, std::uint64_t total);

// How an error code reaches the user in msg::kInstallationFailed: "1:%08X" for a
// Windows code, "2:%08X" for an errno value, the plain number for the
// extraction's own codes, 7 for anything else.
std::wstring error_code_text(const std::error_code& code);

// " /update=" and the earlier version as 16 lower-case hexadecimal digits;
// empty for version 0.
std::wstring update_argument(std::uint64_t earlier_version);

// The path in double quotes when it contains a blank.
std::wstring quote_spaces(const std::wstring& path);

// The installed program's command line: its quoted path, " /Register
// /Background" and the update argument.
std::wstring product_command_line(const std::wstring& program_path, std::uint64_t earlier_version);

// The temporary folder of one run: "<temp>quorvane_{uuid}", from the user's
// temporary folder as GetTempPathW gives it (with its trailing separator).
std::wstring temporary_folder_name(const std::wstring& temp_path, const std::wstring& uuid);

// The uninstall log beside the uninstaller: its folder with the log's name
// (at most MAX_PATH characters); empty when the path cannot be made.
std::wstring uninstall_log_path(const std::wstring& uninstaller_path);

// The path GetFinalPathNameByHandleW gives ("\\?\C:\..." or
// "\\?\UNC\server\share\...") as an ordinary path.
std::wstring dos_path_of_final_path(const std::wstring& final_path);
