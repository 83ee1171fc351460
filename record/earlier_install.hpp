// Discovery of an earlier installation: the installed program's path as the
// earlier installation recorded it, and where its uninstall log lies. The
// reading of that log is CInstallRecord::ReadLog (earlier_install.cpp),
// which the log's own module (uninstall_log.hpp) reads for it.
#pragma once
#include "record/install_record.hpp"
#include "record/uninstall_log.hpp"
#include <string>

// The recorded path of the product's main program under the maker's key,
// when it names something that exists; otherwise empty. Never throws.
std::wstring ReadProductPath(unsigned product_id);

// The installed program's path from the product path value when it names
// something that exists, else empty. Computed at the first call (once, even
// when threads race for it); every later call returns the same string.
std::wstring GetProductPath();

// The first existing uninstall log (kUninstallLogName) of: the folder of the uninstaller
// named by the uninstall key's "UninstallString", the installed program's
// folder. Never the folder setup.exe runs from, which anyone may write to.
// Empty when none exists. Registry errors other than a missing key or value
// are thrown (std::system_error).
std::wstring FindEarlierLog();
// The same search with the installed program's path given (empty: that
// candidate is skipped).
std::wstring FindEarlierLog(const std::wstring& productPath);
// The uninstaller's path in an "UninstallString" value, written quoted
// ("\"C:\...\Uninstall.exe\"") or, by earlier versions, unquoted; empty when
// it is no full path (a relative name, an unclosed quote).
std::wstring UninstallerOfCommand(const std::wstring& command);
