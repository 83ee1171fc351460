#include "app/language.hpp"
#include "support/handle.hpp"
#include "support/product_identity.hpp"
#include <vector>

namespace {
bool valid(int n) { return is_language_number(n); }

std::wstring load_string(unsigned id) {
  const wchar_t* text = nullptr;
  // With a zero buffer size LoadStringW hands out the resource text in place.
  int n = ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t*>(&text), 0);
  return n > 0 && text ? std::wstring(text, n) : std::wstring();
}

bool is_untranslated(unsigned id) { return load_string(id) == L"#"; }
}  // namespace

bool IsOfferedLanguage(int n) { return (qv::language_mask_bit(n) & kOfferedLanguages) != 0; }

bool HasInstallerTexts(int n) { return valid(n) && kLanguageTable[n].installer_texts; }

unsigned LanguageBlock(int n) { return valid(n) ? kLanguageTable[n].block : 0; }

unsigned LanguageFlagIcon(int n) { return valid(n) ? kLanguageTable[n].flag_icon : 0; }

unsigned ResolveMessageId(unsigned m, int language, bool (*untranslated)(unsigned id)) {
  int n = HasInstallerTexts(language) ? language : kEnglish;
  unsigned id = m - msg::kFrenchBlock + LanguageBlock(n);
  if (n != kFrench && untranslated(id)) {
    unsigned english = m - msg::kFrenchBlock + LanguageBlock(kEnglish);
    if (n != kEnglish && !untranslated(english)) return english;
  }
  return id;
}

unsigned GetMessageId(unsigned m) { return ResolveMessageId(m, qv::get_language_state().index, is_untranslated); }

std::wstring LoadMessage(unsigned m) { return load_string(GetMessageId(m)); }

std::vector<std::wstring> MessageInEveryLanguage(unsigned m) {
  std::vector<std::wstring> texts;
  for (int n = 0; n < kLanguageCount; ++n)
    if (HasInstallerTexts(n)) texts.push_back(load_string(ResolveMessageId(m, n, is_untranslated)));
  return texts;
}

std::wstring FormatText(const std::wstring& text, const std::wstring& arg1, const std::wstring& arg2) {
  // FormatMessageW reads the inserts as an array of pointer-sized values
  // and trusts the text for how many there are: a translation that names
  // %3 (or any insert up to %99) must not make it read past our two, so the
  // rest of the array holds empty strings.
  static const wchar_t empty[] = L"";
  DWORD_PTR args[99];
  for (DWORD_PTR& a : args) a = reinterpret_cast<DWORD_PTR>(empty);
  args[0] = reinterpret_cast<DWORD_PTR>(arg1.c_str());
  args[1] = reinterpret_cast<DWORD_PTR>(arg2.c_str());
  qv::local_memory<wchar_t> out;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             text.c_str(), 0, 0, reinterpret_cast<wchar_t*>(out.put()), 0,
                             reinterpret_cast<va_list*>(args));
  if (n == 0 || !out.get()) return text;
  return std::wstring(out.get(), n);
}

std::wstring FormatMessageText(unsigned m, const std::wstring& arg1, const std::wstring& arg2) {
  return FormatText(LoadMessage(m), arg1, arg2);
}

std::wstring GetInstallerTitle(bool with_product) {
  std::wstring title = LoadMessage(msg::kInstallerTitle);
  if (with_product) title += L" \u2013 " + GetProductLabel(false);
  return title;
}

int ChooseInitialLanguage(LANGID user_language, bool has_stored, std::uint32_t stored_language) {
  int n = qv::map_windows_language(user_language, kOfferedLanguages);
  if (has_stored && stored_language < static_cast<std::uint32_t>(kLanguageCount) &&
      IsOfferedLanguage(static_cast<int>(stored_language)))
    n = static_cast<int>(stored_language);
  if (!HasInstallerTexts(n)) n = kEnglish;
  return n;
}

bool ReadStoredLanguage(std::uint32_t& out) {
  const std::wstring key = ProductUninstallKey(kProductId);
  DWORD type = 0, value = 0, size = sizeof value;
  LSTATUS rc = ::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"QvLanguage", RRF_RT_ANY, &type, &value, &size);
  // The installation run writes a REG_DWORD; anything else (a string, a
  // binary or a 64-bit value that happens to be readable) is not ours.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return false;
  out = value;
  return true;
}

void SetInitialLanguage() {
  std::uint32_t stored = 0;
  bool has_stored = ReadStoredLanguage(stored);
  qv::set_language(ChooseInitialLanguage(::GetUserDefaultLangID(), has_stored, stored));
}
