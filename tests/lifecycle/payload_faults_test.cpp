// Faults during the extraction, through the real setup.exe, each scenario
// in a fresh Wine prefix of its own: a damaged payload (copies of setup.exe
// made with UpdateResourceW) and a disk that fills up half way, each on a
// first installation and on an update. Every run ends with the failure on
// the installation page (the line it failed on ending in "Failed", the
// status line with the error code), Install offered again, and the machine
// as it was before the run: the files an update replaced back byte for
// byte, the earlier log, entry, shortcuts and values unchanged.
#include "tests/e2e/payload_directory.hpp"
#include "tests/lifecycle/scenario_support.hpp"
#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <iostream>

using namespace lifecycle;

namespace {

// The status line of a failed run with its error code, and the first line
// of a run (English).
std::wstring failure_status(const std::wstring& code) { return L"Installation failed (Error Code " + code + L")."; }
const wchar_t kPreparing[] = L"Preparing Installation...";
const wchar_t kCopying[] = L"Copying File  ";

// A file's line as the page shows it before its result: the path quoted
// when it holds a blank.
std::wstring copy_line(const std::wstring& path) {
  return kCopying + (path.find(L' ') == std::wstring::npos ? path : L"\"" + path + L"\"") + L"...";
}

// The path of a file's line that ended in "OK"; empty for any other line.
std::wstring copied_path(const std::wstring& line) {
  const std::wstring ok = L"...OK";
  if (!starts_with(line, kCopying) || line.size() < std::wcslen(kCopying) + ok.size() ||
      line.compare(line.size() - ok.size(), ok.size(), ok) != 0)
    return {};
  std::wstring path = line.substr(std::wcslen(kCopying), line.size() - std::wcslen(kCopying) - ok.size());
  if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
  return path;
}

// From the start page to the installation page: the quick method, or the
// advanced one into `folder` with the other pages as they come.
void to_installation_page(wizard_user& user, const std::wstring& folder = {}) {
  user.choose_method(!folder.empty());
  if (folder.empty()) return;
  ::SendMessageW(::GetDlgItem(user.page(2), 1007), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
  ASSERT_TRUE(user.press(IDOK));
  ASSERT_EQ(user.current(), 3);
  ASSERT_TRUE(user.press(IDOK));
  ASSERT_EQ(user.current(), 4);
}

// What the user sees of a run that fails, and how the program ends.
struct failed_run {
  std::vector<std::wstring> lines;  // the run's log lines
  std::wstring status;              // the status line once the run is over
  bool install_offered = false;     // Install shown and enabled again
  long exit_code = -1;              // after Exit, its question answered Yes
};

// `setup` started, led to the installation page (see to_installation_page),
// Install; once the run is over, Exit.
failed_run run_to_failure(const std::wstring& setup, const std::wstring& folder = {}) {
  failed_run run;
  wizard_user user(setup);
  EXPECT_TRUE(user.has_wizard()) << qvtest::narrow(setup);
  if (!user.has_wizard()) return run;
  to_installation_page(user, folder);
  run.lines = user.install();
  run.status = user.status();
  run.install_offered = user.text(user.frame(), IDOK) == L"Install" && user.enabled(IDOK);
  run.exit_code = user.leave();
  return run;
}

// The code the status line shows; empty when it is not message 1121.
std::wstring shown_code(const std::wstring& status) {
  const std::wstring before = failure_status(L"");
  const std::size_t cut = before.find(L')');
  if (status.size() <= before.size() || status.compare(0, cut, before, 0, cut) != 0 ||
      status.compare(status.size() - 2, 2, L").") != 0)
    return {};
  return status.substr(cut, status.size() - cut - 2);
}

// The run went well up to `failed_line`, which ended in "Failed", and the
// status line shows message 1121 with one of `codes` (any code when none
// are given); Install is offered again, and Exit ends the program.
void expect_failure_shown(const failed_run& run, const std::wstring& failed_line,
                          const std::vector<std::wstring>& codes) {
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back(), failed_line + L"Failed");
  for (std::size_t i = 0; i + 1 < run.lines.size(); ++i) {
    const std::wstring& line = run.lines[i];
    EXPECT_TRUE(line.size() > 5 && line.compare(line.size() - 5, 5, L"...OK") == 0) << qvtest::narrow(line);
  }
  const std::wstring code = shown_code(run.status);
  EXPECT_FALSE(code.empty()) << qvtest::narrow(run.status);
  if (!codes.empty()) {
    EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << qvtest::narrow(run.status);
  }
  EXPECT_TRUE(run.install_offered) << "Install is offered again";
  EXPECT_EQ(run.exit_code, 0) << "Exit, answered Yes, ends the program";
}

// The files the run wrote over before it failed: its lines that ended in
// "OK" for a path that held a file before the run.
std::vector<std::wstring> replaced_files(const failed_run& run, const snapshot& before) {
  std::vector<std::wstring> out;
  for (const std::wstring& line : run.lines) {
    const std::wstring path = copied_path(line);
    const auto was = before.find(path);
    if (!path.empty() && was != before.end() && starts_with(was->second, L"file")) out.push_back(path);
  }
  return out;
}

// --------------------------------------------------------------- damaged payloads

struct damage_case {
  const char* name;
  qvtest::payload_damage damage;
  const wchar_t* code;   // shown in the status line
  bool before_any_file;  // found by the check of the whole payload, before the first file
};

void PrintTo(const damage_case& c, std::ostream* out) { *out << c.name; }

// The file given a wrong CRC: a language library half way through those of
// the installation folder, so that an update has replaced the uninstaller
// and the libraries before it when the run fails, and not touched the rest.
const wchar_t kDamagedFile[] = L"Tavimora.it.dll";
const wchar_t* const kReplacedBeforeIt[] = {L"Uninstall.exe", L"Lang\\Tavimora.de.dll", L"Lang\\Tavimora.en.dll",
                                            L"Lang\\Tavimora.es.dll"};

// A wrong CRC is found when the file is read back (code 3). A stream cut
// short and a corrupt block are found by the decompression of the whole
// payload before the first file: libbzip2's data error, and the end of the
// input before the stream's end, are both bzip2 errors (code 6).
const damage_case kDamages[] = {
    {"WrongChecksum", qvtest::payload_damage::wrong_checksum, L"3", false},
    {"CutShort", qvtest::payload_damage::cut_short, L"6", true},
    {"CorruptBlock", qvtest::payload_damage::corrupt_block, L"6", true},
};

class DamagedPayload : public Lifecycle, public testing::WithParamInterface<damage_case> {
protected:
  // The damaged copy of setup.exe, in a scratch folder (made before the
  // snapshot: the copy is the test's, not the run's).
  static std::wstring damaged_setup() {
    const std::wstring copy = qvtest::scratch_folder(L"damaged") + L"\\setup.exe";
    std::string compressed;
    WORD language = 0;
    EXPECT_TRUE(qvtest::damaged_payload(current_setup(), GetParam().damage, kDamagedFile, compressed, language));
    EXPECT_TRUE(qvtest::write_payload_copy(current_setup(), copy, compressed, language));
    return copy;
  }
  static std::wstring failed_line() {
    return GetParam().before_any_file ? kPreparing
                                      : copy_line(default_install_folder() + L"\\Lang\\" + kDamagedFile);
  }
};

TEST_P(DamagedPayload, OnAFirstInstallationLeavesTheMachineAsItWas) {
  const std::wstring setup = damaged_setup();
  const snapshot before = take_snapshot();
  const failed_run run = run_to_failure(setup);
  expect_failure_shown(run, failed_line(), {GetParam().code});
  const std::vector<difference> changes = changes_since(before);
  EXPECT_TRUE(changes.empty()) << describe(changes);
}

TEST_P(DamagedPayload, OnAnUpdatePutsBackEveryFileItReplaced) {
  ASSERT_FALSE(older_setup().empty()) << "QV_OLDER_SETUP names the older build's setup.exe";
  const std::wstring setup = damaged_setup();
  expect_successful_run(quick_installation(older_setup()));
  const snapshot before = take_snapshot();
  const failed_run run = run_to_failure(setup);
  expect_failure_shown(run, failed_line(), {GetParam().code});
  if (!GetParam().before_any_file) {
    std::vector<std::wstring> expected;
    for (const wchar_t* file : kReplacedBeforeIt) expected.push_back(default_install_folder() + L"\\" + file);
    EXPECT_EQ(replaced_files(run, before), expected) << "written over before the run failed";
  }
  // The replaced files' hashes, the earlier log, the entry, the shortcuts
  // and the values: all as before.
  const std::vector<difference> changes = changes_since(before);
  EXPECT_TRUE(changes.empty()) << describe(changes);
}

INSTANTIATE_TEST_SUITE_P(PayloadFaults, DamagedPayload, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<damage_case>& info) { return std::string(info.param.name); });

// --------------------------------------------------------------- a full disk

// The small drive prefix.sh puts behind E: for these scenarios
// (QV_SMALL_DRIVE: a tmpfs, so that a write runs into a real ENOSPC),
// empty at the start.
const wchar_t kSmallDrive[] = L"E:";
const wchar_t kSmallDriveRoot[] = L"E:\\";
const wchar_t kFolderOnTheSmallDrive[] = L"E:\\Tavimora 2";
// A full disk reaches the program as ERROR_DISK_FULL (112); Windows also
// documents ERROR_HANDLE_DISK_FULL (39) for it.
const std::vector<std::wstring> kDiskFullCodes = {L"1:00000070", L"1:00000027"};

class DiskFull : public Lifecycle {
protected:
  void SetUp() override {
    Lifecycle::SetUp();
    DWORD sectors = 0, bytes = 0, free_clusters = 0, clusters = 0;
    if (!::GetDiskFreeSpaceW(kSmallDriveRoot, &sectors, &bytes, &free_clusters, &clusters))
      GTEST_SKIP() << "no drive E: here (prefix.sh puts a small tmpfs there when QV_SMALL_DRIVE names it)";
    cluster_ = std::uint64_t{sectors} * bytes;
    ASSERT_GT(cluster_, 0u);
    ASSERT_TRUE(qvtest::read_payload(current_setup(), payload_));
  }

  static std::vector<std::wstring> drives() { return {L"C:", kSmallDrive}; }

  // The room on the drive that the installation folder's files take up to
  // the program, the last of them, and half the program: a drive with that
  // much room runs full half way through the program, after every other
  // file of the installation folder was written.
  std::uint64_t room_until_half_the_program() const {
    std::uint64_t room = 0;
    const qvtest::archive_entry* program = nullptr;
    for (const qvtest::archive_entry& e : payload_.entries) {
      if (!starts_with(e.destination, L"<InstallPath>")) continue;
      if (e.name() == L"Tavimora.exe") program = &e;
      else room += whole_clusters(e.size);
    }
    EXPECT_TRUE(program && program == &payload_.entries.back()) << "the program is the payload's last file";
    return program ? room + whole_clusters(program->size / 2) : room;
  }

  // Fills the drive with a file of other data until `room` bytes are left.
  void leave_room(std::uint64_t room) {
    const std::uint64_t available = free_bytes();
    ASSERT_GT(available, room + cluster_);
    const std::wstring name = L"other data " + std::to_wstring(++fillers_) + L".bin";
    HANDLE file = ::CreateFileW((kSmallDriveRoot + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::vector<char> block(1 << 20, 'd');
    for (std::uint64_t left = available - room; left > 0;) {
      DWORD written = 0;
      const DWORD n = static_cast<DWORD>(std::min<std::uint64_t>(left, block.size()));
      if (!::WriteFile(file, block.data(), n, &written, nullptr) || written == 0) break;
      left -= written;
    }
    ::CloseHandle(file);
    EXPECT_EQ(free_bytes(), room) << "the room left on the drive";
  }

  std::uint64_t free_bytes() const {
    ULARGE_INTEGER available{};
    EXPECT_TRUE(::GetDiskFreeSpaceExW(kSmallDriveRoot, &available, nullptr, nullptr));
    return available.QuadPart;
  }
  std::uint64_t whole_clusters(std::uint64_t size) const { return (size + cluster_ - 1) / cluster_ * cluster_; }

  // The status line shows the code of a full disk. (The runtime library's
  // own write, which Wine's msvcrt makes report a write the drive takes
  // only in part as failed with a stale code, showed 1:00000005 here.)
  void expect_full_disk_code(const failed_run& run) {
    const std::wstring code = shown_code(run.status);
    std::cout << "the full disk shown as: " << qvtest::narrow(run.status) << "\n";
    EXPECT_NE(std::find(kDiskFullCodes.begin(), kDiskFullCodes.end(), code), kDiskFullCodes.end())
        << "not the code of a full disk: " << qvtest::narrow(run.status);
  }

  qvtest::payload_archive payload_;
  std::uint64_t cluster_ = 0;
  int fillers_ = 0;
};

TEST_F(DiskFull, OnAFirstInstallationLeavesTheMachineAsItWas) {
  leave_room(room_until_half_the_program());
  const snapshot before = take_snapshot(drives());
  const failed_run run = run_to_failure(current_setup(), kFolderOnTheSmallDrive);
  expect_failure_shown(run, copy_line(std::wstring(kFolderOnTheSmallDrive) + L"\\Tavimora.exe"), {});
  const std::vector<difference> changes = changes_since(before, drives());
  EXPECT_TRUE(changes.empty()) << describe(changes);
  expect_full_disk_code(run);
}

TEST_F(DiskFull, OnAnUpdatePutsBackEveryFileItReplaced) {
  ASSERT_FALSE(older_setup().empty()) << "QV_OLDER_SETUP names the older build's setup.exe";
  {
    wizard_user user(older_setup());
    ASSERT_TRUE(user.has_wizard());
    to_installation_page(user, kFolderOnTheSmallDrive);
    expect_successful_run(user.install());
    EXPECT_EQ(user.finish(), 0);
  }
  // The user's temporary folder on the same drive, as where Windows keeps
  // both on its one system drive: a file the update replaces is moved aside
  // there and keeps its room, so the update needs room for every new file.
  const std::wstring temp = std::wstring(kSmallDriveRoot) + L"Temp";
  ASSERT_TRUE(::CreateDirectoryW(temp.c_str(), nullptr));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", temp.c_str()));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TEMP", temp.c_str()));
  leave_room(room_until_half_the_program());
  const snapshot before = take_snapshot(drives());

  const failed_run run = run_to_failure(current_setup());
  expect_failure_shown(run, copy_line(std::wstring(kFolderOnTheSmallDrive) + L"\\Tavimora.exe"), {});
  EXPECT_EQ(replaced_files(run, before).size(), 9u) << "the uninstaller and the eight language libraries";
  const std::vector<difference> changes = changes_since(before, drives());
  EXPECT_TRUE(changes.empty()) << describe(changes);
  expect_full_disk_code(run);
}

}  // namespace
