// The product's uninstaller for real, in a Wine prefix of this program's own:
// the shipped payload installed by the installation run (with the real
// catalogue), then the installed Uninstall.exe started as the list of
// installed programs starts it, with and without "/quiet", its boxes
// answered by window messages, and the machine read back.
#include "engine/install_run.hpp"
#include "tests/common/box_driver.hpp"
#include "tests/common/test_support.hpp"
#include "tests/engine/file_holder.hpp"
#include "tests/engine/install_test_support.hpp"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>
#include <algorithm>
#include <set>

using namespace install_test;

namespace {

// Relative to HKEY_LOCAL_MACHINE, for registry calls. The next constant spells the same key with
// its hive, as the log and the failure lists write it.
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimora 2";
const wchar_t kUninstallKeyText[] =
    L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimora 2";
const wchar_t kMakerKey[] = L"Software\\Quorvane Systems";
const wchar_t kProductPathValue[] = L"Tavimora 2 Path";
const wchar_t kProductLabel[] = L"Tavimora 2.31t";
// The key holding PendingFileRenameOperations, where deletions for the next restart are queued.
const wchar_t kPendingKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";

// The exit codes the task names.
constexpr long kRemoved = 0, kDeclined = 1, kLogRefused = 2, kItemsLeft = 3;
// Upper bound for every wait on the uninstaller, its boxes and the copy.
constexpr DWORD kWaitMs = 60000;

std::wstring uninstaller() { return install_folder() + L"\\Uninstall.exe"; }
std::wstring ulog() { return install_folder() + L"\\Uninstall.ulog"; }
std::wstring program() { return install_folder() + L"\\Tavimora.exe"; }

// Waits until nothing is at `path` (the copy in the temporary folder removes
// the uninstaller, its log and their folders after the uninstaller ended).
bool gone_within(const std::wstring& path, DWORD timeout_ms = kWaitMs) {
  // Polls every 50 ms. Unsigned DWORD subtraction keeps the elapsed time right across a wrap of
  // the tick count.
  const DWORD start = ::GetTickCount();
  while (exists(path)) {
    if (::GetTickCount() - start > timeout_ms) return false;
    ::Sleep(50);
  }
  return true;
}

// Every file and folder below `folder`, with its size, and the product's
// registry state: what "nothing changed" compares.
void list_tree(const std::wstring& folder, std::set<std::wstring>& out) {
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  // A missing folder adds nothing, so two absent folders compare equal.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    // Skipping these two entries keeps the recursion from walking the folder itself and its parent
    // again.
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    // Each entry is its path, a blank and its size, so a file rewritten with another size becomes
    // a different set member.
    out.insert(path + L" " + std::to_wstring(found.nFileSizeLow));
    // Folders are listed and then walked, so their contents count too.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) list_tree(path, out);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
}

// The log itself is left out: the tests that change it compare it on its own.
std::set<std::wstring> machine_state() {
  std::set<std::wstring> state;
  for (const std::wstring& folder : {install_folder(), common_folder(), menu_folder(), sample_folder()}) {
    // The folder itself is added only while it exists, so removing an empty folder still changes
    // the state.
    if (exists(folder)) state.insert(folder);
    list_tree(folder, state);
  }
  for (auto it = state.begin(); it != state.end();)
    it = it->rfind(ulog() + L" ", 0) == 0 ? state.erase(it) : std::next(it);
  if (exists(desktop_shortcut())) state.insert(desktop_shortcut());
  // Registry facts enter the set as text, so one set comparison covers files and keys.
  state.insert(L"uninstall key " + std::to_wstring(key_exists(HKEY_LOCAL_MACHINE, kUninstallKey)));
  state.insert(L"product path " + read_text(HKEY_LOCAL_MACHINE, kMakerKey, kProductPathValue));
  state.insert(L".tvm " + read_text(HKEY_CLASSES_ROOT, L".tvm", L""));
  state.insert(L"type " + std::to_wstring(key_exists(HKEY_CLASSES_ROOT, L"Tavimora2.Document")));
  return state;
}

// The log rewritten with `lines` (UTF-16LE, byte-order mark, CR LF after
// every line), read-only again as the installation left it.
void write_log_bytes(const std::string& bytes) {
  ::SetFileAttributesW(ulog().c_str(), FILE_ATTRIBUTE_NORMAL);
  // Writing needs the read-only attribute cleared first. It is set back afterwards, so the
  // uninstaller meets the log's attributes as installed.
  qvtest::write_file(ulog(), bytes);
  ::SetFileAttributesW(ulog().c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
}

std::string log_bytes(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const std::wstring& line : lines) text += line + L"\r\n";
  // FF FE is the UTF-16LE byte-order mark. The text's bytes follow as they lie in memory, two per
  // wchar_t as on Windows.
  return std::string("\xFF\xFE", 2) + std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::wstring entry_line(std::size_t index, const wchar_t* code, const std::wstring& path) {
  wchar_t number[16];
  // Example: index 12, code "0101" and path P give "0012:0101:1 -- P".
  swprintf(number, 16, L"%04u", static_cast<unsigned>(index));
  return std::wstring(number) + L":" + code + L":1 -- " + path;
}

// A box of `pid` that shows button `id`; null when none appears in time.
HWND wait_for_box_with(DWORD pid, int id, HANDLE ended) {
  // Returns the first box of the process that shows the button. It returns null after kWaitMs, or
  // as soon as the process ends, since the 50 ms wait on its handle is also the poll delay.
  const DWORD start = ::GetTickCount();
  for (;;) {
    for (HWND box : qvtest::dialog_boxes(pid))
      if (qvtest::box_has_button(box, id)) return box;
    if (::GetTickCount() - start > kWaitMs) return nullptr;
    if (::WaitForSingleObject(ended, 50) == WAIT_OBJECT_0) return nullptr;
  }
}

bool contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// True when an entry line of the log (after the six header lines) names `text`.
bool log_lists(const std::vector<std::wstring>& lines, const std::wstring& text) {
  // A line matches only when it ends in " -- " followed by the whole text, so a text that is
  // merely the end of a longer entry path does not match.
  const std::wstring end = L" -- " + text;
  // The first six lines are the header, so a log of six lines or fewer lists nothing.
  return lines.size() > 6 && std::any_of(lines.begin() + 6, lines.end(), [&](const std::wstring& line) {
           return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
         });
}

class Uninstaller : public testing::Test {
protected:
  // Each test starts from a reset machine and a fresh installation with both shortcuts. TearDown
  // resets again, so tests never see each other's leftovers.
  void SetUp() override {
    reset_machine();
    settings.m_strInstallFolder = install_folder();
    settings.m_strMenuFolder = menu_folder();
    settings.m_bMenuShortcut = true;
    settings.m_bDesktopShortcut = true;
    // The installation run is started with the settings' instance lock held.
    ASSERT_TRUE(settings.m_instanceLock.try_lock());
    // On failure the page's log is printed with the assertion.
    ASSERT_TRUE(run_installation(settings, page, product).installed) << qvtest::narrow(page.log);
    ASSERT_TRUE(exists(uninstaller()));
    ASSERT_TRUE(exists(ulog()));
    ASSERT_TRUE(key_exists(HKEY_CLASSES_ROOT, L"Tavimora2.Document"));
  }
  void TearDown() override { reset_machine(); }

  // Uninstall.exe "/quiet", watched for windows while it runs.
  long run_quiet(bool* showed_window = nullptr) {
    // Returns -1 when the process did not start, which is apart from every exit code the
    // uninstaller uses.
    qvtest::child_process run(qvtest::quote(uninstaller()) + L" /quiet");
    if (!run.started()) return -1;
    bool window = false;
    // Polls every 20 ms while the process runs. A dialog seen at any poll marks a window.
    while (::WaitForSingleObject(run.handle(), 20) == WAIT_TIMEOUT)
      if (!qvtest::dialog_boxes(run.id()).empty()) window = true;
    if (showed_window) *showed_window = window;
    return run.wait();
  }

  void expect_everything_gone() {
    // The last thing the copy removes: the maker's folder above the program's.
    EXPECT_TRUE(gone_within(folder_of(CSIDL_PROGRAM_FILES) + L"\\Quorvane Systems"));
    // Once the waited-for folder is gone, every place is checked once without further waiting.
    for (const std::wstring& path :
         {install_folder(), folder_of(CSIDL_PROGRAM_FILES) + L"\\Quorvane Systems", common_folder(),
          folder_of(CSIDL_COMMON_APPDATA) + L"\\Quorvane Systems", menu_folder(),
          folder_of(CSIDL_COMMON_PROGRAMS) + L"\\Quorvane Systems", sample_folder(), desktop_shortcut()})
      EXPECT_FALSE(exists(path)) << qvtest::narrow(path);
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kMakerKey));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L".tvm"));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L"Tavimora2.Document"));
  }

  // Filled in SetUp before the installation. Each test gets its own fixture object.
  test_settings settings;
  fake_page page;
  product_identity product = identity();
};

}  // namespace

TEST_F(Uninstaller, QuietRemovesEverythingTheInstallationMadeWithoutAWindow) {
  ASSERT_TRUE(exists(desktop_shortcut()));
  ASSERT_TRUE(exists(sample_folder()));
  // Starts true, so the check below fails unless run_quiet writes false.
  bool window = true;
  EXPECT_EQ(run_quiet(&window), kRemoved);
  EXPECT_FALSE(window);
  expect_everything_gone();
  // The copy that removed the uninstaller is deleted at the next restart.
  DWORD type = 0;
  std::vector<BYTE> data;
  // The value is a list of wide strings, so its bytes are read as wide characters, two per
  // character.
  ASSERT_TRUE(read_value(HKEY_LOCAL_MACHINE, kPendingKey, L"PendingFileRenameOperations", type, data));
  const std::wstring pending(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2);
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  std::wstring temp_folder = temp;
  ::CharUpperBuffW(&temp_folder[0], static_cast<DWORD>(temp_folder.size()));
  std::wstring upper = pending;
  ::CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
  // GetTempPathW ends in a backslash, so this looks for a queued name starting with TVU directly
  // in the temporary folder.
  EXPECT_TRUE(contains(upper, temp_folder + L"TVU")) << qvtest::narrow(pending);
}

TEST_F(Uninstaller, AUserFileInTheCommonDataFolderStaysWithItsFolder) {
  const std::wstring mine = common_folder() + L"\\My Notes.txt";
  // A file the installation never made.
  qvtest::write_file(mine, "mine");
  ASSERT_TRUE(exists(common_folder() + L"\\Symbols.dat"));
  EXPECT_EQ(run_quiet(), kRemoved);
  // The copy removes the installation folder after the uninstaller ends, so this waits before the
  // checks.
  EXPECT_TRUE(gone_within(install_folder()));
  EXPECT_EQ(qvtest::read_file(mine), "mine");
  EXPECT_FALSE(exists(common_folder() + L"\\Symbols.dat"));
  // The folders above the user's file stay while it is there.
  EXPECT_TRUE(exists(folder_of(CSIDL_COMMON_APPDATA) + L"\\Quorvane Systems"));
  EXPECT_FALSE(exists(sample_folder()));
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

TEST_F(Uninstaller, ADamagedLogIsRefusedAndNothingIsRemoved) {
  // The installed bytes, written back at the end.
  const std::string original = qvtest::read_file(ulog());
  std::vector<std::wstring> changed = read_ulog(ulog());
  ASSERT_GT(changed.size(), 10u);
  // In the entry format "NNNN:code:1 -- path", the four characters from offset 5 are the code.
  // They become text that is no number.
  changed[8].replace(5, 4, L"01x0");  // an entry's code
  const struct {
    const char* what;
    std::string bytes;
  } damaged[] = {
      {"cut in the middle", original.substr(0, original.size() / 2 + 1)},
      {"one line changed", log_bytes(changed)},
  };
  // Taken once. Every refused run below must leave it unchanged.
  const std::set<std::wstring> before = machine_state();
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    write_log_bytes(d.bytes);
    EXPECT_EQ(run_quiet(), kLogRefused);
    EXPECT_EQ(machine_state(), before);
    // A refused log is not rewritten either.
    EXPECT_EQ(qvtest::read_file(ulog()), d.bytes);
  }

  // Without "/quiet" a box says why, naming the log.
  qvtest::child_process run(qvtest::quote(uninstaller()));
  ASSERT_TRUE(run.started());
  // The refusal box offers only OK.
  HWND box = wait_for_box_with(run.id(), IDOK, run.handle());
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(contains(qvtest::box_text(box), ulog())) << qvtest::narrow(qvtest::box_text(box));
  EXPECT_TRUE(qvtest::box_shows_icon(box));
  qvtest::answer_box(box, IDOK);
  EXPECT_EQ(run.wait(), kLogRefused);
  EXPECT_EQ(machine_state(), before);

  // With the original bytes back, the same installation is removed, so the refusals came from the
  // damage alone.
  write_log_bytes(original);
  EXPECT_EQ(run_quiet(), kRemoved);
  expect_everything_gone();
}

TEST_F(Uninstaller, EntriesOutsideTheProductsPlacesOrThroughALinkAreNotTouched) {
  const std::wstring outside = qvtest::scratch_folder(L"outside");
  qvtest::write_file(outside + L"\\victim.txt", "victim");
  // A folder of the product's common data that is a link to the outside.
  const std::wstring linked = common_folder() + L"\\Linked";
  // The link makes the outside file reachable below the product's common-data folder, as the next
  // check shows.
  ASSERT_TRUE(qvtest::make_unix_link(outside, linked));
  ASSERT_TRUE(exists(linked + L"\\victim.txt"));

  std::vector<std::wstring> lines = read_ulog(ulog());
  // Entries are numbered after the six header lines, so the new ones continue the numbering.
  const std::size_t entries = lines.size() - 6;
  // Entries for the outside file and its folder, then for the same two through the link.
  lines.push_back(entry_line(entries, L"0101", outside + L"\\victim.txt"));
  lines.push_back(entry_line(entries + 1, L"00ff", outside));
  lines.push_back(entry_line(entries + 2, L"0101", linked + L"\\victim.txt"));
  lines.push_back(entry_line(entries + 3, L"00ff", linked));
  write_log_bytes(log_bytes(lines));

  // The run still reports full removal, so the outside entries are passed over and do not count as
  // items left.
  EXPECT_EQ(run_quiet(), kRemoved);
  EXPECT_TRUE(gone_within(install_folder()));
  EXPECT_EQ(qvtest::read_file(outside + L"\\victim.txt"), "victim");
  EXPECT_TRUE(exists(linked));  // the link itself is no folder the installation made
  EXPECT_FALSE(exists(common_folder() + L"\\Symbols.dat"));
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
  // rm -f on the link removes the link itself, so remove_tree then clears the outside folder and
  // its file.
  qvtest::run_unix_shell("rm -f '" + qvtest::unix_path(linked) + "'");
  qvtest::remove_tree(outside);
}

TEST_F(Uninstaller, WhileTheProductRunsItAsksForRetryOrCancel) {
  // The product itself running, found below by its main window class.
  qvtest::child_process product_run(qvtest::quote(program()));
  ASSERT_TRUE(product_run.started());
  HWND window = nullptr;
  // Up to 400 tries 50 ms apart, which is about 20 seconds.
  for (int i = 0; i < 400 && !window; ++i) {
    window = ::FindWindowW(L"Tavimora2.MainWindow", nullptr);
    if (!window) ::Sleep(50);
  }
  ASSERT_NE(window, nullptr);
  // Taken with the product running, so both answers below must leave it unchanged.
  const std::set<std::wstring> before = machine_state();

  {
    // Cancel: nothing removed, exit code 1.
    qvtest::child_process run(qvtest::quote(uninstaller()));
    ASSERT_TRUE(run.started());
    HWND box = wait_for_box_with(run.id(), IDRETRY, run.handle());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(qvtest::box_has_button(box, IDCANCEL));
    EXPECT_TRUE(contains(qvtest::box_text(box), kProductLabel)) << qvtest::narrow(qvtest::box_text(box));
    // Cancel ends the run as declined.
    qvtest::answer_box(box, IDCANCEL);
    EXPECT_EQ(run.wait(), kDeclined);
    EXPECT_EQ(machine_state(), before);
  }

  // Retry after the product was closed goes on to the one question; No
  // removes nothing.
  qvtest::child_process run(qvtest::quote(uninstaller()));
  ASSERT_TRUE(run.started());
  HWND box = wait_for_box_with(run.id(), IDRETRY, run.handle());
  ASSERT_NE(box, nullptr);
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(product_run.wait(), 0);
  qvtest::answer_box(box, IDRETRY);
  // The Yes/No question follows, and No declines.
  HWND question = wait_for_box_with(run.id(), IDYES, run.handle());
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(qvtest::box_has_button(question, IDNO));
  qvtest::answer_box(question, IDNO);
  EXPECT_EQ(run.wait(), kDeclined);
  EXPECT_EQ(machine_state(), before);
}

TEST_F(Uninstaller, YesRemovesEverythingAndSaysSo) {
  qvtest::child_process run(qvtest::quote(uninstaller()));
  ASSERT_TRUE(run.started());
  HWND question = wait_for_box_with(run.id(), IDYES, run.handle());
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(contains(qvtest::box_text(question), kProductLabel));
  EXPECT_TRUE(exists(program()));  // nothing goes before the answer
  qvtest::answer_box(question, IDYES);
  // The closing box, with only OK, names the product as well.
  HWND done = wait_for_box_with(run.id(), IDOK, run.handle());
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(contains(qvtest::box_text(done), kProductLabel));
  qvtest::answer_box(done, IDOK);
  EXPECT_EQ(run.wait(), kRemoved);
  expect_everything_gone();
}

TEST_F(Uninstaller, SpeaksTheLanguageTheInstallationStored) {
  // "QvLanguage" 2: German.
  HKEY key = nullptr;
  // The key exists from the installation, and only value-setting access is asked for.
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  const DWORD german = 2;
  ::RegSetValueExW(key, L"QvLanguage", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&german), sizeof german);
  ::RegCloseKey(key);

  qvtest::child_process run(qvtest::quote(uninstaller()));
  ASSERT_TRUE(run.started());
  HWND question = wait_for_box_with(run.id(), IDYES, run.handle());
  ASSERT_NE(question, nullptr);
  const std::wstring text = qvtest::box_text(question);
  // German wording in the question shows the stored language was used.
  EXPECT_TRUE(contains(text, L"entfernen")) << qvtest::narrow(text);
  EXPECT_TRUE(contains(text, kProductLabel));
  qvtest::answer_box(question, IDNO);
  EXPECT_EQ(run.wait(), kDeclined);
  // Declined, so the program stays.
  EXPECT_TRUE(exists(program()));
}

TEST_F(Uninstaller, ItemsThatCannotBeRemovedStayListedAndASecondRunFinishes) {
  const std::wstring held_path = common_folder() + L"\\Symbols.dat";
  {
    // Holds the file open so it cannot be deleted. Leaving the scope releases it before the second
    // run.
    qvtest::file_holder held(held_path, true);
    ASSERT_TRUE(held.holding());
    EXPECT_EQ(run_quiet(), kItemsLeft);
  }
  EXPECT_TRUE(exists(held_path));
  // One held file does not stop the rest: the program and another file in the held file's folder
  // are gone.
  EXPECT_FALSE(exists(program()));
  EXPECT_FALSE(exists(common_folder() + L"\\Palettes.dat"));
  // What is left: the file, the uninstaller with its log, the entry.
  EXPECT_TRUE(exists(uninstaller()));
  EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
  // The product path value is still written.
  EXPECT_NE(read_text(HKEY_LOCAL_MACHINE, kMakerKey, kProductPathValue), L"<missing>");
  const std::vector<std::wstring> lines = read_ulog(ulog());
  ASSERT_GT(lines.size(), 6u);
  // The rewritten log keeps the same first header line.
  EXPECT_EQ(lines[0], L"// Uninstall Log File v1");
  EXPECT_TRUE(log_lists(lines, held_path));
  EXPECT_TRUE(log_lists(lines, uninstaller()));
  EXPECT_TRUE(log_lists(lines, kUninstallKeyText));
  // Removed items are dropped from the rewritten log.
  EXPECT_FALSE(log_lists(lines, program()));

  // With the file released, the second run removes everything.
  EXPECT_EQ(run_quiet(), kRemoved);
  expect_everything_gone();
}

TEST_F(Uninstaller, AProductThatCannotTakeBackItsRegistrationStaysForASecondRun) {
  ::SetEnvironmentVariableW(L"QV_TAVIMORA_TEST_SEAM", L"refuse-unregister");
  EXPECT_EQ(run_quiet(), kItemsLeft);
  ::SetEnvironmentVariableW(L"QV_TAVIMORA_TEST_SEAM", nullptr);
  // When unregistering fails, the program, its registry class and the uninstall entry stay, while
  // other items such as the sample folder still go.
  EXPECT_TRUE(exists(program()));
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, L"Tavimora2.Document"));
  EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(exists(sample_folder()));
  const std::vector<std::wstring> lines = read_ulog(ulog());
  // The registry-class item is listed under its shortened text.
  EXPECT_TRUE(log_lists(lines, L"HKEY_CLASSES_ROOT\\..."));
  EXPECT_TRUE(log_lists(lines, program()));
  EXPECT_TRUE(log_lists(lines, kUninstallKeyText));

  EXPECT_EQ(run_quiet(), kRemoved);
  expect_everything_gone();
}

// The product's side of the removal on its own: "/Unregister" takes back
// exactly what "/Register" made, and what it keeps of its starts.
TEST(ProductProgram, UnregisterTakesBackExactlyWhatRegisterMade) {
  reset_machine();
  const std::wstring command = qvtest::quote(qvtest::binary_dir() + L"\\product\\bin\\Tavimora.exe");
  // The product answers these two switches with these exit codes.
  const long kRegistered = -10, kUnregistered = -11;
  const wchar_t kProgramKey[] = L"Software\\Quorvane Systems\\Tavimora 2";

  ASSERT_EQ(qvtest::run_process(command + L" /Register"), kRegistered);
  // Registering makes a per-user key.
  ASSERT_TRUE(key_exists(HKEY_CURRENT_USER, kProgramKey));
  EXPECT_EQ(qvtest::run_process(command + L" /Unregister"), kUnregistered);
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L".tvm"));
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L"Tavimora2.Document"));
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kProgramKey));
  // The maker's per-user key goes as well.
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kMakerKey));
  // Nothing there: nothing to do, and done.
  EXPECT_EQ(qvtest::run_process(command + L" /Unregister"), kUnregistered);

  // The extension holding something else of someone else's keeps it.
  ASSERT_EQ(qvtest::run_process(command + L" /Register"), kRegistered);
  // Adds a value of someone else beside the extension's default value.
  HKEY extension = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CLASSES_ROOT, L".tvm", 0, KEY_SET_VALUE, &extension), ERROR_SUCCESS);
  const wchar_t type[] = L"text/plain";
  ::RegSetValueExW(extension, L"Content Type", 0, REG_SZ, reinterpret_cast<const BYTE*>(type), sizeof type);
  ::RegCloseKey(extension);
  EXPECT_EQ(qvtest::run_process(command + L" /Unregister"), kUnregistered);
  // The foreign value stays, and with it the key. Only the default value the product set is gone.
  EXPECT_EQ(read_text(HKEY_CLASSES_ROOT, L".tvm", L"Content Type"), L"text/plain");
  EXPECT_EQ(read_text(HKEY_CLASSES_ROOT, L".tvm", L""), L"<missing>");
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L"Tavimora2.Document"));

  // An extension another program has taken over is not ours to touch.
  ::RegSetValueW(HKEY_CLASSES_ROOT, L".tvm", REG_SZ, L"Other.Document", 0);
  EXPECT_EQ(qvtest::run_process(command + L" /Unregister"), kUnregistered);
  EXPECT_EQ(read_text(HKEY_CLASSES_ROOT, L".tvm", L""), L"Other.Document");
  // Resets the machine at the end, since this test has no fixture to do it.
  reset_machine();
}
