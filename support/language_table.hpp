// The installer's languages, in one table: the language state (Windows
// language, mapping of the user's language), the message catalogue (block,
// installer texts) and the start page's language list (flag, place in the
// list) all read their columns from here. A language is named by its row
// number, 0 to kLanguageCount - 1; the mask bit of language n is 1 << n.
#pragma once
#include "resources/resource_ids.h"
#include <windows.h>
#include <cstdint>

constexpr int kLanguageCount = 20;

// The two languages the rules fall back on.
constexpr int kFrench = 0;
constexpr int kEnglish = 1;

// list_position of a language the installer does not offer.
constexpr int kNotListed = -1;

struct language_row {
  LANGID language_id;  // its Windows language
  // The sublanguages (bit 1 << SUBLANGID) of a user's Windows language that
  // map to this row; 0: every sublanguage of its primary language.
  std::uint64_t mapped_sublanguages;
  unsigned block;      // first resource identifier of its catalogue block
  unsigned flag_icon;  // icon resource of its flag
  int list_position;   // its place in the start page's list, kNotListed when not offered
  bool installer_texts;
};

constexpr std::uint64_t kChineseSimplifiedAndSingapore =
    (std::uint64_t{1} << SUBLANG_CHINESE_SIMPLIFIED) | (std::uint64_t{1} << SUBLANG_CHINESE_SINGAPORE);

// The block order differs from the row order: the table is the authority.
constexpr language_row kLanguageTable[kLanguageCount] = {
    {1036, 0, 1000, IDI_FLAG_FRENCH, 0, true},                              // 0 French
    {1033, 0, 2000, IDI_FLAG_ENGLISH, 1, true},                             // 1 English
    {1031, 0, 3000, IDI_FLAG_GERMAN, 2, true},                              // 2 German
    {3082, 0, 4000, IDI_FLAG_SPANISH, 3, true},                             // 3 Spanish
    {2070, 0, 5000, IDI_FLAG_PORTUGUESE, 5, true},                          // 4 Portuguese
    {1043, 0, 7000, IDI_FLAG_DUTCH, kNotListed, false},                     // 5 Dutch
    {1030, 0, 8000, IDI_FLAG_DANISH, kNotListed, false},                    // 6 Danish
    {1055, 0, 9000, IDI_FLAG_TURKISH, 7, true},                             // 7 Turkish
    {1026, 0, 11000, IDI_FLAG_BULGARIAN, kNotListed, false},                // 8 Bulgarian
    {1048, 0, 12000, IDI_FLAG_ROMANIAN, 8, true},                           // 9 Romanian
    {2052, kChineseSimplifiedAndSingapore, 10000, IDI_FLAG_CHINESE, kNotListed, false},  // 10 Chinese
    {1040, 0, 6000, IDI_FLAG_ITALIAN, 4, true},                             // 11 Italian
    {1029, 0, 13000, IDI_FLAG_CZECH, kNotListed, false},                    // 12 Czech
    {1044, 0, 14000, IDI_FLAG_NORWEGIAN, kNotListed, false},                // 13 Norwegian
    {1032, 0, 15000, IDI_FLAG_GREEK, kNotListed, false},                    // 14 Greek
    {1045, 0, 16000, IDI_FLAG_POLISH, 6, false},                            // 15 Polish
    {1037, 0, 17000, IDI_FLAG_HEBREW, kNotListed, false},                   // 16 Hebrew
    {1066, 0, 18000, IDI_FLAG_VIETNAMESE, kNotListed, false},               // 17 Vietnamese
    {1041, 0, 19000, IDI_FLAG_JAPANESE, kNotListed, false},                 // 18 Japanese
    {1038, 0, 20000, IDI_FLAG_HUNGARIAN, kNotListed, false},                // 19 Hungarian
};

constexpr bool is_language_number(int n) { return n >= 0 && n < kLanguageCount; }

// The mask of the offered languages: those with a place in the list.
constexpr std::uint32_t offered_languages_mask() {
  std::uint32_t mask = 0;
  for (int n = 0; n < kLanguageCount; ++n)
    if (kLanguageTable[n].list_position != kNotListed) mask |= std::uint32_t{1} << n;
  return mask;
}
constexpr std::uint32_t kOfferedLanguages = offered_languages_mask();

constexpr int listed_language_count() {
  int count = 0;
  for (const language_row& row : kLanguageTable)
    if (row.list_position != kNotListed) ++count;
  return count;
}
constexpr int kListedLanguageCount = listed_language_count();

// The language at place `position` of the start page's list; -1 past its end.
constexpr int listed_language(int position) {
  for (int n = 0; n < kLanguageCount; ++n)
    if (kLanguageTable[n].list_position == position) return n;
  return -1;
}
