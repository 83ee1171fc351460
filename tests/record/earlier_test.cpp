// Discovery of an earlier installation: where its log is looked for, how
// the installed program's version classifies it, and which folders the
// wizard starts with.
#include "app/install_app.hpp"
#include "app/product.hpp"
#include "record/earlier_install.hpp"
#include "support/registry.hpp"
#include "tests/common/test_support.hpp"
#include "tests/record/record_test_support.hpp"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <system_error>

namespace {

// Each test gets a scratch folder with four subfolders and a program file in Product. It starts
// and ends with no uninstall key.
class FindEarlierLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    rt::delete_uninstall_key();
    dir = qvtest::scratch_folder(L"findlog");
    for (const wchar_t* sub : {L"\\Uninstaller", L"\\Setup", L"\\Product", L"\\Cwd"})
      ::CreateDirectoryW((dir + sub).c_str(), nullptr);
    product = dir + L"\\Product\\Tavimora.exe";
    qvtest::write_file(product, "program");
  }
  void TearDown() override {
    rt::delete_uninstall_key();
    qvtest::remove_tree(dir);
  }
  // Creates the uninstall key if needed and sets its UninstallString.
  void set_uninstaller(const std::wstring& command) {
    qv::reg_key key = qv::create_key(HKEY_LOCAL_MACHINE, rt::uninstall_key_name());
    qv::write_string(key, L"UninstallString", command);
  }
  // Only the file's presence matters, and its content is no real log.
  std::wstring log_in(const wchar_t* sub) {
    std::wstring log = dir + sub + L"\\Uninstall.ulog";
    qvtest::write_file(log, "log");
    return log;
  }
  std::wstring dir, product;
};

}  // namespace

TEST_F(FindEarlierLogTest, TheUninstallersFolderThenTheProgramsFolder) {
  set_uninstaller(dir + L"\\Uninstaller\\Uninstall.exe");
  // Both folders hold a log, and the uninstaller's folder wins.
  const std::wstring by_uninstaller = log_in(L"\\Uninstaller");
  const std::wstring by_product = log_in(L"\\Product");

  EXPECT_EQ(FindEarlierLog(product), by_uninstaller);
  ::DeleteFileW(by_uninstaller.c_str());
  EXPECT_EQ(FindEarlierLog(product), by_product);
  ::DeleteFileW(by_product.c_str());
  EXPECT_EQ(FindEarlierLog(product), L"");
  // A key without "UninstallString" is no candidate either.
  rt::delete_uninstall_key();
  // The key exists again, but without UninstallString only the program's folder is searched.
  qv::create_key(HKEY_LOCAL_MACHINE, rt::uninstall_key_name());
  const std::wstring again = log_in(L"\\Product");
  EXPECT_EQ(FindEarlierLog(product), again);
  EXPECT_EQ(FindEarlierLog(L""), L"") << "without a product path there is no product folder";
}

// Earlier versions wrote "UninstallString" unquoted, this one quotes it;
// both name the uninstaller whose folder holds the log, blanks or not.
TEST_F(FindEarlierLogTest, QuotedAndUnquotedUninstallersAreFound) {
  ::CreateDirectoryW((dir + L"\\Un installer").c_str(), nullptr);
  const std::wstring by_uninstaller = log_in(L"\\Un installer");
  const std::wstring by_product = log_in(L"\\Product");
  const std::wstring uninstaller = dir + L"\\Un installer\\Uninstall.exe";
  // Unquoted text is taken whole, blanks included. A quote never closed, or a relative name, falls
  // back to the program's folder, even when the working folder would resolve it to the real
  // uninstaller.
  struct row {
    const char* name;
    std::wstring command, found;
  } rows[] = {
      {"unquoted", uninstaller, by_uninstaller},
      {"quoted", L"\"" + uninstaller + L"\"", by_uninstaller},
      {"quote never closed", L"\"" + uninstaller, by_product},
      {"relative name", L"Uninstall.exe", by_product},
      {"quoted relative name", L"\"Un installer\\Uninstall.exe\"", by_product},
  };
  // The working folder is saved and restored after the rows.
  wchar_t saved[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  ::SetCurrentDirectoryW(dir.c_str());  // where a relative name would find a log
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    set_uninstaller(r.command);
    EXPECT_EQ(FindEarlierLog(product), r.found);
  }
  ::SetCurrentDirectoryW(saved);
}

// Each row pairs a command with the uninstaller it names, empty when that is no full path. A
// quoted name ends at its closing quote and later arguments are dropped. Drive-relative,
// rooted-without-drive and bare names give nothing, while a UNC path counts as full.
TEST(UninstallerOfCommand, QuotedOrNotButAlwaysAFullPath) {
  const struct {
    const wchar_t *command, *uninstaller;
  } rows[] = {
      {L"C:\\Program Files\\Q\\Uninstall.exe", L"C:\\Program Files\\Q\\Uninstall.exe"},
      {L"\"C:\\Program Files\\Q\\Uninstall.exe\"", L"C:\\Program Files\\Q\\Uninstall.exe"},
      {L"\"d:\\Q\\Uninstall.exe\" /S", L"d:\\Q\\Uninstall.exe"},
      {L"\\\\server\\share\\Uninstall.exe", L"\\\\server\\share\\Uninstall.exe"},
      {L"\"C:\\Q\\Uninstall.exe", L""},
      {L"Uninstall.exe", L""},
      {L"Q\\Uninstall.exe", L""},
      {L"C:Uninstall.exe", L""},
      {L"\\Q\\Uninstall.exe", L""},
      {L"\"\"", L""},
      {L"", L""},
  };
  for (const auto& r : rows) EXPECT_EQ(UninstallerOfCommand(r.command), r.uninstaller) << qvtest::narrow(r.command);
}

// setup.exe usually runs from a download folder, where anyone may put a
// file named Uninstall.ulog: its own folder, or the working folder, is
// never where an earlier log is looked for.
TEST_F(FindEarlierLogTest, ALogBesideTheRunningProgramIsNeverRead) {
  // The running test program's own folder.
  wchar_t own[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
  ::PathRemoveFileSpecW(own);
  const std::wstring planted = std::wstring(own) + L"\\Uninstall.ulog";
  // Planted beside the running program, which is also made the working folder.
  qvtest::write_file(planted, "planted");
  wchar_t saved[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  ::SetCurrentDirectoryW(own);
  // A bare uninstaller name that the working folder would resolve to the planted log's folder.
  set_uninstaller(L"Uninstall.exe");
  ASSERT_EQ(qvtest::read_file(planted), "planted");
  // Nothing is found, first with the key and then without it.
  EXPECT_EQ(FindEarlierLog(), L"");
  rt::delete_uninstall_key();
  EXPECT_EQ(FindEarlierLog(), L"");
  ::SetCurrentDirectoryW(saved);
  ::DeleteFileW(planted.c_str());
}

TEST(EarlierState, FromTheInstalledProgramsFileVersion) {
  // Each row names a fixture program carrying that file version. The SameVersion row is this
  // build's own version. Newer rows get a version text, older rows a text and the packed version,
  // and a file without a version counts as the same.
  struct row {
    const wchar_t* program;
    EarlierState state;
    const wchar_t* text;
    std::uint64_t version;
  } rows[] = {
      {L"2.31.20.1", EarlierState::SameVersion, L"", 0},
      {L"2.31.20.2", EarlierState::NewerVersion, L"Tavimora 2 2.31u", 0},
      {L"2.32.0.0", EarlierState::NewerVersion, L"Tavimora 2 2.32", 0},
      {L"2.31.20.0", EarlierState::OlderVersion, L"Tavimora 2 2.31s", 0x0002001F00140000ull},
      {L"1.99.99.99", EarlierState::OlderVersion, L"Tavimora 2 1.99z", 0x0001006300630063ull},
      {L"unversioned", EarlierState::SameVersion, L"", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(qvtest::narrow(r.program));
    const std::wstring path = rt::fixture_program(r.program);
    ASSERT_TRUE(rt::file_exists(path)) << qvtest::narrow(path);
    EarlierInstallation earlier = ClassifyEarlierInstallation(path);
    EXPECT_EQ(earlier.state, r.state);
    EXPECT_EQ(earlier.versionText, r.text);
    EXPECT_EQ(earlier.version, r.version);
  }
  // An empty path means no earlier installation: None, no text and version 0.
  EarlierInstallation none = ClassifyEarlierInstallation(L"");
  EXPECT_EQ(none.state, EarlierState::None);
  EXPECT_EQ(none.versionText, L"");
  EXPECT_EQ(none.version, 0u);
}

namespace {

// An earlier installation in a folder of the test's own: the program, a
// Start menu with its Programs and StartUp folders, and a log whose header
// names other folders that exist as well.
class EarlierFolders : public ::testing::Test {
protected:
  void SetUp() override {
    dir = qvtest::scratch_folder(L"earlierfolders");
    programs = dir + L"\\Menu\\Programs";
    startup = programs + L"\\StartUp";
    // SHCreateDirectoryExW makes every missing folder on the way, so one call per leaf builds the
    // tree.
    for (const std::wstring& folder : {dir + L"\\Product", dir + L"\\Header", startup + L"\\Sub", programs + L"\\Own",
                                       programs + L"\\Other", dir + L"\\Elsewhere"})
      ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    product = dir + L"\\Product\\Tavimora.exe";
    qvtest::write_file(product, "program");
  }
  void TearDown() override { qvtest::remove_tree(dir); }

  // The places the checks run against: the program's folder, the default menu folder, the Programs
  // and StartUp folders, and the Start-menu folders above them.
  ProductPlaces places() const {
    ProductPlaces p;
    p.productFolders = {dir + L"\\Product"};
    p.menuFolders = {programs + L"\\Quorvane Systems\\Tavimora 2"};
    p.programsFolders = {programs};
    p.startupFolders = {startup};
    p.systemFolders = {dir + L"\\Menu", programs, startup};
    return p;
  }
  // A log with the header's folders, the program and `shortcuts`.
  std::wstring write_log(const std::wstring& install, const std::wstring& menu,
                         const std::vector<std::pair<ItemKind, std::wstring>>& shortcuts = {}) {
    // Every log holds the installed program's file, committed, with entry kind 1.
    CInstallRecord writer;
    rt::add_item(writer.items, ItemKind::File, dir + L"\\Product\\Tavimora.exe", true, 1);
    for (const auto& [kind, path] : shortcuts) rt::add_item(writer.items, kind, path);
    const std::wstring log = dir + L"\\Uninstall.ulog";
    EXPECT_TRUE(writer.WriteLog(log, install, menu));
    return log;
  }
  std::wstring dir, programs, startup, product;
};

}  // namespace

// The installation folder is the installed program's, as the registry
// names it; the Start-menu folder is the one the earlier program shortcut
// lies in, when that is a folder of the product below the Programs folder
// and outside the StartUp folder. The header's folders decide nothing.
TEST_F(EarlierFolders, TheProgramsFolderAndTheEarlierProgramShortcutDecideNotTheHeader) {
  const std::wstring own = programs + L"\\Own";
  // Only a committed shortcut with a file name, in an existing folder below Programs, outside
  // StartUp and not Programs itself, gives its folder as the menu folder.
  const struct row {
    const char* name;
    std::wstring shortcut;
    bool committed;
    std::wstring menu;
  } rows[] = {
      {"a folder of the user's choice", own + L"\\Tavimora 2.31t.lnk", true, own},
      {"the StartUp folder", startup + L"\\Tavimora 2.31t.lnk", true, L""},
      {"below the StartUp folder", startup + L"\\Sub\\Tavimora 2.31t.lnk", true, L""},
      {"the Programs folder itself", programs + L"\\Tavimora 2.31t.lnk", true, L""},
      {"a folder that is gone", programs + L"\\Gone\\Tavimora 2.31t.lnk", true, L""},
      {"outside the Start menu", dir + L"\\Elsewhere\\Tavimora 2.31t.lnk", true, L""},
      {"a shortcut never made", own + L"\\Tavimora 2.31t.lnk", false, L""},
      {"no file name", own + L"\\", true, L""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    CInstallRecord writer;
    rt::add_item(writer.items, ItemKind::ProgramShortcut, r.shortcut, r.committed);
    const std::wstring log = dir + L"\\Uninstall.ulog";
    // The header names folders that exist but are never the answers.
    ASSERT_TRUE(writer.WriteLog(log, dir + L"\\Header", startup));
    // A same and an older version give the same answers.
    for (EarlierState state : {EarlierState::SameVersion, EarlierState::OlderVersion}) {
      CInstallRecord record;
      record.productPlaces = places();
      std::wstring install, menu;
      ReadEarlierFolders(state, record, product, [&] { return log; }, install, menu);
      // The installation folder is the program's folder, not the header's.
      EXPECT_EQ(install, dir + L"\\Product");
      EXPECT_EQ(menu, r.menu);
      // The version text is the same in every row, whether the shortcut is believed or not.
      EXPECT_EQ(record.earlierVersionText, L"Tavimora 2.31t");
    }
  }
}

// Start-menu shortcut entries outside the product's own Start-menu folders
// (the default one and the earlier one) are neither acted on nor carried.
TEST_F(EarlierFolders, OnlyTheEarlierMenuFoldersShortcutsAreBelieved) {
  const std::wstring own = programs + L"\\Own\\Tavimora 2.31t.lnk";
  const std::wstring own_uninstall = programs + L"\\Own\\Uninstall Tavimora.lnk";
  const std::wstring other = programs + L"\\Other\\Notepad.lnk";
  // An uninstall shortcut in another folder, an uninstall shortcut and a program shortcut in Own,
  // and a program shortcut in StartUp.
  const std::wstring log =
      write_log(L"", L"", {{ItemKind::UninstallShortcut, other}, {ItemKind::UninstallShortcut, own_uninstall},
                           {ItemKind::ProgramShortcut, own}, {ItemKind::ProgramShortcut, startup + L"\\Evil.lnk"}});
  CInstallRecord record;
  record.productPlaces = places();
  std::wstring install, menu;
  ReadEarlierFolders(EarlierState::OlderVersion, record, product, [&] { return log; }, install, menu);
  // The program shortcut in Own decides the menu folder.
  EXPECT_EQ(menu, programs + L"\\Own");
  // Carried in log order: the program file and Own's two shortcuts. The ones in Other and StartUp
  // are dropped.
  const std::vector<rt::item_view> believed = {
      {ItemKind::File, 1, true, dir + L"\\Product\\Tavimora.exe"},
      {ItemKind::UninstallShortcut, -1, true, own_uninstall},
      {ItemKind::ProgramShortcut, -1, true, own},
  };
  EXPECT_EQ(rt::items_of(record.earlierItems), believed);
  EXPECT_TRUE(IsProductPath(record.productPlaces, ItemKind::ProgramShortcut, own)) << "the run may move it aside";
}

// The folders an installation made on the way to a Start-menu folder of
// the user's choice are believed once the log's end names that folder; the
// log lists them before its shortcuts.
TEST_F(EarlierFolders, FoldersOnTheWayToTheEarlierMenuFolderAreBelieved) {
  // The menu folder's name holds a non-ASCII letter, so it must pass through the log's text.
  const std::wstring upper = programs + L"\\Werkzeuge", own = upper + L"\\Tavimora \u00dcbersicht";
  ASSERT_EQ(::SHCreateDirectoryExW(nullptr, own.c_str(), nullptr), ERROR_SUCCESS);
  // The Menu and Programs folders, the two folders on the way to Own, and the unrelated Other.
  const std::wstring log = write_log(L"", L"",
                                     {{ItemKind::Folder, dir + L"\\Menu"},
                                      {ItemKind::Folder, programs},
                                      {ItemKind::Folder, upper},
                                      {ItemKind::Folder, own},
                                      {ItemKind::Folder, programs + L"\\Other"},
                                      {ItemKind::UninstallShortcut, own + L"\\Uninstall Tavimora.lnk"},
                                      {ItemKind::ProgramShortcut, own + L"\\Tavimora 2.31t.lnk"}});
  CInstallRecord record;
  record.productPlaces = places();
  std::wstring install, menu;
  ReadEarlierFolders(EarlierState::OlderVersion, record, product, [&] { return log; }, install, menu);
  EXPECT_EQ(menu, own);
  // Of the folders, only upper and own are believed. The Menu, Programs and Other folders are
  // dropped.
  const std::vector<rt::item_view> believed = {
      {ItemKind::File, 1, true, dir + L"\\Product\\Tavimora.exe"},
      {ItemKind::Folder, -1, true, upper},
      {ItemKind::Folder, -1, true, own},
      {ItemKind::UninstallShortcut, -1, true, own + L"\\Uninstall Tavimora.lnk"},
      {ItemKind::ProgramShortcut, -1, true, own + L"\\Tavimora 2.31t.lnk"},
  };
  EXPECT_EQ(rt::items_of(record.earlierItems), believed);
}

TEST_F(EarlierFolders, WithoutALogTheProgramsFolderStillDecides) {
  CInstallRecord record;
  // A marker that shows whether the record is touched.
  record.earlierInstallFolder = L"untouched";
  std::wstring install = L"x", menu = L"y";
  // The provider finds no log.
  ReadEarlierFolders(EarlierState::SameVersion, record, product, [] { return std::wstring(); }, install, menu);
  EXPECT_EQ(record.earlierInstallFolder, L"untouched") << "ReadLog is not called";
  // The installation folder still comes from the program's path.
  EXPECT_EQ(install, dir + L"\\Product");
  EXPECT_EQ(menu, L"");
  // Only the empty menu folder is filled with its default.
  FillDefaultFolders(install, menu);
  EXPECT_EQ(install, dir + L"\\Product");
  EXPECT_EQ(menu, DefaultMenuFolder());
}

TEST_F(EarlierFolders, NoneAndNewerReadNoLog) {
  const std::wstring log = write_log(dir, dir);
  // For these two states the log provider is never called.
  for (EarlierState state : {EarlierState::None, EarlierState::NewerVersion}) {
    CInstallRecord record;
    record.earlierInstallFolder = L"stale";
    bool asked = false;
    std::wstring install, menu;
    ReadEarlierFolders(state, record, product, [&] { asked = true; return log; }, install, menu);
    EXPECT_FALSE(asked);
    EXPECT_EQ(record.earlierInstallFolder, L"") << "ReadLog without a path only clears the folders";
    EXPECT_TRUE(record.earlierItems.empty());
    EXPECT_EQ(record.earlierVersionText, L"");
    // Both folders were left empty, so both get their defaults.
    FillDefaultFolders(install, menu);
    EXPECT_EQ(install, DefaultInstallFolder());
    EXPECT_EQ(menu, DefaultMenuFolder());
  }
}

// An error thrown while looking for the log is passed on, not taken as no log.
TEST_F(EarlierFolders, RegistryErrorsOfTheSearchReachTheCaller) {
  CInstallRecord record;
  std::wstring install, menu;
  EXPECT_THROW(ReadEarlierFolders(EarlierState::SameVersion, record, product,
                                  []() -> std::wstring { throw std::system_error(ERROR_ACCESS_DENIED, std::system_category()); },
                                  install, menu),
               std::system_error);
}

TEST(InstalledProgramFolder, TheFolderAboveTheProgram) {
  // The folder directly above the program file.
  EXPECT_EQ(InstalledProgramFolder(L"C:\\Program Files\\Q\\T\\Tavimora.exe"), L"C:\\Program Files\\Q\\T");
  // A program at a drive's root, or a bare name, yields no folder.
  EXPECT_EQ(InstalledProgramFolder(L"C:\\Tavimora.exe"), L"");
  EXPECT_EQ(InstalledProgramFolder(L"Tavimora.exe"), L"");
  EXPECT_EQ(InstalledProgramFolder(L""), L"");
}

TEST(DefaultFolders, MakerAndProductUnderProgramFilesAndTheCommonPrograms) {
  // Both defaults end in the maker's and the product's folder.
  const std::wstring install = DefaultInstallFolder(), menu = DefaultMenuFolder();
  const std::wstring tail = L"\\Quorvane Systems\\Tavimora 2";
  ASSERT_GT(install.size(), tail.size());
  ASSERT_GT(menu.size(), tail.size());
  EXPECT_EQ(install.substr(install.size() - tail.size()), tail);
  EXPECT_EQ(menu.substr(menu.size() - tail.size()), tail);
  wchar_t program_files[MAX_PATH], programs[MAX_PATH];
  ASSERT_EQ(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, program_files), S_OK);
  ASSERT_EQ(::SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs), S_OK);
  // Built on the shell folders for Program Files and the common Start-menu Programs.
  EXPECT_EQ(install, program_files + tail);
  EXPECT_EQ(menu, programs + tail);
}
