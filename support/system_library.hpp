// Libraries the program loads itself come from the system folder and from
// nowhere else. setup.exe runs elevated, usually from a Downloads folder
// that anyone may have put a DLL into, and the loader's default search
// starts in the program's own folder: a DLL planted there under the name of
// a system library that is not one of the KnownDLLs would run with
// administrator rights.
#pragma once
#include "support/handle.hpp"
#include <windows.h>

namespace qv {

// How far restrict_dll_search got.
enum class dll_search {
  system_folder_only,  // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)
  no_current_folder,   // SetDllDirectoryW(L""): where the loader lacks the above
  unchanged,           // neither call succeeded
};

// Makes every later load that names no folder of its own (by this program,
// or by a system library on its behalf) search the system folder only. The
// function is bound by name from kernel32, as Vista and 7 have it only with
// their loader update; without it the current folder is at least taken out
// of the search. Never throws and never stops the program: the program
// itself loads nothing by a bare name (load_system_library).
dll_search restrict_dll_search() noexcept;

// Loads `file_name` (a bare name such as L"version.dll") from the system
// folder: LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32; where the loader
// does not know that flag, by its full path in the system folder with
// LOAD_WITH_ALTERED_SEARCH_PATH, so that its own imports are looked for
// there first too. Empty when the system folder has no such library.
unique_module load_system_library(const wchar_t* file_name) noexcept;

}  // namespace qv
