/*
 * Reads a version resource, either from this program's own image or from a file on disk, and turns
 * it into display text. The version functions come from version.dll, loaded from the system folder
 * once per process, and the program's own block is also located only once. Each constructor points
 * block_ and size_ at a block, then calls parse, which keeps the fixed part and the keys of the
 * UTF-16 translations. query reads strings through the first of those keys. display_name swaps in
 * a regional edition name, and display_text appends the version and the flag suffixes.
 */
#include "support/version_info.hpp"
#include "support/language_state.hpp"
#include "support/product_identity.hpp"
#include "support/system_library.hpp"
#include <cstdio>
#include <mutex>

namespace qv {

namespace {
struct resource_block {
  const void* data = nullptr;
  std::size_t size = 0;
};

// The lambda runs once per process. Any failure to find, load or lock the resource leaves an empty
// block, with a null pointer and size 0.
const resource_block& own_resource() {
  static const resource_block block = [] {
    resource_block b;
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC res = ::FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    if (!res) return b;
    HGLOBAL loaded = ::LoadResource(module, res);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data) return b;
    b.data = data;
    b.size = ::SizeofResource(module, res);
    return b;
  }();
  return block;
}

// The version functions. version.dll is not one of the KnownDLLs: imported
// statically it would be looked for in the program's folder first, before
// any code of the program runs. It is loaded from the system folder by the
// first caller instead and kept for the process's life; without it no file
// has a version resource and no block can be read.
struct version_functions {
  unique_module module;
  decltype(&::GetFileVersionInfoSizeW) info_size = nullptr;
  decltype(&::GetFileVersionInfoW) info = nullptr;
  decltype(&::VerQueryValueW) query_value = nullptr;
};

// Loaded once by the first caller and never unloaded. Each pointer stays null when its export is
// missing, so every wrapper below checks its pointer before calling it.
const version_functions& version_dll() {
  static const version_functions functions = [] {
    version_functions f;
    f.module = load_system_library(L"version.dll");
    if (!f.module) return f;
    f.info_size = reinterpret_cast<decltype(f.info_size)>(::GetProcAddress(f.module.get(), "GetFileVersionInfoSizeW"));
    f.info = reinterpret_cast<decltype(f.info)>(::GetProcAddress(f.module.get(), "GetFileVersionInfoW"));
    f.query_value = reinterpret_cast<decltype(f.query_value)>(::GetProcAddress(f.module.get(), "VerQueryValueW"));
    return f;
  }();
  return functions;
}

// Returns 0 unless both the size function and the read function exist. The constructor then never
// allocates a buffer it could not fill.
DWORD file_version_info_size(const std::wstring& path) {
  const version_functions& dll = version_dll();
  DWORD handle = 0;
  return dll.info_size && dll.info ? dll.info_size(path.c_str(), &handle) : 0;
}

bool file_version_info(const std::wstring& path, DWORD size, void* buffer) {
  const version_functions& dll = version_dll();
  return dll.info && dll.info(path.c_str(), 0, size, buffer);
}

bool query_version_value(const void* block, const wchar_t* sub_block, void** value, UINT* length) {
  const version_functions& dll = version_dll();
  return dll.query_value && dll.query_value(block, sub_block, value, length);
}

// One row of the maker's regional editions.
struct edition_row {
  unsigned first_product, last_product;
  const wchar_t* special_build;
  int language;  // interface language number
  const wchar_t* trade_name;
  const wchar_t* edition_name;
};

// Tavimora sold in the Alpine countries under a regional name, with a German interface.
constexpr edition_row kEditions[] = {
    {0x0100, 0x01FF, L"Edition Alpina", 2, L"Tavimora", L"Tavimora Alpina"},
};

// A row matches only when the product id is inside its range and the SpecialBuild string is
// exactly the row's. For example, 0x0150 with L"Edition Alpina" matches, while 0x0200 does not.
const edition_row* find_edition(unsigned product_id, const std::wstring& special_build) {
  for (const edition_row& row : kEditions)
    if (product_id >= row.first_product && product_id <= row.last_product && special_build == row.special_build)
      return &row;
  return nullptr;
}

// Only the last occurrence is replaced, and the text is left unchanged when `what` is absent.
void replace_last(std::wstring& text, const std::wstring& what, const std::wstring& by) {
  std::wstring::size_type at = text.rfind(what);
  if (at != std::wstring::npos) text.replace(at, what.size(), by);
}
}  // namespace

version_info::version_info() {
  const resource_block& own = own_resource();
  block_ = own.data;
  // size_ stays 0 without a resource, so parse returns at once.
  size_ = block_ ? own.size : 0;
  parse();
}

version_info::version_info(const std::wstring& path) {
  DWORD size = file_version_info_size(path);
  if (size != 0) {
    owned_.assign(size, 0);
    // On a failed read the buffer is dropped and block_ is never pointed at it.
    if (file_version_info(path, size, owned_.data())) {
      block_ = owned_.data();
      size_ = size;
    } else {
      owned_.clear();
    }
  }
  parse();
}

void version_info::parse() {
  if (size_ == 0) return;
  void* fixed = nullptr;
  UINT length = 0;
  // fixed_ is set only when the returned length covers the whole structure. Without it, the
  // translations are not read either.
  if (!query_version_value(block_, L"\\", &fixed, &length) || !fixed || length < sizeof(VS_FIXEDFILEINFO)) return;
  fixed_ = static_cast<const VS_FIXEDFILEINFO*>(fixed);

  void* pairs = nullptr;
  if (!query_version_value(block_, L"\\VarFileInfo\\Translation", &pairs, &length) || !pairs) return;
  const auto* words = static_cast<const WORD*>(pairs);
  // length counts bytes, and each entry is two WORDs, language then code page. For example, 0x0407
  // with 1200 gives the key "040704b0". Entries with any other code page are skipped.
  for (UINT i = 0; i < length / 4; ++i) {
    WORD language = words[2 * i], code_page = words[2 * i + 1];
    if (code_page != 1200) continue;
    wchar_t key[9];
    // The eight hex digits plus the terminator fill the 9 characters.
    std::swprintf(key, 9, L"%04hx%04hx", language, code_page);
    translations_.emplace_back(key);
  }
}

std::uint64_t version_info::file_version() const {
  if (!fixed_) return 0;
  return (static_cast<std::uint64_t>(fixed_->dwFileVersionMS) << 32) | fixed_->dwFileVersionLS;
}

// Only the flag bits the mask marks as valid are reported.
std::uint32_t version_info::file_flags() const { return fixed_ ? fixed_->dwFileFlags & fixed_->dwFileFlagsMask : 0; }

std::wstring version_info::query(const std::wstring& name) const {
  // Only the first UTF-16 translation kept by parse is used.
  if (size_ == 0 || translations_.empty()) return {};
  std::wstring sub = L"\\StringFileInfo\\" + translations_.front() + L"\\" + name;
  void* value = nullptr;
  UINT chars = 0;
  if (!query_version_value(block_, sub.c_str(), &value, &chars) || !value || chars == 0) return {};
  const auto* text = static_cast<const wchar_t*>(value);
  // The count may include the terminator, which is dropped: "1.2\0" with 4 characters gives "1.2".
  if (text[chars - 1] == L'\0') --chars;
  return std::wstring(text, chars);
}

// The name is changed only when the interface language equals the row's. With language 2,
// "Tavimora Setup" becomes "Tavimora Alpina Setup".
std::wstring adjust_edition_name(std::wstring name, unsigned product_id, const std::wstring& special_build,
                                 int language) {
  const edition_row* row = find_edition(product_id, special_build);
  if (row && row->language == language) replace_last(name, row->trade_name, row->edition_name);
  return name;
}

std::wstring version_info::display_name() const {
  // Each file's own SpecialBuild: setup's own name and that of an installed
  // program it reads must not decide each other's.
  return adjust_edition_name(product_name(), GetProductId(), query(L"SpecialBuild"), get_language_state().index);
}

// For a prerelease shown in English, "Tavimora 2.0 bêta" becomes "Tavimora 2.0 beta", while French
// keeps the accent. The Private and Debug suffixes follow, in that order.
std::wstring version_display_text(const std::wstring& display_name, const std::wstring& product_version,
                                  std::uint32_t flags, LANGID interface_language) {
  std::wstring text = display_name;
  if (!product_version.empty()) text += L" " + product_version;
  if ((flags & VS_FF_PRERELEASE) && PRIMARYLANGID(interface_language) != LANG_FRENCH)
    replace_last(text, L"b\u00EAta", L"beta");
  if (flags & VS_FF_PRIVATEBUILD) text += L" \u2013 Private";
  if (flags & VS_FF_DEBUG) text += L" \u2013 Debug";
  return text;
}

std::wstring version_info::display_text() const {
  return version_display_text(display_name(), product_version(), file_flags(),
                              language_id(get_language_state().index));
}

}  // namespace qv
