// Starting the installed program once, so that it registers itself with
// the shell: only the very file whose checksum the extraction tested, by
// its path, with the installer's mutex given up while it runs.
#pragma once
#include "engine/install_settings.hpp"
#include "support/handle.hpp"
#include <windows.h>
#include <string>

// Whether an open file handle is the plain file that `path` names: not a
// link, not a folder, and where the path says once every link on the way
// is resolved (the path made absolute and long, compared without case).
bool is_file_at_path(HANDLE file, const std::wstring& path);

// Starts the installed program by its path (as the application name and
// in product_command_line), its folder as working folder, and waits for it
// to end, with the installer's mutex given up for exactly that time.
// `verified_program` is the program's file as its CRC was checked, held
// until the process has been created; without it nothing is started. The
// record's HKEY_CLASSES_ROOT item is begun before and committed with the
// outcome. True when it ended with -10.
bool start_installed_program(install_settings& settings, const std::wstring& program_path,
                             qv::unique_file verified_program);
