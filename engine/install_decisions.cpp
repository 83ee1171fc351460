#include "engine/install_decisions.hpp"
#include "engine/payload.hpp"
#include "record/uninstall_log.hpp"
#include <boost/format.hpp>
#include <cmath>
#include <cstdio>
#include <windows.h>
#include <shlwapi.h>

file_decision decide_file(std::uint32_t kind, EarlierState earlier_state, bool earlier_file, bool exists) {
  file_decision d;
  switch (static_cast<entry_kind>(kind)) {
    case entry_kind::common_data:
      // A common-data file that is already there is never overwritten. One
      // the earlier installation made that is no longer there (the user
      // deleted it) is written again like a new one: the product needs it.
      if (earlier_state != EarlierState::None && earlier_file && exists) {
        d.what = file_decision::action::regrant;
        d.record = false;
      } else if (exists) {
        d.what = file_decision::action::take_over;
        d.copy_flag = true;
      } else {
        d.copy_flag = true;
      }
      break;
    case entry_kind::sample:
      // An update keeps the user's samples as they are.
      if (earlier_state == EarlierState::OlderVersion) {
        d.what = file_decision::action::skip;
        d.record = false;
      }
      break;
    case entry_kind::temporary:
      d.record = false;
      d.temporary = true;
      break;
    default:  // the program, the uninstaller, the languages and unknown kinds
      break;
  }
  return d;
}

int progress_percent(std::uint64_t position, std::uint64_t total) {
  if (total == 0) return 0;
  const double quotient = static_cast<double>(position) / static_cast<double>(total);
  double percent = std::floor(quotient * 100.0 + 0.5);
  if (percent > 100.0) percent = 100.0;
  if (percent >= 100.0 && position < total) percent = 99.0;
  return static_cast<int>(percent);
}

std::wstring error_code_text(const std::error_code& code) {
  wchar_t text[32] = {};
  if (code.category() == std::system_category())
    std::swprintf(text, 32, L"1:%08X", static_cast<unsigned>(code.value()));
  else if (code.category() == std::generic_category())
    std::swprintf(text, 32, L"2:%08X", static_cast<unsigned>(code.value()));
  else if (code.category() == compress_category())
    std::swprintf(text, 32, L"%d", code.value());
  else
    std::swprintf(text, 32, L"%d", static_cast<int>(compress_error::unexpected_error));
  return text;
}

std::wstring update_argument(std::uint64_t earlier_version) {
  if (earlier_version == 0) return {};
  return (boost::wformat(L" /update=%|1$016x|") % earlier_version).str();
}

std::wstring quote_spaces(const std::wstring& path) {
  if (path.size() + 2 < MAX_PATH) {
    wchar_t buffer[MAX_PATH] = {};
    path.copy(buffer, path.size());
    ::PathQuoteSpacesW(buffer);
    return buffer;
  }
  // Too long for the shell's buffer: quoted the same way by hand.
  return path.find(L' ') == std::wstring::npos ? path : L"\"" + path + L"\"";
}

std::wstring product_command_line(const std::wstring& program_path, std::uint64_t earlier_version) {
  return quote_spaces(program_path) + L" /Register /Background" + update_argument(earlier_version);
}

std::wstring temporary_folder_name(const std::wstring& temp_path, const std::wstring& uuid) {
  return temp_path + L"quorvane_{" + uuid + L"}";
}

std::wstring uninstall_log_path(const std::wstring& uninstaller_path) {
  if (uninstaller_path.empty() || uninstaller_path.size() >= MAX_PATH) return {};
  wchar_t path[MAX_PATH] = {};
  uninstaller_path.copy(path, uninstaller_path.size());
  if (!::PathRemoveFileSpecW(path) || !::PathAppendW(path, kUninstallLogName)) return {};
  return path;
}

std::wstring dos_path_of_final_path(const std::wstring& final_path) {
  static const std::wstring kUnc = L"\\\\?\\UNC\\";
  static const std::wstring kLocal = L"\\\\?\\";
  if (final_path.compare(0, kUnc.size(), kUnc) == 0) return L"\\\\" + final_path.substr(kUnc.size());
  if (final_path.compare(0, kLocal.size(), kLocal) == 0) return final_path.substr(kLocal.size());
  return final_path;
}
