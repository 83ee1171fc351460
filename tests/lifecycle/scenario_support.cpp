// The helpers the life-cycle scenarios share.
#include "tests/lifecycle/scenario_support.hpp"
#include <algorithm>
#include <cstring>
#include <cwctype>

namespace lifecycle {

namespace {

BOOL CALLBACK first_language(HMODULE, LPCWSTR, LPCWSTR, WORD found, LONG_PTR param) {
  *reinterpret_cast<WORD*>(param) = found;
  return FALSE;
}

}  // namespace

noise_list wine_noise() {
  static const noise_list noise = load_noise(qvtest::source_dir() + L"\\tests\\lifecycle\\wine_noise.txt");
  return noise;
}

std::wstring ulog_path(const std::wstring& folder) { return folder + L"\\Uninstall.ulog"; }

// The log, checked against its format; the older build's names its own
// version on line 3, which the checker (made for this build) reports.
rt::checked_log read_log(const std::wstring& path, bool older) {
  rt::checked_log log = rt::check_ulog(qvtest::read_file(path));
  if (older)
    log.problems.erase(std::remove_if(log.problems.begin(), log.problems.end(),
                                      [](const std::string& p) { return p.rfind("line 3 is not", 0) == 0; }),
                       log.problems.end());
  EXPECT_TRUE(log.problems.empty()) << qvtest::narrow(path) << "\n" << rt::problems_text(log);
  EXPECT_EQ(log.header.size(), 6u) << qvtest::narrow(path);
  return log;
}

// What the installed stand-in program keeps of its last start, below
// HKEY_CURRENT_USER (the tests read it; the real product keeps no such thing).
std::wstring last_command_line() {
  wchar_t text[2048] = {};
  DWORD size = sizeof text - sizeof(wchar_t);
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Quorvane Systems\\Tavimora 2", L"Last Command Line",
                     RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return {};
  return text;
}

bool starts_with(const std::wstring& s, const std::wstring& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool under(const std::wstring& path, const std::wstring& key) {
  return path == key || starts_with(path, key + L"\\") || starts_with(path, key + L" [");
}

// The paths an installation may add besides what its log lists: the log
// itself, the product path value (under the maker's key), what the log's
// HKEY_CLASSES_ROOT item stands for (the program's document type, written
// there by an administrator, so under HKEY_LOCAL_MACHINE\Software\Classes)
// and the stand-in program's record of its start.
bool named_beside_the_log(const std::wstring& path, const std::wstring& install_folder) {
  return path == ulog_path(install_folder) || path == kMakerKey ||
         path == value_path(kMakerKey, L"Tavimora 2 Path") ||
         under(path, L"HKEY_LOCAL_MACHINE\\Software\\Classes\\.tvm") ||
         under(path, L"HKEY_LOCAL_MACHINE\\Software\\Classes\\Tavimora2.Document") ||
         under(path, L"HKEY_CURRENT_USER\\Software\\Quorvane Systems");
}

// Whether the log names `path`: a folder, file or shortcut by its path, the
// uninstall entry with everything below it.
bool listed(const rt::checked_log& log, const std::wstring& path) {
  for (const rt::checked_entry& e : log.entries) {
    if (kind_of(e) == kUninstallEntry ? under(path, e.path) : path == e.path) return true;
  }
  return false;
}

// The test's own view of a file: its whole content.
void edit_file(const std::wstring& path, const std::string& bytes) {
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  qvtest::write_file(path, bytes);
}

std::wstring first_file_in(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return {};
  std::wstring found;
  do
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) found = folder + L"\\" + data.cFileName;
  while (found.empty() && ::FindNextFileW(find, &data));
  ::FindClose(find);
  return found;
}

// The run's log lines of a finished installation: "Preparing
// Installation...OK", one "Copying File ..." line per written file, the
// three steps.
void expect_successful_run(const std::vector<std::wstring>& lines) {
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), L"Preparing Installation...OK");
  const std::vector<std::wstring> steps(lines.end() - 3, lines.end());
  EXPECT_EQ(steps, (std::vector<std::wstring>{L"Shortcuts Creation...OK", L"Registry Data Writing...OK",
                                              L"Installation Data Writing...OK"}));
  for (std::size_t i = 1; i + 3 < lines.size(); ++i) {
    EXPECT_TRUE(starts_with(lines[i], L"Copying File  ")) << qvtest::narrow(lines[i]);
    EXPECT_EQ(lines[i].substr(lines[i].size() - 5), L"...OK") << qvtest::narrow(lines[i]);
  }
}

std::vector<std::wstring> copied_into(const std::vector<std::wstring>& lines, const std::wstring& folder) {
  std::vector<std::wstring> out;
  for (const std::wstring& line : lines)
    if (line.find(folder + L"\\") != std::wstring::npos) out.push_back(line);
  return out;
}

// The installed program's version resource made newer in place: its fixed
// file and product versions and its version strings say 2.32, as a later
// release of the product would.
bool make_program_newer(const std::wstring& program) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
  if (size == 0) return false;
  std::vector<BYTE> block(size);
  if (!::GetFileVersionInfoW(program.c_str(), 0, size, block.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size)) return false;
  fixed->dwFileVersionMS = fixed->dwProductVersionMS = 0x00020020;
  const std::size_t resource_size = *reinterpret_cast<const WORD*>(block.data());
  for (const auto& change : {std::make_pair(std::wstring(L"2.31.20.1"), std::wstring(L"2.32.20.1")),
                             std::make_pair(std::wstring(L"2.31t"), std::wstring(L"2.32t"))}) {
    const std::size_t bytes = change.first.size() * sizeof(wchar_t);
    for (std::size_t at = 0; at + bytes <= resource_size; at += 2)
      if (std::memcmp(block.data() + at, change.first.data(), bytes) == 0)
        std::memcpy(block.data() + at, change.second.data(), bytes);
  }
  WORD language = 0;
  HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  ::EnumResourceLanguagesW(module, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), first_language,
                           reinterpret_cast<LONG_PTR>(&language));
  ::FreeLibrary(module);
  const DWORD attributes = ::GetFileAttributesW(program.c_str());
  ::SetFileAttributesW(program.c_str(), FILE_ATTRIBUTE_NORMAL);
  HANDLE update = ::BeginUpdateResourceW(program.c_str(), FALSE);
  bool done = false;
  if (update) {
    const BOOL replaced = ::UpdateResourceW(update, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), language, block.data(),
                                            static_cast<DWORD>(resource_size));
    done = ::EndUpdateResourceW(update, !replaced) && replaced;
  }
  ::SetFileAttributesW(program.c_str(), attributes);
  return done;
}

std::wstring trimmed(std::wstring text) {
  while (!text.empty() && std::iswspace(text.back())) text.pop_back();
  return text;
}

std::wstring system_text(DWORD code) {
  wchar_t buffer[512] = {};
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   buffer, 512, nullptr);
  return trimmed(std::wstring(buffer, n));
}

std::wstring english_message(unsigned id, const std::wstring& arg) {
  static const std::wstring source = [] {
    const std::string bytes = qvtest::read_file(qvtest::source_dir() + L"\\resources\\catalogue\\english.rc");
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(n > 0 ? n : 0, L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], n);
    return text;
  }();
  // Message m of the French block is m - 1000 + 2000 in the English one:
  // a line of its number and the quoted text, with C escapes.
  const std::wstring number = std::to_wstring(id + 1000);
  for (std::size_t start = 0, end = 0; start < source.size(); start = end + 1) {
    end = std::min(source.find(L'\n', start), source.size());
    const std::wstring line = source.substr(start, end - start);
    const std::size_t at = line.find_first_not_of(L" \t");
    if (at == std::wstring::npos || line.compare(at, number.size(), number) != 0) continue;
    const std::size_t quote = line.find_first_not_of(L" \t", at + number.size());
    if (quote == at + number.size() || quote == std::wstring::npos || line[quote] != L'"') continue;
    std::wstring text;
    for (std::size_t i = quote + 1; i < line.size() && line[i] != L'"'; ++i) {
      if (line[i] != L'\\' || i + 1 == line.size()) {
        text += line[i];
        continue;
      }
      const wchar_t escaped = line[++i];
      text += escaped == L'r' ? L'\r' : escaped == L'n' ? L'\n' : escaped == L't' ? L'\t' : escaped;
    }
    const std::size_t placeholder = text.find(L"%1");
    if (placeholder != std::wstring::npos) text.replace(placeholder, 2, arg);
    return text;
  }
  return {};
}

std::vector<difference> unexplained_by(const rt::checked_log& log, const std::vector<difference>& changes,
                                       const std::wstring& install_folder) {
  std::vector<difference> out;
  for (const difference& d : changes)
    if (!d.before.empty() || !(listed(log, d.path) || named_beside_the_log(d.path, install_folder))) out.push_back(d);
  return out;
}

}  // namespace lifecycle
