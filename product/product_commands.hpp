// What the stand-in product program and the uninstaller share: the product's
// file name beside the uninstaller, the switch that removes what "/Register"
// made and the exit codes of both switches, and the running-instances
// semaphore every program of the application holds a unit of while it runs.
#pragma once
#include "support/app_identity.hpp"
#include "support/version_info.hpp"
#include <windows.h>
#include <string>

namespace product {

constexpr wchar_t kProgramFileName[] = L"Tavimora.exe";
constexpr wchar_t kRegisterSwitch[] = L"/Register";
constexpr wchar_t kUnregisterSwitch[] = L"/Unregister";
// "/Register" ends with this code once the document type is registered.
constexpr int kExitRegistered = -10;
// "/Unregister" ends with this code once nothing of the registration is left.
constexpr int kExitUnregistered = -11;

// The application identifier when the own version resource names none.
constexpr wchar_t kDefaultApplicationId[] = L"Tavimora2";

// The name of the running-instances semaphore of this program's application.
inline std::wstring instance_counter_name() {
  std::wstring id = qv::version_info().query(L"ApplicationId");
  if (id.empty()) id = kDefaultApplicationId;
  return id + qv::kInstanceCountSuffix;
}

// Deletes `key` below `root` when it holds neither values nor subkeys (the
// maker's key, which several products share). False only when it could not
// be read or an empty key could not be deleted.
inline bool delete_key_if_empty(HKEY root, const wchar_t* key) {
  HKEY open = nullptr;
  LSTATUS rc = ::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &open);
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  DWORD subkeys = 0, values = 0;
  rc = ::RegQueryInfoKeyW(open, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                          nullptr, nullptr);
  ::RegCloseKey(open);
  if (rc != ERROR_SUCCESS) return false;
  if (subkeys != 0 || values != 0) return true;
  rc = ::RegDeleteKeyW(root, key);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}  // namespace product
