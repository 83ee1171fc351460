/*
 * Shared helpers for the record tests. A file-scope initializer installs the process locale while
 * statics are set up, before any test runs. The helpers fill and inspect record lists directly,
 * build and decode little-endian UTF-16 bytes as the log stores them, probe attributes and the
 * temporary folder's qv*.tmp files, tell Wine from Windows, and name or delete the product's
 * registry keys and fixture programs.
 */
#include "tests/record/record_test_support.hpp"
#include "record/path_utils.hpp"
#include "support/process_locale.hpp"
#include "tests/common/test_support.hpp"
#include <shlwapi.h>

namespace {
// The program installs its process locale before anything else runs; the
// record's trimming and stream parsing depend on it.
const bool g_locale_ready = init_process_locale();
}  // namespace

namespace rt {

// Prints the kind as a number and the path narrowed, so gtest failure messages show an item_view
// in full.
std::ostream& operator<<(std::ostream& out, const item_view& v) {
  return out << "{kind " << static_cast<int>(v.kind) << ", entry " << v.entryKind << ", "
             << (v.committed ? "committed" : "open") << ", \"" << qvtest::narrow(v.path) << "\"}";
}

// Walks head to tail through next, so a comparison with an expected vector checks the order as
// well as the items.
std::vector<item_view> items_of(const RecordList& list) {
  std::vector<item_view> out;
  for (const RecordItem* i = list.head(); i; i = i->next) out.push_back({i->kind, i->entryKind, i->committed, i->path});
  return out;
}

// Appends an item straight to the list, with no backup and nothing done on disk, unlike the
// record's Begin calls.
void add_item(RecordList& list, ItemKind kind, const std::wstring& path, bool committed, int entryKind) {
  auto item = std::make_unique<RecordItem>();
  item->kind = kind;
  item->path = path;
  item->committed = committed;
  item->entryKind = entryKind;
  list.push_back(std::move(item));
}

// Low byte first. For example, L'A' (0x0041) gives the two bytes 0x41 0x00. Only the low 16 bits
// of each wchar_t are kept.
std::string utf16_bytes(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return out;
}

// FF FE is the little-endian byte order mark that starts a UTF-16 log file.
std::string utf16_file(const std::wstring& text) { return std::string("\xFF\xFE", 2) + utf16_bytes(text); }

// Callers pass the bytes after the BOM (substr(2)). A trailing odd byte fails the i + 1 < size
// test and is dropped.
std::wstring decode_utf16(const std::string& bytes) {
  std::wstring out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return out;
}

// Any readable attributes count, so a folder also "exists".
bool file_exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
DWORD attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

// Returns full paths of the temporary folder's qv*.tmp files, so a test can count backups before
// and after a call.
std::vector<std::wstring> temp_backups() {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((std::wstring(temp) + L"qv*.tmp").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return out;
  do out.push_back(std::wstring(temp) + data.cFileName);
  while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return out;
}

// Wine's ntdll exports wine_get_version, and the one on Windows does not.
bool running_on_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Both drive roots serve as product and sample folders. The tests set this before ReadLog so that
// logged paths such as C:\Q\f0 fall inside the places.
ProductPlaces whole_drives() {
  ProductPlaces places;
  places.productFolders = {L"C:\\", L"Z:\\"};
  places.sampleFolders = {L"C:\\", L"Z:\\"};
  return places;
}

std::wstring uninstall_key_name() { return std::wstring(kUninstallParentKey) + L"\\Tavimora 2"; }

// SHDeleteKeyW removes the key with all its subkeys. Its result is ignored, so a key that is
// already absent is not an error.
void delete_uninstall_key() { ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, uninstall_key_name().c_str()); }
void delete_maker_key() { ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Quorvane Systems"); }

// Fixture programs are looked up under the build's binary folder, not the source folder.
std::wstring fixture_program(const std::wstring& name) {
  return qvtest::binary_dir() + L"\\tests\\record\\fixtures\\program-" + name + L".exe";
}

}  // namespace rt
