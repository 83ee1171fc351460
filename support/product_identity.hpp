// The product this setup program installs: identifier, version, names. The
// support library, the record and the engine read it; the application object
// sets the process-wide identifier.
#pragma once
#include "support/maker_contact.h"
#include "support/product_version.hpp"
#include <cstdint>
#include <string>

// High byte: the product family; low byte: the major version.
constexpr unsigned kProductId = 258;
// The product version (2.31.20.1) laid out as a fixed file version: major
// and minor in the high 32 bits, build and revision in the low 32 bits.
constexpr std::uint64_t kProductVersion =
    (std::uint64_t{QV_PRODUCT_VERSION_MAJOR} << 48) | (std::uint64_t{QV_PRODUCT_VERSION_MINOR} << 32) |
    (std::uint64_t{QV_PRODUCT_VERSION_BUILD} << 16) | std::uint64_t{QV_PRODUCT_VERSION_REVISION};
constexpr wchar_t kMakerName[] = QV_MAKER_NAME;
// The maker's key below HKEY_LOCAL_MACHINE (and HKEY_CURRENT_USER).
constexpr wchar_t kMakerRegistryKey[] = L"Software\\" QV_MAKER_NAME;
// The parent of every installed product's uninstall key, below HKEY_LOCAL_MACHINE.
constexpr wchar_t kUninstallParentKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kProductFamily[] = L"Tavimora";
constexpr wchar_t kDisplayVersion[] = QV_PRODUCT_DISPLAY_VERSION;

// The process-wide product identifier (0 until the application object sets it).
unsigned GetProductId();
void SetProductId(unsigned product_id);

// Display name of a product of the maker: 258 gives "Tavimora 2". Throws
// std::logic_error("logic error") for an identifier the table does not hold.
std::wstring GetProductName(unsigned product_id);
// The product's uninstall key below HKEY_LOCAL_MACHINE: kUninstallParentKey,
// a backslash and the product's display name. Throws as GetProductName does.
std::wstring ProductUninstallKey(unsigned product_id);
// "Tavimora" with the flag, else "Tavimora 2.31t".
std::wstring GetProductLabel(bool name_only);
