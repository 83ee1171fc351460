/*
 * Keeps the process's current language in one lazily built state and maps between language numbers
 * (rows of kLanguageTable) and Windows language and locale identifiers. get_language_state builds
 * the state on first call with language 0, installing its process and thread locale; set_language
 * then rewrites that same object. map_windows_language picks the first row matching the user's
 * language and falls back to English or French when the mask excludes it.
 */
#include "support/language_state.hpp"
#include "support/process_locale.hpp"
#include <clocale>

namespace {
bool valid(int n) { return is_language_number(n); }

LCID locale_of(int n) {
  LANGID id = qv::language_id(n);
  LCID user = ::GetUserDefaultLCID();
  // The user's locale is kept when its language identifier equals the row's exactly; otherwise the
  // row's language with default sorting is used.
  return LANGIDFROMLCID(user) == id ? user : MAKELCID(id, SORT_DEFAULT);
}

void apply_state(qv::language_state& state, int n) {
  state.index = n;
  state.locale = locale_of(n);
  state.right_to_left = qv::is_right_to_left(n);
}

void apply_process_locale(int n) { qv::install_process_locale(qv::process_locale_name(n)); }
}  // namespace

namespace qv {

language_state& get_language_state() {
  static language_state state = [] {
    language_state s;
    // Per-thread locales are turned off before the process locale is installed, so the runtime
    // locale it sets applies to every thread.
    _configthreadlocale(_DISABLE_PER_THREAD_LOCALE);
    apply_process_locale(0);
    apply_state(s, 0);
    s.mask = 1;
    ::SetThreadLocale(s.locale);
    return s;
  }();
  return state;
}

void set_language(int n) {
  language_state& state = get_language_state();
  // The process locale is rebuilt only when the number changes, while the state's fields are
  // rewritten on every call.
  if (n != state.index) apply_process_locale(n);
  apply_state(state, n);
}

int map_windows_language(LANGID user_language, std::uint32_t mask) {
  int n = -1;
  const WORD primary = PRIMARYLANGID(user_language);
  // The sublanguage as a one-bit mask, to test against a row's mapped_sublanguages.
  const std::uint64_t sublanguage = std::uint64_t{1} << SUBLANGID(user_language);
  for (int row = 0; row < kLanguageCount && n < 0; ++row) {
    const language_row& language = kLanguageTable[row];
    if (PRIMARYLANGID(language.language_id) != primary) continue;
    if (language.mapped_sublanguages == 0 || (language.mapped_sublanguages & sublanguage) != 0) n = row;
  }
  // A user language with no matching row, or whose row's bit is missing from mask, gives English
  // when its bit 1 is in mask, else French (0).
  if (n >= 0 && (mask & language_mask_bit(n))) return n;
  return (mask & language_mask_bit(kEnglish)) ? kEnglish : kFrench;
}

int default_language(std::uint32_t mask) {
  if (mask == 0) mask = get_language_state().mask;
  return map_windows_language(::GetUserDefaultLangID(), mask);
}

LANGID language_id(int n) { return valid(n) ? kLanguageTable[n].language_id : 0; }

std::uint32_t language_mask_bit(int n) { return valid(n) ? (1u << n) : 0; }

bool is_right_to_left(int n) {
  LOCALESIGNATURE signature{};
  if (valid(n) && ::GetLocaleInfoW(MAKELCID(language_id(n), SORT_DEFAULT), LOCALE_FONTSIGNATURE,
                                   reinterpret_cast<wchar_t*>(&signature), sizeof(signature) / sizeof(wchar_t)))
    return (signature.lsUsb[3] & (1u << 27)) != 0;
  // Without the locale data only Hebrew reads from right to left.
  return PRIMARYLANGID(language_id(n)) == LANG_HEBREW;
}

std::wstring language_name(int n) {
  wchar_t text[LOCALE_NAME_MAX_LENGTH * 2] = {};
  if (!::GetLocaleInfoW(MAKELCID(language_id(n), SORT_DEFAULT), LOCALE_SNATIVELANGNAME, text,
                        static_cast<int>(sizeof text / sizeof text[0])))
    return {};
  std::wstring name = text;
  if (!name.empty()) ::CharUpperBuffW(&name[0], 1);
  return name;
}

std::wstring process_locale_name(int n) {
  LCID user = ::GetUserDefaultLCID();
  LCID own = MAKELCID(language_id(n), SORT_DEFAULT);
  LCID chosen = (PRIMARYLANGID(LANGIDFROMLCID(user)) == PRIMARYLANGID(LANGIDFROMLCID(own))) ? user : own;
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (!::LCIDToLocaleName(chosen, name, LOCALE_NAME_MAX_LENGTH, 0)) return {};
  return name;
}

}  // namespace qv
