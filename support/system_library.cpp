#include "support/system_library.hpp"
#include <new>
#include <string>

namespace qv {

namespace {
// SetDefaultDllDirectories, bound by name: Vista's and 7's kernel32 have
// it only with their loader update.
using set_default_dll_directories_fn = BOOL(WINAPI*)(DWORD);

std::wstring system_folder() {
  wchar_t folder[MAX_PATH + 1];
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  return std::wstring(folder, n);
}
}  // namespace

dll_search restrict_dll_search() noexcept {
  // kernel32 is mapped into every process before its first instruction:
  // looking it up loads nothing.
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    auto set_default = reinterpret_cast<set_default_dll_directories_fn>(
        ::GetProcAddress(kernel, "SetDefaultDllDirectories"));
    if (set_default && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return dll_search::system_folder_only;
  }
  if (::SetDllDirectoryW(L"")) return dll_search::no_current_folder;
  return dll_search::unchanged;
}

unique_module load_system_library(const wchar_t* file_name) noexcept {
  unique_module module(::LoadLibraryExW(file_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  // A loader without the search flags rejects them as an invalid parameter.
  if (module || ::GetLastError() != ERROR_INVALID_PARAMETER) return module;
  try {
    const std::wstring folder = system_folder();
    if (folder.empty()) return module;
    const std::wstring path = folder + L"\\" + file_name;
    module.reset(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  } catch (const std::bad_alloc&) {
  }
  return module;
}

}  // namespace qv
