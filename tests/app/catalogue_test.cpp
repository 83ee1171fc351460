// The real message catalogue and the flag icons, linked into this program
// from the same resource objects as setup.exe.
#include "app/install_app.hpp"
#include "app/language.hpp"
#include "tests/common/test_support.hpp"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>
#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Every message the installer shows, by its French-block number.
std::vector<unsigned> message_numbers() {
  std::vector<unsigned> m;
  for (unsigned i = 1000; i <= 1018; ++i) m.push_back(i);
  for (unsigned i = 1100; i <= 1108; ++i) m.push_back(i);
  for (unsigned i = 1110; i <= 1115; ++i) m.push_back(i);
  for (unsigned i = 1117; i <= 1127; ++i) m.push_back(i);
  m.push_back(1129);
  return m;
}

std::wstring resource_text(unsigned id) {
  const wchar_t* text = nullptr;
  // With a buffer size of zero, LoadStringW stores a read-only pointer to the string inside the
  // module's resources instead of copying it, and returns its length. That string is not
  // null-terminated, so the copy is bounded by n. A missing id returns 0, and the result is then
  // the empty string.
  int n = ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t*>(&text), 0);
  return n > 0 && text ? std::wstring(text, n) : std::wstring();
}

// Moves a French-block number into the language's block by offset. For example, message 1110 in
// English (block 2000) reads resource 2110.
std::wstring text_of(int language, unsigned m) { return resource_text(m - 1000 + LanguageBlock(language)); }

// The placeholders of a text, sorted ("%1", "%2", ...).
std::multiset<std::wstring> placeholders(const std::wstring& text) {
  std::multiset<std::wstring> found;
  // Compiled once and reused. A multiset is compared regardless of order but counts repeats, so
  // "%2 then %1" equals "%1 then %2", while "%1 %1" differs from "%1".
  static const std::wregex insert(L"%[0-9]+");
  for (std::wsregex_iterator i(text.begin(), text.end(), insert), end; i != end; ++i) found.insert(i->str());
  return found;
}

// Narrowed so that gtest failure messages print the text readably.
std::string show(const std::wstring& text) { return qvtest::narrow(text); }

// The state is created on first use; this is the first test of the program
// and nothing before it touches the language.
TEST(LanguageState, StartsInFrench) {
  // Index 0, mask bit 0 only, and the thread locale already switched: the state starts fully in
  // French, not merely with French texts.
  const qv::language_state& state = qv::get_language_state();
  EXPECT_EQ(state.index, 0);
  EXPECT_EQ(state.mask, 1u);
  EXPECT_EQ(LANGIDFROMLCID(state.locale), 1036);
  EXPECT_FALSE(state.right_to_left);
  EXPECT_EQ(::GetThreadLocale(), state.locale);
  EXPECT_EQ(LoadMessage(1000), L"Installeur");
}

// Checks both directions for all 1000 numbers of each block. Every listed message must have a
// text, and any stray string elsewhere in the block fails. A "#" counts as present here.
TEST(Catalogue, EveryBlockHoldsExactlyTheMessagesOfTheTable) {
  const std::vector<unsigned> numbers = message_numbers();
  for (int n = 0; n < kLanguageCount; ++n) {
    SCOPED_TRACE(testing::Message() << "language " << n << ", block " << LanguageBlock(n));
    const unsigned block = LanguageBlock(n);
    for (unsigned m = 1000; m < 2000; ++m) {
      bool listed = std::find(numbers.begin(), numbers.end(), m) != numbers.end();
      EXPECT_EQ(!resource_text(m - 1000 + block).empty(), listed) << "message " << m;
    }
  }
}

TEST(Catalogue, BlocksCarryTheirOwnLanguage) {
  for (int n = 0; n < kLanguageCount; ++n) {
    SCOPED_TRACE(testing::Message() << "language " << n);
    for (unsigned m : message_numbers()) {
      unsigned id = m - 1000 + LanguageBlock(n);
      // String resources are stored in bundles of 16, and id/16+1 names the bundle; for example,
      // id 2110 is in bundle 132. Looking the bundle up with the language's LANGID checks that the
      // block was compiled under that language, not just that it exists.
      HRSRC found = ::FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), qv::language_id(n));
      EXPECT_NE(found, nullptr) << "message " << m;
    }
  }
}

TEST(Catalogue, LanguagesWithTextsTranslateEveryMessageWithTheEnglishPlaceholders) {
  for (int n = 0; n < kLanguageCount; ++n) {
    // Languages without installer texts are checked separately, by the button-words test further
    // down.
    if (!HasInstallerTexts(n)) continue;
    SCOPED_TRACE(testing::Message() << "language " << n);
    for (unsigned m : message_numbers()) {
      const std::wstring text = text_of(n, m), english = text_of(1, m);
      // "#" is the catalogue's mark for an untranslated text; a language with texts must have
      // none.
      EXPECT_NE(text, L"#") << "message " << m;
      EXPECT_EQ(placeholders(text), placeholders(english)) << "message " << m << ": " << show(text);
      // The exit question keeps its two line breaks, as real CR LF.
      size_t breaks = 0;
      // Counts non-overlapping CR LF pairs, resuming two characters past each one found.
      for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2)) ++breaks;
      // Only message 1110, the exit question, may span lines, and it must have exactly two breaks.
      EXPECT_EQ(breaks, m == 1110 ? 2u : 0u) << "message " << m;
      // A literal backslash-r would mean an escape that reached the text unconverted.
      EXPECT_EQ(text.find(L"\\r"), std::wstring::npos) << "message " << m;
      // A translation of its own (only the button words may coincide).
      if (n > 1 && text == english && m != 1001 && m != 1011)
        ADD_FAILURE() << "message " << m << " of language " << n << " is the English text: " << show(text);
    }
  }
}

TEST(Catalogue, LanguagesWithoutTextsHoldOnlyButtonWords) {
  // By the name table below, these are OK, Cancel, Exit, Back, Next and Install.
  const std::set<unsigned> buttons = {1001, 1002, 1004, 1005, 1006, 1007};
  const std::set<int> with_buttons = {5, 6, 12, 13, 16};  // Dutch, Danish, Czech, Norwegian, Hebrew
  for (int n = 0; n < kLanguageCount; ++n) {
    if (HasInstallerTexts(n)) continue;
    SCOPED_TRACE(testing::Message() << "language " << n);
    for (unsigned m : message_numbers()) {
      // count returns 0 or 1, so this is true only for a listed language and a button number
      // together.
      bool translated = with_buttons.count(n) && buttons.count(m);
      if (translated)
        EXPECT_NE(text_of(n, m), L"#") << "message " << m;
      else
        EXPECT_EQ(text_of(n, m), L"#") << "message " << m;
    }
  }
}

// Texts whose exact form matters: spacing, line breaks, non-ASCII letters.
TEST(Catalogue, FrenchAndEnglishTextsAreExact) {
  struct exact_case {
    unsigned m;
    const wchar_t* english;
    const wchar_t* french;
  };
  // The expected texts keep every oddity as it stands, such as "Langage", the double space in
  // "Copying File  %1" and the no-break spaces before French colons, because a change to any of
  // them must be noticed.
  const exact_case cases[] = {
      {1000, L"Installer", L"Installeur"},
      {1003, L"About '%1'", L"\u00c0 propos de '%1'"},
      {1005, L"Back", L"Pr\u00e9c\u00e9dent"},
      {1012, L"Failed", L"\u00c9chec"},
      {1014, L"Select Installation Langage", L"S\u00e9lectionnez la langue d'installation"},
      {1104, L"Do you confirm Reinstallation ?", L"Souhaitez-vous vraiment effectuer une r\u00e9installation ?"},
      {1110, L"Installation is not complete.\r\n\r\nDo you still confirm exit Installation ?",
       L"L'installation n'est pas achev\u00e9e.\r\n\r\n\u00cates-vous certain de vouloir quitter l'installeur ?"},
      {1112, L"Create a Shortcut in the following Menu:", L"Cr\u00e9er un raccourci dans le menu suivant\u00a0:"},
      {1115, L"Copying File  %1...", L"Copie du fichier %1..."},
      {1123, L"Installation Folder: %1.", L"Dossier d'installation\u00a0: %1."},
      {1126, L"You should have Administrator Rights in order to proceed to Installation.",
       L"Vous devez disposer de privil\u00e8ges d'administrateur sur cet ordinateur pour pouvoir effectuer "
       L"l'installation."},
      {1129,
       L"'%1' will be installed in the selected Langage, but the Installer, still under translation,  shall run in "
       L"English.",
       L"'%1' sera install\u00e9 dans la langue choisie, mais l'installeur, en cours de traduction, s'ex\u00e9cutera en "
       L"fran\u00e7ais."},
  };
  for (const exact_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message " << c.m);
    // Language 1 reads the English block, language 0 the French one.
    EXPECT_EQ(text_of(1, c.m), c.english);
    EXPECT_EQ(text_of(0, c.m), c.french);
  }
}

// The names the code asks for texts by: each is the number of the text it
// says, in the French block and therefore in every other block.
TEST(MessageNames, EachNameIsTheNumberOfItsEnglishText) {
  struct name_case {
    unsigned m;
    const wchar_t* english;
  };
  // Each name must equal the French-block number of its English text. A renumbered constant then
  // shows as a wrong English text.
  const name_case cases[] = {
      {msg::kInstallerTitle, L"Installer"},
      {msg::kAboutOk, L"OK"},
      {msg::kCancel, L"Cancel"},
      {msg::kAboutCaption, L"About '%1'"},
      {msg::kExit, L"Exit"},
      {msg::kBack, L"Back"},
      {msg::kNext, L"Next"},
      {msg::kInstall, L"Install"},
      {msg::kBrowse, L"Browse..."},
      {msg::kStartMenuGroup, L"Start menu"},
      {msg::kFolderGroup, L"Installation Folder Selection"},
      {msg::kStepOk, L"OK"},
      {msg::kStepFailed, L"Failed"},
      {msg::kUninstallShortcutName, L"Uninstall %1"},
      {msg::kLanguageLabel, L"Select Installation Langage"},
      {msg::kMethodGroup, L"Installation Method"},
      {msg::kQuickInstallation, L"Quick Installation (Recommended)"},
      {msg::kAdvancedInstallation, L"Advanced Installation"},
      {msg::kSampleFolderName, L"%1 Examples"},
      {msg::kProductInstallation, L"'%1' Installation."},
      {msg::kUpdateFromTo, L"Update from '%1' to '%2'."},
      {msg::kAlreadyInstalled, L"'%1' is already installed."},
      {msg::kNewerVersionInstalled, L"A more recent Version (%1) is already installed."},
      {msg::kConfirmReinstallation, L"Do you confirm Reinstallation ?"},
      {msg::kClickToContinueOrExit, L"Click on '%1' to continue or on '%2' to exit Installation."},
      {msg::kClickToContinue, L"Click on '%1' to continue."},
      {msg::kClickToExit, L"Click on '%1' to exit Installation."},
      {msg::kClickToInstall, L"Click on '%1' to start Installation."},
      {msg::kConfirmExit, L"Installation is not complete.\r\n\r\nDo you still confirm exit Installation ?"},
      {msg::kSelectInstallFolder, L"Select '%1' Installation Folder."},
      {msg::kCreateMenuShortcut, L"Create a Shortcut in the following Menu:"},
      {msg::kCreateDesktopShortcut, L"Create a Shortcut on the Desktop."},
      {msg::kPreparingInstallation, L"Preparing Installation..."},
      {msg::kCopyingFile, L"Copying File  %1..."},
      {msg::kCreatingShortcuts, L"Shortcuts Creation..."},
      {msg::kWritingRegistryData, L"Registry Data Writing..."},
      {msg::kWritingInstallationData, L"Installation Data Writing..."},
      {msg::kInstallationComplete, L"Installation is complete."},
      {msg::kInstallationFailed, L"Installation failed (Error Code %1)."},
      {msg::kInstallationOptions, L"Installation Options"},
      {msg::kInstallFolderSummary, L"Installation Folder: %1."},
      {msg::kMenuShortcutSummary, L"Creating a Shortcut in the Start Menu (Folder %1)."},
      {msg::kDesktopShortcutSummary, L"Creating a Shortcut on the Desktop."},
      {msg::kAdministratorRightsNeeded, L"You should have Administrator Rights in order to proceed to Installation."},
      {msg::kCloseProductFirst, L"You should close '%1' before continuing Installation."},
      {msg::kInstallerRunsInEnglish,
       L"'%1' will be installed in the selected Langage, but the Installer, still under translation,  shall run in "
       L"English."},
  };
  for (const name_case& c : cases) {
    // Compared narrowed, so that a mismatch prints both texts.
    EXPECT_EQ(show(text_of(1, c.m)), show(c.english)) << "message " << c.m;
    // French has no fallback, so each named message must exist there as well.
    EXPECT_FALSE(text_of(0, c.m).empty()) << "message " << c.m;
  }
  // The start page's notice has no text in any block.
  for (int n = 0; n < kLanguageCount; ++n) EXPECT_EQ(text_of(n, msg::kStartNotice), L"") << "language " << n;
}

TEST(Catalogue, NonAsciiTextsSurviveTheResourceCompiler) {
  // One letter outside Latin-1 per script the catalogue uses.
  EXPECT_NE(text_of(9, 1004).find(L'\u0219'), std::wstring::npos) << "Romanian s with comma below";
  // Code points outside Latin-1 (U+0219, U+0130) show that the text was not squeezed through an
  // 8-bit code page.
  EXPECT_NE(text_of(7, 1002).find(L'\u0130'), std::wstring::npos) << "Turkish capital dotted I";
  // Language 2 is German; message 1005 is Back.
  EXPECT_EQ(text_of(2, 1005), L"Zur\u00fcck");
  // Language 16 is Hebrew; message 1002 is Cancel.
  EXPECT_EQ(text_of(16, 1002), L"\u05d1\u05d9\u05d8\u05d5\u05dc") << "Hebrew";
}

// ---------------------------------------------------------------- lookup over the real catalogue

TEST(Lookup, EveryLanguageShowsItsOwnTextOrEnglish) {
  // In the real catalogue, a language with texts has no "#", so lookup stays in its own block.
  // Every other language goes straight to the English block.
  for (int n = 0; n < kLanguageCount; ++n) {
    SCOPED_TRACE(testing::Message() << "language " << n);
    qv::set_language(n);
    int shown = HasInstallerTexts(n) ? n : 1;
    for (unsigned m : message_numbers()) {
      EXPECT_EQ(GetMessageId(m), m - 1000 + LanguageBlock(shown)) << "message " << m;
      EXPECT_EQ(LoadMessage(m), text_of(shown, m)) << "message " << m;
    }
  }
  // Returns to French, so that later tests start from the language the state begins in.
  qv::set_language(0);
}

TEST(Lookup, InstallerTitle) {
  struct title_case {
    int n;
    const wchar_t* title;
  };
  // Language 15 is offered but has no texts, so its title is the English one.
  const title_case cases[] = {{0, L"Installeur"}, {1, L"Installer"}, {15, L"Installer"}, {2, L"Installationsprogramm"}};
  for (const title_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "language " << c.n);
    qv::set_language(c.n);
    EXPECT_EQ(GetInstallerTitle(false), c.title);
    // Blank, en dash U+2013, blank, the long product label.
    EXPECT_EQ(GetInstallerTitle(true), std::wstring(c.title) + L" \x2013 Tavimora 2.31t");
  }
  // In English the title is 9 letters, 3 separator characters and the 14-character label, 26 in
  // all, so the dash sits at index 10.
  qv::set_language(1);
  const std::wstring title = GetInstallerTitle(true);
  // ASSERT, not EXPECT, so that the indexing below never reads past a shorter string.
  ASSERT_EQ(title.size(), 26u);
  EXPECT_EQ(title[9], L' ');
  EXPECT_EQ(static_cast<unsigned>(title[10]), 0x2013u);
  EXPECT_EQ(title[11], L' ');
  qv::set_language(0);
}

TEST(Lookup, FormattedMessages) {
  qv::set_language(1);
  // 1101 takes two inserts in order; 1127 takes one.
  EXPECT_EQ(FormatMessageText(1101, L"2.30", L"2.31t"), L"Update from '2.30' to '2.31t'.");
  EXPECT_EQ(FormatMessageText(1127, L"Tavimora"), L"You should close 'Tavimora' before continuing Installation.");
  qv::set_language(2);
  // German message 1105 with both button names inserted.
  EXPECT_EQ(FormatMessageText(1105, L"Weiter", L"Abbrechen"),
            L"Klicken Sie auf 'Weiter', um fortzufahren, oder auf 'Abbrechen', um die Installation zu beenden.");
  qv::set_language(0);
  // With no arguments, a text without inserts comes back whole, CR LF pairs included.
  EXPECT_EQ(FormatMessageText(1110), L"L'installation n'est pas achev\u00e9e.\r\n\r\n\u00cates-vous certain de vouloir "
                                     L"quitter l'installeur ?");
}

// ---------------------------------------------------------------- flags

struct icon_holder {
  // Destroys the icon when the holder leaves scope, even when an ASSERT returns from the test
  // early.
  HICON icon;
  ~icon_holder() {
    if (icon) ::DestroyIcon(icon);
  }
};

#pragma pack(push, 2)
// Packing to 2 gives the 14-byte entry layout of an icon group resource, whose last field is a
// WORD resource id. Natural alignment would pad the DWORD and shift every field after it.
struct group_icon_entry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
// A 6-byte header followed by the entries. The one-element array is only read at index 0, after
// count is checked.
struct group_icon_header {
  WORD reserved, type, count;
  group_icon_entry entries[1];
};
#pragma pack(pop)

TEST(Flags, EveryLanguageHasAnIconOfOneImage18By12In24Bit) {
  std::set<unsigned> icons;
  for (int n = 0; n < kLanguageCount; ++n) {
    SCOPED_TRACE(testing::Message() << "language " << n << ", icon " << LanguageFlagIcon(n));
    const unsigned id = LanguageFlagIcon(n);
    icons.insert(id);
    HRSRC group = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    // Ensures the header and its first entry, 20 bytes with this packing, lie inside the resource
    // before they are read.
    ASSERT_GE(::SizeofResource(nullptr, group), sizeof(group_icon_header));
    const auto* header = static_cast<const group_icon_header*>(::LockResource(::LoadResource(nullptr, group)));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->count, 1);
    EXPECT_EQ(header->entries[0].width, 18);
    EXPECT_EQ(header->entries[0].height, 12);
    EXPECT_EQ(header->entries[0].bit_count, 24);
    // The list loads them at 16 x 12.
    icon_holder icon{static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 16,
                                                     12, LR_DEFAULTCOLOR))};
    EXPECT_NE(icon.icon, nullptr);
  }
  // Twenty distinct icons within 141..161, a range of 21 numbers, leave exactly one gap. The next
  // lines pin that gap to 159 and check that no icon group 159 exists.
  EXPECT_EQ(icons.size(), 20u) << "one icon per language";
  EXPECT_EQ(*icons.begin(), 141u);
  EXPECT_EQ(*icons.rbegin(), 161u);
  EXPECT_EQ(icons.count(159), 0u);
  EXPECT_EQ(::FindResourceW(nullptr, MAKEINTRESOURCEW(159), RT_GROUP_ICON), nullptr);
}

}  // namespace

// The sample folder an earlier installation made carries the name of its
// language: an earlier log's sample entries are believed under each of them.
TEST(SampleFolders, OneNamePerLanguageWithInstallerTexts) {
  // There are eight names, one for each language with installer texts, in language-number order.
  // Languages without texts add none.
  const std::vector<std::wstring> names = SampleFolderNames();
  const std::vector<std::wstring> expected = {
      L"Exemples Tavimora",  L"Tavimora Examples", L"Tavimora Beispiele", L"Ejemplos de Tavimora",
      L"Exemplos de Tavimora", L"Tavimora \u00D6rnekleri", L"Exemple Tavimora", L"Esempi di Tavimora",
  };
  EXPECT_EQ(names, expected);

  // Places are derived from the executable's path and the sample-folder names of all languages.
  const ProductPlaces places = EarlierProductPlaces(L"C:\\Program Files\\Quorvane Systems\\Tavimora 2\\Tavimora.exe", names);
  ASSERT_FALSE(places.desktopFolders.empty());
  const std::wstring desktop = places.desktopFolders.front();
  // A sample folder under any language's name counts, as do the files in it. Unrelated desktop
  // files and shortcuts do not.
  EXPECT_TRUE(IsProductPath(places, ItemKind::File, desktop + L"\\Tavimora Beispiele\\Beispiel 1.tvm"));
  EXPECT_TRUE(IsProductPath(places, ItemKind::Folder, desktop + L"\\Esempi di Tavimora"));
  EXPECT_TRUE(IsProductPath(places, ItemKind::DesktopShortcut, desktop + L"\\Tavimora 2.31t.lnk"));
  EXPECT_FALSE(IsProductPath(places, ItemKind::File, desktop + L"\\Notes.txt"));
  EXPECT_FALSE(IsProductPath(places, ItemKind::DesktopShortcut, desktop + L"\\Notes.lnk"));
  // The executable itself is a product path.
  EXPECT_TRUE(IsProductPath(places, ItemKind::File, L"C:\\Program Files\\Quorvane Systems\\Tavimora 2\\Tavimora.exe"));
}

// The folders an installation into a folder of the user's choice made on
// the way to it are believed up to the system's own folders: those of this
// machine, and the Program Files folders of a 64-bit system, which a 32-bit
// program's known folders do not name.
TEST(SystemFolders, NoFolderOfTheSystemsIsEverOnTheWayToTheProduct) {
  // The buffers are MAX_PATH characters, as SHGetFolderPathW requires.
  wchar_t program_files[MAX_PATH] = {}, common_data[MAX_PATH] = {}, windows[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, program_files)));
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common_data)));
  ASSERT_NE(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  // "Apps" stands for a folder made on the way to the product, which is believed along with the
  // product's own folder.
  const std::wstring apps = std::wstring(program_files) + L"\\Apps";
  const ProductPlaces places = EarlierProductPlaces(apps + L"\\Tavimora\\Tavimora.exe", SampleFolderNames());
  EXPECT_TRUE(IsProductPath(places, ItemKind::Folder, apps));
  EXPECT_TRUE(IsProductPath(places, ItemKind::Folder, apps + L"\\Tavimora"));
  // The last path is the drive root, for example "C:\", which must never count either.
  for (const std::wstring& system : {std::wstring(program_files), std::wstring(common_data), std::wstring(windows),
                                     std::wstring(program_files).substr(0, 3)})
    EXPECT_FALSE(IsProductPath(places, ItemKind::Folder, system)) << qvtest::narrow(system);

  // Where the 64-bit view of the registry names other Program Files
  // folders (a 32-bit program on a 64-bit system), those are the system's too.
  HKEY key = nullptr;
  // KEY_WOW64_64KEY reads the 64-bit view of the registry. A 32-bit process thus sees the native
  // Program Files folders, which its own known folders do not report.
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0,
                            KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  for (const wchar_t* name : {L"ProgramFilesDir", L"CommonFilesDir"}) {
    wchar_t folder[MAX_PATH] = {};
    // One character short of the zeroed buffer, so that a value stored without its terminator
    // still ends in a null.
    DWORD size = sizeof folder - sizeof(wchar_t);
    // A missing value skips that name only.
    if (::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &size) != ERROR_SUCCESS)
      continue;
    // The product is placed inside that folder, so that the folder lies on the path and must still
    // be refused.
    const ProductPlaces inside = EarlierProductPlaces(std::wstring(folder) + L"\\Apps\\Tavimora\\Tavimora.exe",
                                                      SampleFolderNames());
    EXPECT_TRUE(IsProductPath(inside, ItemKind::Folder, std::wstring(folder) + L"\\Apps"));
    // The Apps folder below it counts, but the system folder itself does not.
    EXPECT_FALSE(IsProductPath(inside, ItemKind::Folder, folder)) << qvtest::narrow(folder);
  }
  ::RegCloseKey(key);
}
