// The machine snapshot itself: it sees a folder, a file's size and bytes
// and a registry value come, change and go, compares them into readable
// differences, and leaves out exactly what the noise list names.
#include "tests/common/test_support.hpp"
#include "tests/lifecycle/machine_snapshot.hpp"
#include <gtest/gtest.h>
#include <iostream>
#include <windows.h>

using namespace lifecycle;

namespace {

// A key of the test's own below HKEY_CURRENT_USER, created by set_value and deleted again at the
// end of the first test.
const wchar_t kKey[] = L"Software\\Lifecycle Snapshot Test";

// Creates the key when it is missing and writes `value` as a REG_DWORD; an ASSERT failure here
// returns only from this helper, not from the calling test.
void set_value(const wchar_t* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  ::RegCloseKey(key);
}

TEST(MachineSnapshot, SeesFilesFoldersAndValuesComeChangeAndGo) {
  const std::wstring folder = qvtest::scratch_folder(L"lifecycle-snapshot");
  const std::wstring file = folder + L"\\data.bin";
  const std::wstring key = std::wstring(L"HKEY_CURRENT_USER\\") + kKey;
  // Both snapshots are timed and the times printed for information only; nothing asserts on them.
  DWORD start = ::GetTickCount();
  const snapshot empty = take_snapshot();
  const DWORD cold = ::GetTickCount() - start;
  qvtest::write_file(file, "abcd");
  set_value(L"Count", 10);
  start = ::GetTickCount();
  const snapshot first = take_snapshot();
  std::cout << empty.size() << " paths; the first snapshot took " << cold << " ms, the next "
            << ::GetTickCount() - start << " ms\n";
  EXPECT_EQ(first.at(folder), L"folder");
  EXPECT_EQ(first.at(file).substr(0, 14), L"file, 4 bytes,");
  EXPECT_EQ(first.at(key), L"key");
  EXPECT_EQ(first.at(value_path(key, L"Count")), L"REG_DWORD 0x0000000a");

  // The scratch folder already existed when `empty` was taken, so only three paths are new: the
  // file, the key and its value.
  const std::vector<difference> added = compare(empty, first, {});
  ASSERT_EQ(added.size(), 3u) << describe(added);  // the file, the key, its value
  for (const difference& d : added) EXPECT_TRUE(d.before.empty()) << describe({d});

  // The same size with other bytes is a change; so is another number.
  qvtest::write_file(file, "abce");
  set_value(L"Count", 11);
  const std::vector<difference> changed = compare(first, take_snapshot(), {});
  ASSERT_EQ(changed.size(), 2u) << describe(changed);
  EXPECT_EQ(changed[0].path, file);  // in path order: C:\ before HKEY_
  EXPECT_NE(changed[0].before, changed[0].after);
  EXPECT_EQ(changed[0].before.substr(0, 14), L"file, 4 bytes,");
  EXPECT_EQ(changed[1].path, value_path(key, L"Count"));
  // 10 reads as 0x0000000a and 11 as 0x0000000b: eight hex digits, zero-padded.
  EXPECT_EQ(changed[1].before, L"REG_DWORD 0x0000000a");
  EXPECT_EQ(changed[1].after, L"REG_DWORD 0x0000000b");

  ::RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
  qvtest::remove_tree(folder);
  // Now the folder counts too, since `first` holds it, giving four removals and every `after`
  // empty.
  const std::vector<difference> removed = compare(first, take_snapshot(), {});
  ASSERT_EQ(removed.size(), 4u) << describe(removed);  // the folder, the file, the key, its value
  for (const difference& d : removed) EXPECT_TRUE(d.after.empty()) << describe({d});
}

TEST(MachineSnapshot, LeavesOutWhatTheNoiseListNamesAndNothingElse) {
  const snapshot before = {{L"C:\\a", L"folder"}, {L"C:\\a\\x.log", L"file, 1 bytes, hash 1"},
                           {L"HKEY_LOCAL_MACHINE\\HARDWARE\\X [v]", L"REG_DWORD 0x00000001"}};
  const snapshot after = {{L"C:\\a", L"folder"}, {L"C:\\a\\x.log", L"file, 2 bytes, hash 2"},
                          {L"HKEY_LOCAL_MACHINE\\HARDWARE\\X [v]", L"REG_DWORD 0x00000002"}, {L"C:\\b", L"folder"}};
  // The patterns match regardless of case: the lowercase HKEY pattern still hides the HARDWARE
  // value, and "*.LOG" hides x.log, so only the new folder C:\b remains.
  const noise_list noise = {{L"hkey_local_machine\\hardware\\*", L"test"}, {L"C:\\*.LOG", L"test"}};
  const std::vector<difference> d = compare(before, after, noise);
  ASSERT_EQ(d.size(), 1u) << describe(d);
  EXPECT_EQ(d[0].path, L"C:\\b");
  EXPECT_EQ(describe(d), "C:\\b\n    before: (nothing)\n    after:  folder\n");
  // A "*" also spans backslashes, here "bc\d".
  EXPECT_TRUE(matches(L"C:\\a*\\*.txt", L"C:\\abc\\d\\e.txt"));
  EXPECT_FALSE(matches(L"C:\\a*\\*.txt", L"C:\\abc\\d\\e.txt2"));
  // A pattern must match the whole path, not just its beginning.
  EXPECT_FALSE(matches(L"C:\\a", L"C:\\ab"));
}

TEST(MachineSnapshot, TheNoiseListGivesEachEntryItsReason) {
  const noise_list noise = load_noise(qvtest::source_dir() + L"\\tests\\lifecycle\\wine_noise.txt");
  ASSERT_FALSE(noise.empty());
  for (const noise_entry& e : noise) EXPECT_FALSE(e.reason.empty()) << qvtest::narrow(e.pattern);
  // The entry below has no reason, and load_noise then returns nothing at all rather than keeping
  // the entry.
  const std::wstring bad = qvtest::scratch_folder(L"lifecycle-noise") + L"\\noise.txt";
  qvtest::write_file(bad, "# a list\nC:\\windows\\*\n");
  EXPECT_TRUE(load_noise(bad).empty()) << "an entry without its reason";
}

}  // namespace
