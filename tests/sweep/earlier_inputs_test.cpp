// Damaged earlier installations the mutated-input sweep met, each on its
// own: a product path value with a zero inside, and earlier logs whose
// entries or product text would have gone into the new log as lines its
// reader (the next setup, the uninstaller) cannot read.
#include "record/earlier_install.hpp"
#include "record/path_utils.hpp"
#include "support/process_locale.hpp"
#include "support/product_identity.hpp"
#include "support/registry.hpp"
#include "tests/common/test_support.hpp"
#include "tests/record/ulog_checker.hpp"
#include <gtest/gtest.h>
#include <shlwapi.h>

namespace {

// The program sets up its process locale before anything else; the log's
// reader trims and parses with it.
const bool g_locale_ready = init_process_locale();

std::string utf16_log(const std::wstring& text) {
  std::string bytes("\xFF\xFE", 2);
  for (wchar_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

std::wstring header(const std::wstring& product_line) {
  return L"// Uninstall Log File v1\r\n"
         L"// ############ WARNING: Do not delete or modify this file. ############\r\n" +
         product_line + L"\r\n// Install Path : C:\\P\r\n// Shortcut Path : C:\\M\r\n// -------------------\r\n";
}

class EarlierLog : public ::testing::Test {
protected:
  void SetUp() override { dir = qvtest::scratch_folder(L"sweep-earlier-log"); }
  void TearDown() override { qvtest::remove_tree(dir); }

  // The earlier log read as the start reads it, then merged into the new
  // log as the run writes it; true when that log reads back whole and keeps
  // every rule of its format.
  void read(const std::string& earlier_bytes) {
    const std::wstring earlier = dir + L"\\earlier.ulog";
    qvtest::write_file(earlier, earlier_bytes);
    record.productPlaces.productFolders = {L"C:\\"};  // every path on C: is the product's here
    record.ReadLog(earlier.c_str());
  }
  void expect_new_log_sound() {
    const std::wstring written = dir + L"\\Uninstall.ulog";
    auto item = std::make_unique<RecordItem>();
    item->kind = ItemKind::File;
    item->path = L"C:\\P\\Tavimora.exe";
    item->entryKind = 1;
    item->committed = true;
    record.items.push_back(std::move(item));
    ASSERT_TRUE(record.WriteLog(written, L"C:\\P", L"C:\\M"));
    const rt::checked_log checked = rt::check_ulog(qvtest::read_file(written));
    EXPECT_TRUE(checked.problems.empty()) << rt::problems_text(checked);
    bool whole = false;
    ReadUninstallLog(written.c_str(), [](HeaderField, const std::wstring&) {}, [](LogEntry&&) {}, &whole);
    EXPECT_TRUE(whole) << "the new log does not read back whole";
  }

  std::wstring dir;
  CInstallRecord record;
};

}  // namespace

// The earlier product text ends up in the new log's product line, after
// " -- Update (": a text that fits the earlier line may not fit that one.
TEST_F(EarlierLog, AProductTextTooLongForTheNewLogIsNotCarried) {
  const std::wstring text = L"Tavimora " + std::wstring(471, L'x');
  read(utf16_log(header(L"// Install " + text) + L"0000:0101:1 -- C:\\P\\a.exe\r\n"));
  EXPECT_EQ(record.earlierVersionText, L"");
  expect_new_log_sound();
}

// A line end of CR alone leaves a CR inside the product line.
TEST_F(EarlierLog, AProductTextWithACarriageReturnInsideIsNotCarried) {
  read(utf16_log(header(L"// Install Tavimora 2.30t\r// more") + L"0000:0101:1 -- C:\\P\\a.exe\r\n"));
  EXPECT_EQ(record.earlierVersionText, L"");
  expect_new_log_sound();
}

// A log without a byte-order mark is 8-bit text: its lines may be twice as
// long in characters as those of a UTF-16 log.
TEST_F(EarlierLog, AnEntryTooLongForALineOfTheNewLogIsNotCarried) {
  std::wstring text = header(L"// Install Tavimora 2.30t") + L"0000:0101:1 -- C:\\P\\" + std::wstring(600, L'a') +
                      L"\r\n0001:0101:1 -- C:\\P\\b.exe\r\n";
  const std::string ansi(text.begin(), text.end());
  read(ansi);
  ASSERT_EQ(record.earlierItems.size(), 1u);
  EXPECT_EQ(record.earlierItems.head()->path, L"C:\\P\\b.exe") << "the entries after it are still read";
  expect_new_log_sound();
}

// Codes the writer never makes, and a shortcut stated as made without its
// file: carried on, they would break the new log's format.
TEST_F(EarlierLog, EntriesTheWriterNeverMakesAreNotCarried) {
  read(utf16_log(header(L"// Install Tavimora 2.30t") +
                 L"0000:01fe:1 -- C:\\P\\a.exe\r\n0001:0001:1 -- C:\\P\\f\r\n"
                 L"0002:0105:1 -- C:\\P\\b.exe\r\n0003:0500:1 -- x\r\n0004:02ff:1 -- \r\n"
                 L"0005:0101:1 -- C:\\P\\c.exe\r\n"));
  ASSERT_EQ(record.earlierItems.size(), 1u);
  EXPECT_EQ(record.earlierItems.head()->path, L"C:\\P\\c.exe");
  expect_new_log_sound();
}

// The system reads a path only up to a zero: "C:\...\Tavimora.exe<zero>C:\x"
// would pass for the program and give an installation folder with a zero
// inside (the program's own file taken for a folder).
TEST(EarlierPaths, APathWithAZeroInsideExistsNowhere) {
  const std::wstring dir = qvtest::scratch_folder(L"sweep-zero-path");
  const std::wstring program = dir + L"\\Tavimora.exe";
  qvtest::write_file(program, "program");
  EXPECT_TRUE(path_exists(program));
  EXPECT_FALSE(path_exists(program + std::wstring(1, L'\0') + L"C:\\windows\\system32\\kernel32.dll"));
  qvtest::remove_tree(dir);
}

TEST(EarlierPaths, AProductPathValueWithAZeroInsideNamesNoProgram) {
  const std::wstring dir = qvtest::scratch_folder(L"sweep-zero-value");
  const std::wstring program = dir + L"\\Tavimora.exe";
  qvtest::write_file(program, "program");
  {
    qv::reg_key maker = qv::create_key(HKEY_LOCAL_MACHINE, kMakerRegistryKey);
    const std::wstring value = program + std::wstring(1, L'\0') + L"C:\\windows";
    ASSERT_EQ(::RegSetValueExW(maker, L"Tavimora 2 Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadProductPath(kProductId), L"");
    qv::write_string(maker, L"Tavimora 2 Path", program);
    EXPECT_EQ(ReadProductPath(kProductId), program) << "the same value without the zero names the program";
  }
  ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kMakerRegistryKey);
  qvtest::remove_tree(dir);
}
