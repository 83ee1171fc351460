// The installation run for real, in a Wine prefix of this program's own:
// the shipped payload and small payloads of the test's making, installed
// into Program Files with shortcuts, registry entries, the installed program
// started and the uninstall log; and the failures that must leave nothing.
// Also the stand-in product program, the shortcut writer and the registry
// entries on their own.
#include "engine/install_run.hpp"
#include "engine/program_start.hpp"
#include "engine/registry_entries.hpp"
#include "engine/shortcut.hpp"
#include "packer/packer.hpp"
#include "support/app_identity.hpp"
#include "support/handle.hpp"
#include "support/maker_contact.h"
#include "tests/common/test_support.hpp"
#include "tests/engine/file_holder.hpp"
#include "tests/engine/install_test_support.hpp"
#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include "support/errors.hpp"
#include <boost/filesystem/operations.hpp>
#include <aclapi.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

using namespace install_test;

namespace {

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimora 2";
const wchar_t kMakerKey[] = L"Software\\Quorvane Systems";
const wchar_t kProgramKey[] = L"Software\\Quorvane Systems\\Tavimora 2";

std::wstring product_bin(const wchar_t* name) { return qvtest::binary_dir() + L"\\product\\bin\\" + name; }

DWORD attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

void set_seam(const wchar_t* value) { ::SetEnvironmentVariableW(L"QV_TAVIMORA_TEST_SEAM", value); }

// The names of the record's backups ("qv" files) in the user's temporary folder.
std::set<std::wstring> temp_backups() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  std::set<std::wstring> names;
  boost::system::error_code error;
  for (boost::filesystem::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
    const std::wstring name = it->path().filename().wstring();
    if (name.compare(0, 2, L"qv") == 0) names.insert(name);
  }
  return names;
}

// --- The stand-in product program.

class ProductProgram : public testing::Test {
protected:
  void SetUp() override { reset_machine(); }
  void TearDown() override {
    set_seam(nullptr);
    reset_machine();
  }
};

TEST_F(ProductProgram, RegisterWritesItsDocumentTypeAndEndsWithMinus10) {
  const std::wstring program = product_bin(L"Tavimora.exe");
  const std::wstring command = qvtest::quote(program) + L" /Register /Background /update=0002001e00050007";
  EXPECT_EQ(qvtest::run_process(command), -10);
  EXPECT_EQ(read_text(HKEY_CURRENT_USER, kProgramKey, L"Last Command Line"), command);
  EXPECT_EQ(read_text(HKEY_CLASSES_ROOT, L".tvm", L""), L"Tavimora2.Document");
  EXPECT_EQ(read_text(HKEY_CLASSES_ROOT, L"Tavimora2.Document\\shell\\open\\command", L""),
            L"\"" + program + L"\" \"%1\"");
  EXPECT_EQ(read_text(HKEY_CLASSES_ROOT, L"Tavimora2.Document\\DefaultIcon", L""), program + L",0");
}

TEST_F(ProductProgram, TestSeamsRefuseOrChangeTheExitCode) {
  const std::wstring command = qvtest::quote(product_bin(L"Tavimora.exe")) + L" /Register /Background";
  set_seam(L"refuse-register");
  EXPECT_EQ(qvtest::run_process(command), 1);
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L".tvm"));
  set_seam(L"exit:3");
  EXPECT_EQ(qvtest::run_process(command), 3);
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, L".tvm"));
}

TEST_F(ProductProgram, WithoutArgumentsShowsAWindowAndCountsAsRunning) {
  qv::instance_counter ours(L"Tavimora2" + std::wstring(qv::kInstanceCountSuffix));
  ASSERT_EQ(ours.count(), 1u);
  qvtest::child_process product(qvtest::quote(product_bin(L"Tavimora.exe")));
  ASSERT_TRUE(product.started());
  HWND window = nullptr;
  for (int i = 0; i < 200 && !window; ++i) {
    ::Sleep(50);
    window = ::FindWindowW(L"Tavimora2.MainWindow", nullptr);
  }
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ours.count(), 2u);  // the product holds its unit while it runs
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(product.wait(), 0);
  EXPECT_EQ(ours.count(), 1u);
}

// --- Shortcuts on their own.

TEST(Shortcut, TargetAndWorkingFolderReadBack) {
  const std::wstring root = qvtest::scratch_folder(L"shortcut");
  const std::wstring target_folder = root + L"\\With Blanks\\App";
  ::SHCreateDirectoryExW(nullptr, target_folder.c_str(), nullptr);
  const std::wstring target = target_folder + L"\\My Program.exe";
  qvtest::write_file(target, "MZ");

  std::wstring link;
  ASSERT_TRUE(create_shortcut(target, root, nullptr, link));
  EXPECT_EQ(link, root + L"\\My Program.lnk");  // named after the target without extension
  std::wstring read_target, read_working;
  ASSERT_TRUE(read_shortcut(link, read_target, read_working));
  EXPECT_EQ(read_target, target);  // no quotes for the blanks
  EXPECT_EQ(read_working, target_folder);

  // Given a name, and over an existing file of that name.
  qvtest::write_file(root + L"\\Named.lnk", "not a shortcut");
  std::wstring named;
  ASSERT_TRUE(create_shortcut(target, root, L"Named", named));
  EXPECT_EQ(named, root + L"\\Named.lnk");
  ASSERT_TRUE(read_shortcut(named, read_target, read_working));
  EXPECT_EQ(read_target, target);

  // A folder that does not exist: nothing saved, nothing reported back.
  std::wstring untouched = L"unchanged";
  EXPECT_FALSE(create_shortcut(target, root + L"\\missing", L"X", untouched));
  EXPECT_EQ(untouched, L"unchanged");
  // A shortcut path beyond the shell's limit is refused before COM is asked.
  EXPECT_FALSE(create_shortcut(target, root, std::wstring(MAX_PATH, L'n').c_str(), untouched));
  EXPECT_EQ(untouched, L"unchanged");
  qvtest::remove_tree(root);
}

// --- Registry entries on their own.

class RegistryEntries : public testing::Test {
protected:
  void SetUp() override { reset_machine(); }
  void TearDown() override { reset_machine(); }
};


product_identity identity_with(DWORD language) {
  product_identity product = identity();
  product.language = static_cast<std::int32_t>(language);
  return product;
}

// The twelve values with their types and data, in the order written.
void expect_uninstall_values(const std::wstring& program, const std::wstring& uninstaller, DWORD language) {
  const auto expected = expected_uninstall_values(program, uninstaller, language);
  for (const expected_value& e : expected) {
    SCOPED_TRACE(testing::Message() << qvtest::narrow(e.name));
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(read_value(HKEY_LOCAL_MACHINE, kUninstallKey, e.name, type, data));
    EXPECT_EQ(type, e.type);
    if (e.type == REG_SZ) {
      EXPECT_EQ(data.size(), (e.text.size() + 1) * 2);  // stored with the terminating zero
      EXPECT_EQ(read_text(HKEY_LOCAL_MACHINE, kUninstallKey, e.name), e.text);
    } else {
      ASSERT_EQ(data.size(), 4u);
      DWORD number = 0;
      std::memcpy(&number, data.data(), 4);
      EXPECT_EQ(number, e.number);
    }
  }
  // The write order is not observable here: Wine enumerates values sorted
  // by name. The list the entry is written from is checked for it instead.
  const std::vector<registry_value> written = uninstall_values(program, uninstaller, identity_with(language));
  ASSERT_EQ(written.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(written[i].name, expected[i].name);
    EXPECT_EQ(written[i].type, expected[i].type);
  }
}

TEST_F(RegistryEntries, FirstInstallationCreatesTheEntry) {
  CInstallRecord record;
  product_identity product = identity();
  product.language = 2;  // German, whatever the system's language
  const std::wstring program = L"C:\\Program Files\\Quorvane Systems\\Tavimora 2\\Tavimora.exe";
  const std::wstring uninstaller = L"C:\\Program Files\\Quorvane Systems\\Tavimora 2\\Uninstall.exe";
  ASSERT_TRUE(write_uninstall_entry(program, uninstaller, product, record));
  ASSERT_NE(record.items.tail(), nullptr);
  EXPECT_EQ(record.items.tail()->kind, ItemKind::UninstallKey);
  EXPECT_TRUE(record.items.tail()->committed);
  EXPECT_TRUE(record.items.tail()->backupPath.empty());  // new: a rollback deletes it
  EXPECT_FALSE(record.HasOpenItem());
  expect_uninstall_values(program, uninstaller, 2);

  record.Rollback();
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

TEST_F(RegistryEntries, AnExistingEntryIsSavedAndOverwrittenValueByValue) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t old_name[] = L"Tavimora 2.30";
  ::RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(old_name), sizeof old_name);
  ::RegSetValueExW(key, L"Comments", 0, REG_SZ, reinterpret_cast<const BYTE*>(old_name), sizeof old_name);
  ::RegCloseKey(key);

  CInstallRecord record;
  ASSERT_TRUE(write_uninstall_entry(L"C:\\P\\Tavimora.exe", L"C:\\P\\Uninstall.exe", identity(), record));
  ASSERT_NE(record.items.tail(), nullptr);
  EXPECT_EQ(read_text(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayName"), L"Tavimora 2.31t");
  EXPECT_EQ(read_text(HKEY_LOCAL_MACHINE, kUninstallKey, L"Comments"), old_name);  // not ours: left alone
  // The earlier entry was captured before it was overwritten: a rollback
  // brings back its values and removes the ones it did not have.
  record.Rollback();
  EXPECT_EQ(read_text(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayName"), old_name);
  EXPECT_EQ(read_text(HKEY_LOCAL_MACHINE, kUninstallKey, L"Comments"), old_name);
  EXPECT_EQ(read_text(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString"), L"<missing>");
}

TEST_F(RegistryEntries, ProductPathValue) {
  write_product_path(L"C:\\Program Files\\Quorvane Systems\\Tavimora 2\\Tavimora.exe", identity());
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(read_value(HKEY_LOCAL_MACHINE, kMakerKey, L"Tavimora 2 Path", type, data));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(read_text(HKEY_LOCAL_MACHINE, kMakerKey, L"Tavimora 2 Path"),
            L"C:\\Program Files\\Quorvane Systems\\Tavimora 2\\Tavimora.exe");
}

// --- Whole runs.

// A small payload of the test's own: the real program and uninstaller, a
// sample, a common-data file, a language library and a temporary file.
struct small_payload_options {
  bool wrong_language_crc = false;
};

std::string small_payload(const small_payload_options& options = {}) {
  using qv::packer::make_file;
  std::vector<qv::packer::packed_file> files;
  files.push_back(make_file(L"C:\\build\\Demo.tvm", L"<SamplePath>", entry_kind::sample, std::string(3000, 's')));
  files.push_back(make_file(L"C:\\build\\Shared.dat", L"<CommonData>\\Quorvane Systems\\Tavimora 2",
                            entry_kind::common_data, std::string(2000, 'c')));
  files.push_back(make_file(L"C:\\build\\Uninstall.exe", L"<InstallPath>", entry_kind::uninstaller,
                            qvtest::read_file(product_bin(L"Uninstall.exe"))));
  files.push_back(make_file(L"C:\\build\\Tavimora.en.dll", L"<InstallPath>\\Lang", entry_kind::language,
                            std::string(5000, 'l')));
  if (options.wrong_language_crc) files.back().entry.crc ^= 1;
  files.push_back(make_file(L"C:\\build\\helper.bin", L"<Temporary>", entry_kind::temporary, std::string(100, 't')));
  files.push_back(make_file(L"C:\\build\\Tavimora.exe", L"<InstallPath>", entry_kind::program,
                            qvtest::read_file(product_bin(L"Tavimora.exe"))));
  return qv::packer::pack(files);
}

install_run_seams payload_seam(const std::string& compressed) {
  install_run_seams seams;
  seams.open_payload = [&compressed] { return std::make_unique<qv::imemstream>(compressed.data(), compressed.size()); };
  return seams;
}

// A setup after an earlier installation whose log recorded `data` as a
// common-data file it installed.
void earlier_data_file(install_settings& s, const std::wstring& data) {
  auto earlier = std::make_unique<RecordItem>();
  earlier->kind = ItemKind::File;
  earlier->path = data;
  earlier->committed = true;
  earlier->entryKind = static_cast<std::int32_t>(entry_kind::common_data);
  s.m_record.earlierItems.push_back(std::move(earlier));
}

class InstallRun : public testing::Test {
protected:
  void SetUp() override {
    reset_machine();
    settings.m_strInstallFolder = install_folder();
    settings.m_strMenuFolder = menu_folder();
    settings.m_bMenuShortcut = true;
    settings.m_bDesktopShortcut = true;
    ASSERT_TRUE(settings.m_instanceLock.try_lock());
  }
  void TearDown() override {
    set_seam(nullptr);
    reset_machine();
  }

  std::wstring program() const { return install_folder() + L"\\Tavimora.exe"; }
  std::wstring uninstaller() const { return install_folder() + L"\\Uninstall.exe"; }
  std::wstring ulog() const { return install_folder() + L"\\Uninstall.ulog"; }

  // The product's own note of how it was started; "<missing>" when it never ran.
  std::wstring product_command_line_seen() const {
    return read_text(HKEY_CURRENT_USER, kProgramKey, L"Last Command Line");
  }

  std::vector<std::wstring> lines_starting(const std::wstring& prefix) const {
    std::vector<std::wstring> out;
    for (const std::wstring& line : page.lines())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }

  // Nothing of an installation is left on the machine.
  void expect_nothing_installed() {
    EXPECT_FALSE(exists(program()));
    EXPECT_FALSE(exists(install_folder() + L"\\Lang"));
    EXPECT_FALSE(exists(common_folder()));
    EXPECT_FALSE(exists(folder_of(CSIDL_COMMON_APPDATA) + L"\\Quorvane Systems"));
    EXPECT_FALSE(exists(sample_folder()));
    EXPECT_FALSE(exists(menu_folder()));
    EXPECT_FALSE(exists(desktop_shortcut()));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_EQ(read_text(HKEY_LOCAL_MACHINE, kMakerKey, L"Tavimora 2 Path"), L"<missing>");
    EXPECT_FALSE(exists(ulog()));
    EXPECT_FALSE(exists(settings.m_strTempFolder));
  }

  test_settings settings;
  fake_page page;
  product_identity product = identity();
};

TEST_F(InstallRun, TheShippedPayloadInstallsCompletely) {
  // Pending when the run starts: the page's application sees it during the extraction.
  ASSERT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), WM_APP + 5, 0, 0));
  const install_result result = run_installation(settings, page, product);
  ASSERT_TRUE(result.installed);
  EXPECT_GE(page.pre_translated, 1);

  // The directory of the payload, read here from the resource itself.
  HMODULE self = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceW(self, MAKEINTRESOURCEW(134), MAKEINTRESOURCEW(260));
  ASSERT_NE(found, nullptr);
  std::string archive;
  {
    boost::iostreams::filtering_istreambuf in;
    in.push(boost::iostreams::bzip2_decompressor());
    in.push(boost::iostreams::array_source(static_cast<const char*>(::LockResource(::LoadResource(self, found))),
                                           ::SizeofResource(self, found)));
    boost::iostreams::copy(in, boost::iostreams::back_inserter(archive));
  }
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, archive.data() + at, 4);
    return v;
  };
  std::size_t at = 8;
  const std::uint32_t count = u32(at);
  at += 4;
  ASSERT_EQ(count, 33u);
  std::vector<std::wstring> installed;
  const std::vector<std::wstring> log_lines = page.lines();
  std::size_t data_at = static_cast<std::size_t>(u32(0));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t n = u32(at);
    std::wstring source(reinterpret_cast<const wchar_t*>(archive.data() + at + 4), n);
    at += 4 + 2 * n;
    n = u32(at);
    std::wstring destination(reinterpret_cast<const wchar_t*>(archive.data() + at + 4), n);
    at += 4 + 2 * n;
    const std::uint32_t kind = u32(at);
    std::uint64_t size;
    std::memcpy(&size, archive.data() + at + 4, 8);
    const std::uint32_t crc = u32(at + 12);
    at += 16;
    const std::wstring name = source.substr(source.find_last_of(L"\\/") + 1);
    std::wstring folder;
    if (kind == 1 || kind == 2) folder = install_folder();
    if (kind == 0) folder = install_folder() + L"\\Lang";
    if (kind == 3) folder = common_folder();
    if (kind == 4) folder = sample_folder();
    ASSERT_FALSE(folder.empty()) << kind;
    const std::wstring path = folder + L"\\" + name;
    SCOPED_TRACE(qvtest::narrow(path));
    ASSERT_TRUE(exists(path));
    const std::string bytes = qvtest::read_file(path);
    EXPECT_EQ(bytes.size(), size);
    EXPECT_EQ(crc_of(bytes), crc);
    EXPECT_EQ(bytes, archive.substr(data_at, static_cast<std::size_t>(size)));
    data_at += static_cast<std::size_t>(size);
    installed.push_back(path);
    // One line per file, ending in "OK".
    EXPECT_EQ(std::count(log_lines.begin(), log_lines.end(),
                         L"Copying File  " + (path.find(L' ') != std::wstring::npos ? L"\"" + path + L"\"" : path) +
                             L"...OK"),
              1);
  }

  const std::vector<std::wstring> lines = page.lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0].find_first_not_of(L'-'), std::wstring::npos);
  EXPECT_EQ(lines[1], L"Preparing Installation...OK");
  EXPECT_EQ(lines_starting(L"Copying File  ").size(), 33u);
  EXPECT_EQ(lines[lines.size() - 3], L"Shortcuts Creation...OK");
  EXPECT_EQ(lines[lines.size() - 2], L"Registry Data Writing...OK");
  EXPECT_EQ(lines[lines.size() - 1], L"Installation Data Writing...OK");
  EXPECT_EQ(page.status(), L"Click on 'Next' to continue.");

  // The progress bar: shown, never back, 100 only at the end.
  EXPECT_TRUE(page.progress_shown);
  ASSERT_FALSE(page.progress.empty());
  EXPECT_EQ(page.progress.front(), 0);
  EXPECT_EQ(page.progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(page.progress.begin(), page.progress.end()));
  EXPECT_EQ(std::count(page.progress.begin(), page.progress.end(), 100), 1);

  // Program and uninstaller read-only.
  EXPECT_EQ(result.program_path, program());
  EXPECT_EQ(result.uninstaller_path, uninstaller());
  EXPECT_TRUE(attributes(program()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(attributes(uninstaller()) & FILE_ATTRIBUTE_READONLY);

  // Shortcuts.
  struct shortcut_case {
    std::wstring link, target;
  };
  for (const shortcut_case& s : {shortcut_case{menu_folder() + L"\\Tavimora 2.31t.lnk", program()},
                                 shortcut_case{menu_folder() + L"\\Uninstall Tavimora.lnk", uninstaller()},
                                 shortcut_case{desktop_shortcut(), program()}}) {
    SCOPED_TRACE(qvtest::narrow(s.link));
    std::wstring target, working;
    ASSERT_TRUE(read_shortcut(s.link, target, working));
    EXPECT_EQ(target, s.target);
    EXPECT_EQ(working, install_folder());
  }

  // Registry.
  expect_uninstall_values(program(), uninstaller(), static_cast<DWORD>(product.language));
  EXPECT_EQ(read_text(HKEY_LOCAL_MACHINE, kMakerKey, L"Tavimora 2 Path"), program());

  // The product registered itself, started with exactly this command line
  // in its own folder; the installer's mutex is ours again.
  EXPECT_EQ(product_command_line_seen(), L"\"" + program() + L"\" /Register /Background");
  EXPECT_EQ(read_text(HKEY_CURRENT_USER, kProgramKey, L"Last Working Folder"), install_folder());
  EXPECT_EQ(read_number(HKEY_CURRENT_USER, kProgramKey, L"Last Show Command"), static_cast<DWORD>(SW_SHOWNOACTIVATE));
  // The high priority class is asked for, but Wine 8 starts the child at the
  // normal class (its GetPriorityClass answers 0x20), so it cannot be seen here.
  EXPECT_EQ(read_text(HKEY_CLASSES_ROOT, L".tvm", L""), L"Tavimora2.Document");
  EXPECT_TRUE(settings.m_instanceLock.owned());

  // The uninstall log lists exactly what was installed.
  const std::vector<std::wstring> log = read_ulog(ulog());
  ASSERT_GT(log.size(), 6u);
  EXPECT_EQ(log[0], L"// Uninstall Log File v1");
  EXPECT_EQ(log[3], L"// Install Path : " + install_folder());
  std::map<std::wstring, std::wstring> code_of;  // path -> code and state
  for (std::size_t i = 6; i < log.size(); ++i) {
    const std::size_t dash = log[i].find(L" -- ");
    ASSERT_NE(dash, std::wstring::npos) << qvtest::narrow(log[i]);
    code_of[log[i].substr(dash + 4)] = log[i].substr(dash - 6, 6);
  }
  std::size_t files = 0;
  for (const auto& entry : code_of)
    if (entry.second.compare(0, 2, L"01") == 0) ++files;
  EXPECT_EQ(files, installed.size());
  for (const std::wstring& path : installed) {
    ASSERT_TRUE(code_of.count(path)) << qvtest::narrow(path);
    EXPECT_EQ(code_of[path].substr(4), L":1");
  }
  EXPECT_EQ(code_of[menu_folder() + L"\\Tavimora 2.31t.lnk"], L"02ff:1");
  EXPECT_EQ(code_of[menu_folder() + L"\\Uninstall Tavimora.lnk"], L"03ff:1");
  EXPECT_EQ(code_of[desktop_shortcut()], L"04ff:1");
  EXPECT_EQ(code_of[L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimora 2"],
            L"05ff:1");
  EXPECT_EQ(code_of[L"HKEY_CLASSES_ROOT\\..."], L"06ff:1");
  EXPECT_EQ(code_of[folder_of(CSIDL_PROGRAM_FILES) + L"\\Quorvane Systems"], L"00ff:1");

  // The run's temporary folder is gone.
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring prefix = std::wstring(temp) + L"quorvane_{";
  EXPECT_EQ(settings.m_strTempFolder.compare(0, prefix.size(), prefix), 0) << qvtest::narrow(settings.m_strTempFolder);
  EXPECT_EQ(settings.m_strTempFolder.size(), prefix.size() + 37);  // 36 characters of the UUID and "}"
  EXPECT_EQ(settings.m_strTempFolder.back(), L'}');
  EXPECT_FALSE(exists(settings.m_strTempFolder));
}

TEST_F(InstallRun, NoTemporaryFolderNameNoInstallation) {
  // A temporary folder too long for the run's folder name to follow.
  wchar_t tmp[4096] = {}, temp[4096] = {};
  const DWORD had_tmp = ::GetEnvironmentVariableW(L"TMP", tmp, 4096);
  const DWORD had_temp = ::GetEnvironmentVariableW(L"TEMP", temp, 4096);
  const std::wstring long_folder = L"C:\\" + std::wstring(250, L'a');
  ::SetEnvironmentVariableW(L"TMP", long_folder.c_str());
  ::SetEnvironmentVariableW(L"TEMP", long_folder.c_str());
  const bool result = run_installation(settings, page, product).installed;
  ::SetEnvironmentVariableW(L"TMP", had_tmp ? tmp : nullptr);
  ::SetEnvironmentVariableW(L"TEMP", had_temp ? temp : nullptr);
  EXPECT_FALSE(result);
  const std::vector<std::wstring> lines = page.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], L"0000006f (GetTempPath)");
  EXPECT_EQ(page.status(), L"Installation failed (Error Code 0000006f (GetTempPath)).");
  EXPECT_TRUE(page.progress.empty());
  EXPECT_FALSE(exists(install_folder()));
}

TEST_F(InstallRun, AnUpdateKeepsSamplesAndExistingCommonDataAndTellsTheVersion) {
  const std::string payload = small_payload();
  // A common-data file that no earlier installation recorded is already there.
  ::SHCreateDirectoryExW(nullptr, common_folder().c_str(), nullptr);
  qvtest::write_file(common_folder() + L"\\Shared.dat", "the user's own");
  settings.m_nEarlierState = EarlierState::OlderVersion;
  settings.m_nEarlierVersion =
      (std::uint64_t{2} << 48) | (std::uint64_t{30} << 32) | (std::uint64_t{5} << 16) | 7;  // 2.30.5.7

  ASSERT_TRUE(run_installation(settings, page, product, payload_seam(payload)).installed);
  EXPECT_FALSE(exists(sample_folder() + L"\\Demo.tvm"));
  EXPECT_EQ(qvtest::read_file(common_folder() + L"\\Shared.dat"), "the user's own");
  // Neither skipped file has a line; the temporary one has, and is gone.
  EXPECT_EQ(lines_starting(L"Copying File  ").size(), 4u);
  for (const std::wstring& line : lines_starting(L"Copying File  ")) {
    EXPECT_EQ(line.find(L"Demo.tvm"), std::wstring::npos);
    EXPECT_EQ(line.find(L"Shared.dat"), std::wstring::npos);
  }
  EXPECT_EQ(lines_starting(L"Copying File  " + settings.m_strTempFolder + L"\\helper.bin...OK").size(), 1u);
  EXPECT_FALSE(exists(settings.m_strTempFolder + L"\\helper.bin"));
  EXPECT_FALSE(exists(settings.m_strTempFolder));

  EXPECT_EQ(product_command_line_seen(), L"\"" + program() + L"\" /Register /Background /update=0002001e00050007");

  // The common-data file is taken over, the temporary one never recorded.
  bool shared_recorded = false;
  for (const std::wstring& line : read_ulog(ulog())) {
    if (line.find(L"helper.bin") != std::wstring::npos) ADD_FAILURE() << qvtest::narrow(line);
    if (line.find(common_folder() + L"\\Shared.dat") != std::wstring::npos) {
      shared_recorded = true;
      EXPECT_EQ(line.substr(4, 7), L":0103:1");
    }
  }
  EXPECT_TRUE(shared_recorded);
}

TEST_F(InstallRun, ShortcutFlags) {
  const std::string payload = small_payload();
  struct flag_case {
    bool menu, desktop;
    std::wstring menu_folder;
  };
  const std::wstring deep = folder_of(CSIDL_COMMON_PROGRAMS) + L"\\Quorvane Systems\\Level One\\Level Two\\Tavimora";
  for (const flag_case& c : {flag_case{false, true, menu_folder()}, flag_case{false, false, menu_folder()},
                             flag_case{true, false, deep}}) {
    SCOPED_TRACE(testing::Message() << "menu " << c.menu << " desktop " << c.desktop);
    reset_machine();
    test_settings s;
    s.m_strInstallFolder = install_folder();
    s.m_strMenuFolder = c.menu_folder;
    s.m_bMenuShortcut = c.menu;
    s.m_bDesktopShortcut = c.desktop;
    fake_page p;
    ASSERT_TRUE(run_installation(s, p, product, payload_seam(payload)).installed);
    EXPECT_EQ(exists(desktop_shortcut()), c.desktop);
    EXPECT_EQ(exists(folder_of(CSIDL_COMMON_PROGRAMS) + L"\\Quorvane Systems"), c.menu);
    std::size_t shortcut_lines = 0;
    for (const std::wstring& line : p.lines()) shortcut_lines += line.rfind(L"Shortcuts Creation...", 0) == 0;
    EXPECT_EQ(shortcut_lines, c.menu || c.desktop ? 1u : 0u);
    if (c.menu) {
      EXPECT_TRUE(exists(deep + L"\\Tavimora 2.31t.lnk"));
      EXPECT_TRUE(exists(deep + L"\\Uninstall Tavimora.lnk"));
      // Each created level recorded, outermost first.
      std::vector<std::wstring> folders;
      for (const std::wstring& line : read_ulog(s.m_strInstallFolder + L"\\Uninstall.ulog"))
        if (line.size() > 17 && line.substr(4, 7) == L":00ff:1" &&
            line.find(folder_of(CSIDL_COMMON_PROGRAMS)) != std::wstring::npos)
          folders.push_back(line.substr(15));
      const std::wstring base = folder_of(CSIDL_COMMON_PROGRAMS) + L"\\Quorvane Systems";
      EXPECT_EQ(folders, (std::vector<std::wstring>{base, base + L"\\Level One", base + L"\\Level One\\Level Two", deep}));
    }
  }
}

TEST_F(InstallRun, AWrongChecksumRollsEverythingBack) {
  // An earlier uninstaller in an existing folder: replaced by the run, then back.
  ::SHCreateDirectoryExW(nullptr, install_folder().c_str(), nullptr);
  qvtest::write_file(uninstaller(), "the earlier uninstaller");
  ::SetFileAttributesW(uninstaller().c_str(), FILE_ATTRIBUTE_READONLY);
  const std::string payload = small_payload({true});

  EXPECT_FALSE(run_installation(settings, page, product, payload_seam(payload)).installed);
  const std::vector<std::wstring> lines = page.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), L"Copying File  \"" + install_folder() + L"\\Lang\\Tavimora.en.dll\"...Failed");
  EXPECT_EQ(page.status(), L"Installation failed (Error Code 3).");

  expect_nothing_installed();
  EXPECT_EQ(qvtest::read_file(uninstaller()), "the earlier uninstaller");
  EXPECT_TRUE(attributes(uninstaller()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(product_command_line_seen(), L"<missing>");

  // Install pressed again, with a sound payload: it goes through.
  fake_page again;
  const std::string sound = small_payload();
  ::SetFileAttributesW(uninstaller().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(run_installation(settings, again, product, payload_seam(sound)).installed);
  EXPECT_TRUE(exists(program()));
  EXPECT_TRUE(exists(ulog()));
  EXPECT_EQ(again.status(), L"Click on 'Next' to continue.");
}

TEST_F(InstallRun, AnEarlierFileThatCannotBeMovedAsideEndsTheRunAndSurvivesIt) {
  // An update while another process holds the earlier uninstaller without
  // any sharing: it can be neither moved aside nor replaced.
  ::SHCreateDirectoryExW(nullptr, install_folder().c_str(), nullptr);
  qvtest::write_file(uninstaller(), "the earlier uninstaller");
  qvtest::file_holder holder(uninstaller(), true);
  ASSERT_TRUE(holder.holding());
  qvtest::counted_pauses pauses;  // the writer's retries, if any, cost no time
  settings.m_nEarlierState = EarlierState::SameVersion;
  const std::string payload = small_payload();

  EXPECT_FALSE(run_installation(settings, page, product, payload_seam(payload)).installed);
  ASSERT_FALSE(page.lines().empty());
  EXPECT_EQ(page.lines().back(), L"Copying File  \"" + uninstaller() + L"\"...Failed");
  EXPECT_EQ(page.status(), L"Installation failed (Error Code 1:00000020).");
  EXPECT_EQ(holder.release(), 0) << "it held the file throughout";

  EXPECT_EQ(qvtest::read_file(uninstaller()), "the earlier uninstaller");
  EXPECT_FALSE(exists(sample_folder()));
  EXPECT_FALSE(exists(common_folder()));
  EXPECT_FALSE(exists(ulog()));
  EXPECT_EQ(product_command_line_seen(), L"<missing>");
}

TEST_F(InstallRun, APayloadThatDoesNotDecompressInstallsNothing) {
  std::string payload = small_payload();
  payload.resize(payload.size() / 2);
  EXPECT_FALSE(run_installation(settings, page, product, payload_seam(payload)).installed);
  const std::vector<std::wstring> lines = page.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], L"Preparing Installation...Failed");
  EXPECT_TRUE(page.status() == L"Installation failed (Error Code 4)." ||
              page.status() == L"Installation failed (Error Code 6).")
      << qvtest::narrow(page.status());
  expect_nothing_installed();
}

TEST_F(InstallRun, AnEarlierCommonDataFileTheUserDeletedIsInstalledAgain) {
  const std::string payload = small_payload();
  ASSERT_TRUE(run_installation(settings, page, product, payload_seam(payload)).installed);
  const std::wstring data = common_folder() + L"\\Shared.dat";
  for (EarlierState state : {EarlierState::SameVersion, EarlierState::OlderVersion}) {
    SCOPED_TRACE(testing::Message() << "earlier state " << static_cast<int>(state));
    ::SetFileAttributesW(data.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(::DeleteFileW(data.c_str()));
    // The next setup knows the file from the earlier log.
    test_settings s;
    s.m_strInstallFolder = install_folder();
    s.m_strMenuFolder = menu_folder();
    s.m_nEarlierState = state;
    if (state == EarlierState::OlderVersion) s.m_nEarlierVersion = std::uint64_t{2} << 48 | std::uint64_t{30} << 32;
    earlier_data_file(s, data);
    fake_page p;

    const install_result result = run_installation(s, p, product, payload_seam(payload));
    EXPECT_TRUE(result.installed);
    EXPECT_EQ(result.extraction, step_outcome::succeeded);
    EXPECT_EQ(p.status(), L"Click on 'Next' to continue.");
    EXPECT_EQ(qvtest::read_file(data), std::string(2000, 'c'));
    EXPECT_EQ(qvtest::unix_mode(data) & 060, 060) << "every user may read and write it again";
    std::size_t copied = 0;
    for (const std::wstring& line : p.lines()) copied += line == L"Copying File  \"" + data + L"\"...OK";
    EXPECT_EQ(copied, 1u);
    std::vector<std::wstring> entries;
    for (const std::wstring& line : read_ulog(ulog()))
      if (line.find(data) != std::wstring::npos) entries.push_back(line.substr(4));
    EXPECT_EQ(entries, std::vector<std::wstring>{L":0103:1 -- " + data});
  }
}

// The run's backups (the earlier files it replaced) are gone when the run
// ends, also when the uninstall log has no place to go.
TEST_F(InstallRun, WithoutAPlaceForTheLogTheBackupsAreDeletedAllTheSame) {
  struct log_case {
    const char* name;
    bool uninstaller;
    std::wstring folder;
  };
  // 245 characters: the uninstaller's path fits, the log's beside it does not.
  const std::wstring long_folder = install_folder() + L"\\" + std::wstring(245 - install_folder().size() - 1, L'x');
  for (const log_case& c : {log_case{"no uninstaller in the payload", false, install_folder()},
                            log_case{"the uninstaller's path too long for the log's name", true, long_folder}}) {
    SCOPED_TRACE(c.name);
    reset_machine();
    using qv::packer::make_file;
    std::vector<qv::packer::packed_file> files;
    if (c.uninstaller)
      files.push_back(make_file(L"C:\\build\\Uninstall.exe", L"<InstallPath>", entry_kind::uninstaller,
                                qvtest::read_file(product_bin(L"Uninstall.exe"))));
    files.push_back(make_file(L"C:\\build\\Tavimora.exe", L"<InstallPath>", entry_kind::program,
                              qvtest::read_file(product_bin(L"Tavimora.exe"))));
    const std::string payload = qv::packer::pack(files);
    // An earlier program in the folder: the run moves it aside to a backup.
    const std::wstring program = c.folder + L"\\Tavimora.exe";
    ASSERT_EQ(::SHCreateDirectoryExW(nullptr, c.folder.c_str(), nullptr), ERROR_SUCCESS);
    qvtest::write_file(program, "the earlier program");
    const std::set<std::wstring> before = temp_backups();
    test_settings s;
    s.m_strInstallFolder = c.folder;
    s.m_strMenuFolder = menu_folder();
    fake_page p;

    const install_result result = run_installation(s, p, product, payload_seam(payload));
    EXPECT_TRUE(result.installed);
    EXPECT_EQ(result.log, step_outcome::failed);
    ASSERT_FALSE(p.lines().empty());
    EXPECT_EQ(p.lines().back(), L"Installation Data Writing...Failed");
    EXPECT_EQ(qvtest::read_file(program), qvtest::read_file(product_bin(L"Tavimora.exe")));
    EXPECT_EQ(temp_backups(), before) << "no backup is left in the temporary folder";
  }
}

TEST_F(InstallRun, AProductPathValueThatCannotBeWrittenRollsBack) {
  const std::string payload = small_payload();
  install_run_seams seams = payload_seam(payload);
  seams.write_product_path = [](const std::wstring&) {
    throw std::system_error(ERROR_ACCESS_DENIED, std::system_category());
  };
  EXPECT_FALSE(run_installation(settings, page, product, seams).installed);
  const std::vector<std::wstring> lines = page.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), L"Registry Data Writing...Failed");
  EXPECT_EQ(page.status(), L"Installation failed (Error Code -1).");
  expect_nothing_installed();
  EXPECT_FALSE(exists(install_folder()));
  EXPECT_EQ(product_command_line_seen(), L"<missing>");  // never started
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L".tvm"));
}

// What a run hands back: where it put the program and the uninstaller and
// how each step ended; a run whose registry step fails says so, runs no
// step after it and has installed nothing.
TEST_F(InstallRun, TheResultTellsWhatWasInstalledAndWhereARunStopped) {
  const std::string payload = small_payload();
  const install_result installed = run_installation(settings, page, product, payload_seam(payload));
  EXPECT_TRUE(installed.installed);
  EXPECT_EQ(installed.program_path, program());
  EXPECT_EQ(installed.uninstaller_path, uninstaller());
  for (step_outcome step : {installed.preparation, installed.extraction, installed.shortcuts, installed.registry,
                            installed.registration, installed.log})
    EXPECT_EQ(step, step_outcome::succeeded);

  reset_machine();
  test_settings again;
  again.m_strInstallFolder = install_folder();
  again.m_strMenuFolder = menu_folder();
  again.m_bMenuShortcut = false;
  again.m_bDesktopShortcut = false;
  install_run_seams seams = payload_seam(payload);
  seams.write_product_path = [](const std::wstring&) {
    throw std::system_error(ERROR_ACCESS_DENIED, std::system_category());
  };
  fake_page failing_page;
  const install_result failed = run_installation(again, failing_page, product, seams);
  EXPECT_FALSE(failed.installed);
  EXPECT_EQ(failed.program_path, program());
  EXPECT_EQ(failed.uninstaller_path, uninstaller());
  EXPECT_EQ(failed.preparation, step_outcome::succeeded);
  EXPECT_EQ(failed.extraction, step_outcome::succeeded);
  EXPECT_EQ(failed.shortcuts, step_outcome::not_run) << "no shortcut asked for";
  EXPECT_EQ(failed.registry, step_outcome::failed);
  EXPECT_EQ(failed.registration, step_outcome::not_run);
  EXPECT_EQ(failed.log, step_outcome::not_run);
  expect_nothing_installed();
}

TEST_F(InstallRun, AProductThatDoesNotRegisterLeavesTheInstallationInPlace) {
  const std::string payload = small_payload();
  for (const wchar_t* seam : {L"exit:3", L"refuse-register"}) {
    SCOPED_TRACE(qvtest::narrow(seam));
    reset_machine();
    set_seam(seam);
    fake_page p;
    EXPECT_TRUE(run_installation(settings, p, product, payload_seam(payload)).installed);
    const std::vector<std::wstring> lines = p.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], L"Registry Data Writing...Failed");
    EXPECT_EQ(lines.back(), L"Installation Data Writing...OK");
    EXPECT_EQ(p.status(), L"Click on 'Next' to continue.");
    EXPECT_TRUE(exists(program()));
    EXPECT_EQ(read_text(HKEY_LOCAL_MACHINE, kMakerKey, L"Tavimora 2 Path"), program());
    bool classes_root_line = false;
    for (const std::wstring& line : read_ulog(ulog()))
      if (line.find(L"HKEY_CLASSES_ROOT") != std::wstring::npos) {
        classes_root_line = true;
        EXPECT_EQ(line.substr(4, 7), L":06ff:0");
      }
    EXPECT_TRUE(classes_root_line);
    EXPECT_TRUE(settings.m_instanceLock.owned());
  }
}

// --- The installed program between its check and its start.

// What a standard user who may modify the installation folder tries on the
// installed program once it is written: each attempt's Windows code (0: it
// worked, and the program was then replaced by `impostor`).
struct swap_attempts {
  DWORD open_for_writing = 0, rename = 0, remove = 0;
};

DWORD last_error_unless(BOOL ok) { return ok ? 0 : ::GetLastError(); }

swap_attempts try_to_swap(const std::wstring& program, const std::wstring& impostor) {
  swap_attempts tried;
  const std::string impostor_bytes = qvtest::read_file(impostor);
  {
    qv::unique_file writer(::CreateFileW(program.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
    tried.open_for_writing = writer ? 0 : ::GetLastError();
    if (writer) {
      DWORD written = 0;
      ::WriteFile(writer.get(), impostor_bytes.data(), static_cast<DWORD>(impostor_bytes.size()), &written, nullptr);
      ::SetEndOfFile(writer.get());
    }
  }
  const std::wstring aside = program + L".old";
  tried.rename = last_error_unless(::MoveFileExW(program.c_str(), aside.c_str(), 0));
  if (tried.rename == 0) {
    ::CopyFileW(impostor.c_str(), program.c_str(), FALSE);
    ::SetFileAttributesW(aside.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(aside.c_str());
  }
  tried.remove = last_error_unless(::DeleteFileW(program.c_str()));
  if (tried.remove == 0) ::CopyFileW(impostor.c_str(), program.c_str(), FALSE);
  return tried;
}

TEST_F(InstallRun, TheProgramCannotBeSwappedBetweenItsCheckAndItsStart) {
  const std::string payload = small_payload();
  install_run_seams seams = payload_seam(payload);
  // The registry step comes after the extraction and right before the start.
  swap_attempts tried;
  DWORD attributes_before = 0;
  DWORD clear_read_only = ~0u;
  const product_identity& ours = product;
  seams.write_product_path = [&](const std::wstring& path) {
    attributes_before = attributes(path);
    // The read-only attribute is no protection: whoever may modify the file
    // may clear it, held or not.
    clear_read_only = last_error_unless(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    tried = try_to_swap(path, product_bin(L"Uninstall.exe"));
    write_product_path(path, ours);
  };
  ASSERT_TRUE(run_installation(settings, page, product, seams).installed);

  EXPECT_TRUE(attributes_before & FILE_ATTRIBUTE_READONLY);  // made read-only while it was held
  EXPECT_EQ(clear_read_only, 0u);
  EXPECT_EQ(tried.open_for_writing, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(tried.rename, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(tried.remove, static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  // The installed program ran, and it is still the one from the payload.
  const std::vector<std::wstring> lines = page.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], L"Registry Data Writing...OK");
  EXPECT_EQ(product_command_line_seen(), L"\"" + program() + L"\" /Register /Background");
  EXPECT_EQ(qvtest::read_file(program()), qvtest::read_file(product_bin(L"Tavimora.exe")));
  // Once it has started, nobody holds the file any more.
  qv::unique_file alone(::CreateFileW(program().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(alone) << ::GetLastError();
}

TEST_F(InstallRun, TheProgramIsStartedByItsPathWhateverTheCommandLinesFirstWord) {
  // A folder with a blank, and a program named like the part before the
  // blank in the parent folder: the command line's first word would be it.
  const std::wstring folder = L"C:\\Tavimora Apps";
  const std::wstring decoy = L"C:\\Tavimora.exe";
  qvtest::remove_tree(folder);
  ASSERT_TRUE(::CopyFileW(product_bin(L"Uninstall.exe").c_str(), decoy.c_str(), FALSE));
  settings.m_strInstallFolder = folder;
  const std::string payload = small_payload();
  const bool installed = run_installation(settings, page, product, payload_seam(payload)).installed;
  ::DeleteFileW(decoy.c_str());
  ASSERT_TRUE(installed);
  const std::vector<std::wstring> lines = page.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], L"Registry Data Writing...OK");
  EXPECT_EQ(product_command_line_seen(), L"\"" + folder + L"\\Tavimora.exe\" /Register /Background");
  EXPECT_EQ(read_text(HKEY_CURRENT_USER, kProgramKey, L"Last Working Folder"), folder);
  qvtest::remove_tree(folder);
}

// Under Wine the user's Documents folder in this program's prefix is a Unix
// symbolic link (own_prefix.sh), which stands in for a junction.
std::wstring linked_folder() {
  const std::wstring documents = folder_of(CSIDL_PERSONAL);
  const DWORD a = attributes(documents);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) ? documents : std::wstring();
}

TEST(ProgramFile, TheHandleMustBeTheFileAtItsPath) {
  const std::wstring root = qvtest::scratch_folder(L"file-at-path");
  const std::wstring file = root + L"\\Tavimora.exe";
  const std::wstring other = root + L"\\Other.exe";
  qvtest::write_file(file, "MZ one");
  qvtest::write_file(other, "MZ two");
  auto open = [](const std::wstring& path, DWORD flags = 0) {
    return qv::unique_file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  };
  const qv::unique_file handle = open(file);
  ASSERT_TRUE(handle);
  wchar_t upper[MAX_PATH] = {};
  file.copy(upper, file.size());
  ::CharUpperW(upper);
  struct path_case {
    std::wstring path;
    bool same;
  };
  for (const path_case& c : {path_case{file, true}, path_case{upper, true},
                             path_case{root + L"\\.\\sub\\..\\Tavimora.exe", true}, path_case{other, false},
                             path_case{root + L"\\Missing.exe", false}}) {
    SCOPED_TRACE(qvtest::narrow(c.path));
    EXPECT_EQ(is_file_at_path(handle.get(), c.path), c.same);
  }
  // A folder is no program.
  const qv::unique_file folder = open(root, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_TRUE(folder);
  EXPECT_FALSE(is_file_at_path(folder.get(), root));

  // A file reached through a link is not where its path says.
  const std::wstring linked = linked_folder();
  ASSERT_FALSE(linked.empty()) << "the Documents folder of this prefix is expected to be a link";
  const std::wstring through = linked + L"\\qv-file-at-path.exe";
  qvtest::write_file(through, "MZ three");
  {
    const qv::unique_file linked_file = open(through);
    ASSERT_TRUE(linked_file);
    EXPECT_FALSE(is_file_at_path(linked_file.get(), through));
  }
  ::DeleteFileW(through.c_str());
  qvtest::remove_tree(root);
}

TEST_F(InstallRun, AProgramReachedThroughALinkIsNeitherKeptNorStarted) {
  const std::wstring linked = linked_folder();
  ASSERT_FALSE(linked.empty()) << "the Documents folder of this prefix is expected to be a link";
  const std::wstring folder = linked + L"\\Tavimora Linked";
  qvtest::remove_tree(folder);
  settings.m_strInstallFolder = folder;
  const std::string payload = small_payload();
  EXPECT_FALSE(run_installation(settings, page, product, payload_seam(payload)).installed);
  // Refused with a system code, however far the run got before the refusal.
  EXPECT_EQ(page.status().rfind(L"Installation failed (Error Code 1:", 0), 0u) << qvtest::narrow(page.status());
  EXPECT_EQ(product_command_line_seen(), L"<missing>");
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(exists(folder + L"\\Uninstall.ulog"));
  qvtest::remove_tree(folder);
}

// --- Links, junctions and folders planted by a standard user.
//
// Wine cannot make junctions: a Unix symbolic link stands in for one (Wine
// shows it as FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, and a
// handle opened through it has the target's final path). Wine keeps no file
// access lists: a Users grant shows only as the Unix mode of what it landed
// on (700 becomes 770), so the targets' modes are read on the Unix side.

std::vector<std::wstring> names_in(const std::wstring& folder) {
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") out.push_back(name);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  std::sort(out.begin(), out.end());
  return out;
}

std::string quoted_unix(const std::wstring& path) { return "'" + qvtest::unix_path(path) + "'"; }

class PlantedObjects : public InstallRun {
protected:
  void SetUp() override {
    InstallRun::SetUp();
    // Someone else's folder and file: a service's, say.
    target = qvtest::scratch_folder(L"planted-target");
    qvtest::write_file(target_file(), "the service's own");
    ASSERT_TRUE(qvtest::run_unix_shell("chmod 700 " + quoted_unix(target) + " && chmod 600 " + quoted_unix(target_file())));
  }
  void TearDown() override {
    remove_links();
    InstallRun::TearDown();
    ::SetFileAttributesW(custom_folder().c_str(), FILE_ATTRIBUTE_NORMAL);
    qvtest::remove_tree(custom_folder());
    qvtest::remove_tree(target);
  }

  std::wstring target_file() const { return target + L"\\service.cfg"; }
  static std::wstring custom_folder() { return L"C:\\Tavimora"; }

  // A link at `link` to `to`, made by the Unix side (its parent folder first).
  void plant(const std::wstring& link, const std::wstring& to) {
    ::SHCreateDirectoryExW(nullptr, link.substr(0, link.find_last_of(L'\\')).c_str(), nullptr);
    links.push_back(link);
    ASSERT_TRUE(qvtest::make_unix_link(to, link)) << qvtest::narrow(link);
  }
  // Links are removed as links before anything removes folders by name,
  // which would go through them.
  void remove_links() {
    for (const std::wstring& link : links) qvtest::run_unix_shell("rm -f " + quoted_unix(link));
    links.clear();
  }

  // Nothing was written into the target, nor granted on it.
  void expect_target_untouched() {
    EXPECT_EQ(names_in(target), std::vector<std::wstring>{L"service.cfg"});
    EXPECT_EQ(qvtest::read_file(target_file()), "the service's own");
    EXPECT_EQ(qvtest::unix_mode(target), 0700);
    EXPECT_EQ(qvtest::unix_mode(target_file()), 0600);
  }

  std::wstring target;
  std::vector<std::wstring> links;
};

TEST_F(PlantedObjects, SharedFoldersThatAreLinksBeforeTheFirstInstallationAreRefused) {
  const std::string payload = small_payload();
  const std::wstring maker_data = folder_of(CSIDL_COMMON_APPDATA) + L"\\Quorvane Systems";
  for (const std::wstring& link : {common_folder(), maker_data, sample_folder()}) {
    SCOPED_TRACE(qvtest::narrow(link));
    remove_links();
    reset_machine();
    plant(link, target);
    test_settings s;
    s.m_strInstallFolder = install_folder();
    s.m_strMenuFolder = menu_folder();
    s.m_bMenuShortcut = s.m_bDesktopShortcut = true;
    fake_page p;
    EXPECT_FALSE(run_installation(s, p, product, payload_seam(payload)).installed);
    EXPECT_EQ(p.status(), L"Installation failed (Error Code 1:00000780).");
    expect_target_untouched();
    // Rolled back: nothing of the installation is left.
    EXPECT_FALSE(exists(program()));
    EXPECT_FALSE(exists(uninstaller()));
    EXPECT_FALSE(exists(install_folder()));
    EXPECT_FALSE(exists(menu_folder()));
    EXPECT_FALSE(exists(desktop_shortcut()));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
    if (link != sample_folder()) {
      EXPECT_FALSE(exists(sample_folder() + L"\\Demo.tvm"));
    }
  }
}

TEST_F(PlantedObjects, OnlyTheFolderThatHoldsTheDataIsGrantedNeverTheMakersFolder) {
  ASSERT_TRUE(run_installation(settings, page, product, payload_seam(small_payload())).installed);
  const std::wstring maker_data = folder_of(CSIDL_COMMON_APPDATA) + L"\\Quorvane Systems";
  // The Users grant shows as the group's bits on the Unix side.
  EXPECT_EQ(qvtest::unix_mode(common_folder()) & 070, 070);
  EXPECT_EQ(qvtest::unix_mode(sample_folder()) & 070, 070);
  EXPECT_EQ(qvtest::unix_mode(maker_data) & 020, 0) << "the maker's folder is not the users' to write";
}

TEST_F(PlantedObjects, AnInstalledDataFileReplacedByALinkIsNotGrantedOnTheNextRun) {
  const std::string payload = small_payload();
  ASSERT_TRUE(run_installation(settings, page, product, payload_seam(payload)).installed);
  const std::wstring data = common_folder() + L"\\Shared.dat";
  const std::string program_bytes = qvtest::read_file(program());
  struct replacement {
    const char* name;
    bool hard_link;
    const wchar_t* status;
  };
  for (const replacement& r : {replacement{"symbolic link", false, L"Installation failed (Error Code 1:00000780)."},
                               replacement{"second hard link", true, L"Installation failed (Error Code 1:00000476)."}}) {
    SCOPED_TRACE(r.name);
    // What a standard user may do to a file every user can write and delete.
    remove_links();
    ::SetFileAttributesW(data.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(data.c_str());
    ASSERT_FALSE(exists(data));
    if (r.hard_link)
      ASSERT_TRUE(::CreateHardLinkW(data.c_str(), target_file().c_str(), nullptr));
    else
      plant(data, target_file());

    // A reinstallation that knows the data file from the earlier log.
    test_settings s;
    s.m_strInstallFolder = install_folder();
    s.m_strMenuFolder = menu_folder();
    s.m_nEarlierState = EarlierState::SameVersion;
    earlier_data_file(s, data);
    fake_page p;
    EXPECT_FALSE(run_installation(s, p, product, payload_seam(payload)).installed);
    EXPECT_EQ(p.status(), r.status);
    expect_target_untouched();
    // The first installation is as it was.
    EXPECT_EQ(qvtest::read_file(program()), program_bytes);
    EXPECT_EQ(read_text(HKEY_LOCAL_MACHINE, kMakerKey, L"Tavimora 2 Path"), program());
  }
}

TEST_F(PlantedObjects, AnExistingInstallationFolderOfAStandardUserOrALinkIsRefusedBeforeAnythingIsWritten) {
  const std::string payload = small_payload();
  settings.m_strInstallFolder = custom_folder();
  {
    SCOPED_TRACE("owned by a standard user");
    ASSERT_TRUE(::CreateDirectoryW(custom_folder().c_str(), nullptr));
    qvtest::write_file(custom_folder() + L"\\mine.txt", "a standard user's");
    // Wine keeps no file owners (it reports the running account for every
    // file): the seam answers the ownership question as it would be
    // answered for a folder a standard user made.
    install_run_seams seams = payload_seam(payload);
    bool asked = false;
    seams.trusted_owner = [&asked](PSID) {
      asked = true;
      return false;
    };
    fake_page p;
    EXPECT_FALSE(run_installation(settings, p, product, seams).installed);
    EXPECT_TRUE(asked);
    EXPECT_EQ(p.status(), L"Installation failed (Error Code 1:0000051B).");
    const std::vector<std::wstring> lines = p.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], qv::system_message(ERROR_INVALID_OWNER));
    EXPECT_EQ(names_in(custom_folder()), std::vector<std::wstring>{L"mine.txt"});
    EXPECT_FALSE(exists(common_folder()));
    EXPECT_FALSE(exists(sample_folder()));
    EXPECT_FALSE(exists(menu_folder()));
    qvtest::remove_tree(custom_folder());
  }
  {
    SCOPED_TRACE("a link to another folder");
    plant(custom_folder(), target);
    fake_page p;
    EXPECT_FALSE(run_installation(settings, p, product, payload_seam(payload)).installed);
    EXPECT_EQ(p.status(), L"Installation failed (Error Code 1:00000780).");
    const std::vector<std::wstring> lines = p.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], qv::system_message(ERROR_CANT_ACCESS_FILE));
    expect_target_untouched();
    EXPECT_FALSE(exists(common_folder()));
    EXPECT_FALSE(exists(sample_folder()));
  }
}

TEST_F(PlantedObjects, ANewInstallationFolderIsMadeWithTheProtectedList) {
  settings.m_strInstallFolder = custom_folder();
  ASSERT_TRUE(run_installation(settings, page, product, payload_seam(small_payload())).installed);
  EXPECT_TRUE(exists(custom_folder() + L"\\Tavimora.exe"));
  // Wine keeps no file access lists: it turns the list into the Unix mode
  // (SYSTEM and Administrators full control: the owner's bits; Users read
  // and execute: the group's; nobody else: no bits for others) and invents
  // a list from that mode when asked. The list itself is checked where it
  // is built (support_security_test); here the mode, and the list read back
  // through the API, in which no one but the owner may write.
  EXPECT_EQ(qvtest::unix_mode(custom_folder()), 0750);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(custom_folder().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  BYTE everyone[SECURITY_MAX_SID_SIZE], users[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  ::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
  size = sizeof users;
  ::CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &size);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID who = &allowed->SidStart;
    if (::EqualSid(who, everyone) || ::EqualSid(who, users)) {
      EXPECT_EQ(allowed->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC), 0u) << i;
    }
  }
  ::LocalFree(sd);
}

}  // namespace
