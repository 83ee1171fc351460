// The uninstall log's own module, used without an installation record: the
// header read line by line through its labels, the header and entry lines
// as written and parsed, and a log written and read back with plain values.
#include "record/uninstall_log.hpp"
#include "tests/common/test_support.hpp"
#include "tests/record/record_test_support.hpp"
#include "tests/record/ulog_checker.hpp"
#include <gtest/gtest.h>
#include <locale>

namespace {

using Outcome = HeaderLineRead::Outcome;

// Turns an outcome into a name, so EXPECT_STREQ prints readable names on a mismatch. Returns "?"
// for a value outside the enum.
const char* name_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::Field: return "field";
    case Outcome::Ignored: return "ignored";
    case Outcome::Stop: return "stop";
  }
  return "?";
}

}  // namespace

TEST(UninstallLog, HeaderLinesAreFoundByTheirLabels) {
  struct row {
    std::size_t number;
    const wchar_t* comment;  // after the slashes and the blank
    Outcome outcome;
    HeaderField field;
    const wchar_t* value;
  } rows[] = {
      {0, L"Uninstall Log File v1", Outcome::Field, HeaderField::Version, L""},
      {0, L"Uninstall Log File v 1", Outcome::Field, HeaderField::Version, L""},
      {0, L"Uninstall Log File v2", Outcome::Stop, HeaderField::Version, L""},
      {0, L"Uninstall Log File v", Outcome::Stop, HeaderField::Version, L""},
      {0, L"Some Other Log v1", Outcome::Stop, HeaderField::Version, L""},
      {0, L"uninstall log file v1", Outcome::Stop, HeaderField::Version, L""},
      {1, L"anything at all", Outcome::Ignored, HeaderField::Version, L""},
      {2, L"Install Tavimora 2.31s", Outcome::Field, HeaderField::Product, L"Tavimora 2.31s"},
      {2, L"Install Tavimora 2.31s -- Update (Tavimora 2.20)", Outcome::Field, HeaderField::Product, L"Tavimora 2.31s"},
      {2, L"Install", Outcome::Field, HeaderField::Product, L""},
      {2, L"Tavimora 2.31s", Outcome::Stop, HeaderField::Version, L""},
      // The product line's label is also the start of the folder line's:
      // a folder line in its place is read as a product line.
      {2, L"Install Path : C:\\A", Outcome::Field, HeaderField::Product, L"Path : C:\\A"},
      {3, L"Install Path : C:\\Program Files\\Q", Outcome::Field, HeaderField::InstallFolder, L"C:\\Program Files\\Q"},
      {3, L"Install Path :", Outcome::Field, HeaderField::InstallFolder, L""},
      {3, L"Path : C:\\A", Outcome::Stop, HeaderField::Version, L""},
      {3, L"Shortcut Path : C:\\M", Outcome::Stop, HeaderField::Version, L""},
      {4, L"Shortcut Path : C:\\M", Outcome::Field, HeaderField::ShortcutFolder, L"C:\\M"},
      {4, L"Shortcut Path :", Outcome::Field, HeaderField::ShortcutFolder, L""},
      {4, L"Shortcut : C:\\M", Outcome::Stop, HeaderField::Version, L""},
      {4, L"Install Path : C:\\A", Outcome::Stop, HeaderField::Version, L""},
      {5, L"-----", Outcome::Ignored, HeaderField::Version, L""},
      {5, L"Install Path : C:\\A", Outcome::Ignored, HeaderField::Version, L""},
      {9, L"a note", Outcome::Ignored, HeaderField::Version, L""},
  };
  // A default-constructed std::locale is a copy of the global locale. Here that is the process
  // locale installed by the test support.
  const std::locale locale;
  for (const row& r : rows) {
    SCOPED_TRACE(qvtest::narrow(std::to_wstring(r.number) + L": " + r.comment));
    const HeaderLineRead read = ReadHeaderLine(r.number, r.comment, locale);
    EXPECT_STREQ(name_of(read.outcome), name_of(r.outcome));
    // Rows that stop or are ignored carry no field or value, so their field and value columns are
    // not compared.
    if (r.outcome != Outcome::Field) continue;
    EXPECT_EQ(static_cast<int>(read.field), static_cast<int>(r.field));
    EXPECT_EQ(read.value, r.value);
  }
}

TEST(UninstallLog, HeaderLines) {
  struct row {
    const char* name;
    LogHeader header;
    std::vector<std::wstring> lines;
  } rows[] = {
      {"first installation",
       {L"Tavimora 2.31t", L"", L"C:\\Program Files\\Quorvane Systems\\Tavimora 2", L"C:\\Menu"},
       {L"// Uninstall Log File v1", L"// ############ WARNING: Do not delete or modify this file. ############",
        L"// Install Tavimora 2.31t", L"// Install Path : C:\\Program Files\\Quorvane Systems\\Tavimora 2",
        L"// Shortcut Path : C:\\Menu", L"// " + std::wstring(23, L'-')}},
      {"update, empty folders",
       {L"Tavimora 2.31t", L"Tavimora 2.20", L"", L""},
       {L"// Uninstall Log File v1", L"// ############ WARNING: Do not delete or modify this file. ############",
        L"// Install Tavimora 2.31t -- Update (Tavimora 2.20)", L"// Install Path : ", L"// Shortcut Path : ",
        L"// " + std::wstring(16, L'-')}},
  };
  // The rule has one dash per character of "Shortcut Path : " and the folder.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(FormatLogHeader(r.header), r.lines);
  }
}

// An entry line is index:KKEE:S -- path, with KK the kind and EE the entry kind in hex (ff for
// -1), and S 0 or 1. Blanks around the fields are allowed, and an index may exceed four digits.
// Kind 7, state 2, text glued to "--", a wrong separator, a negative index and an empty line are
// refused. Kinds 5 and 6 parse with an empty path, whatever text follows.
TEST(UninstallLog, EntryLines) {
  struct row {
    const wchar_t* line;
    bool parsed;
    LogEntry entry;
  } rows[] = {
      {L"0000:00ff:1 -- C:\\A", true, {0, -1, true, L"C:\\A"}},
      {L"0007:0104:0 -- C:\\A\\b c", true, {1, 4, false, L"C:\\A\\b c"}},
      {L"10000:03ff:1 -- x", true, {3, -1, true, L"x"}},
      {L"0040:04ff:0 --", true, {4, -1, false, L""}},
      {L"0041:05ff:1 -- HKEY_LOCAL_MACHINE\\Software\\X", true, {5, -1, true, L""}},
      {L"0042:06ff:1 -- HKEY_CLASSES_ROOT\\...", true, {6, -1, true, L""}},
      {L" 0001 : 0101 :\t1   --   C:\\b", true, {1, 1, true, L"C:\\b"}},
      {L"0001:07ff:1 -- C:\\b", false, {}},
      {L"0001:0101:2 -- C:\\b", false, {}},
      {L"0001:0101:1 --C:\\b", false, {}},
      {L"0001;0101:1 -- C:\\b", false, {}},
      {L"-001:0101:1 -- C:\\b", false, {}},
      {L"", false, {}},
  };
  const std::locale locale;
  for (const row& r : rows) {
    SCOPED_TRACE(qvtest::narrow(r.line));
    LogEntry entry;
    ASSERT_EQ(ParseLogEntry(r.line, entry, locale), r.parsed);
    if (!r.parsed) continue;
    EXPECT_EQ(entry.kind, r.entry.kind);
    EXPECT_EQ(entry.entryKind, r.entry.entryKind);
    EXPECT_EQ(entry.committed, r.entry.committed);
    EXPECT_EQ(entry.path, r.entry.path);
  }
  // The index is zero-padded to four digits. Kind 2 and entry kind -1 become "02ff".
  EXPECT_EQ(FormatLogEntry(5, LogEntry{2, -1, true, L"C:\\M\\T.lnk"}), L"0005:02ff:1 -- C:\\M\\T.lnk");
  EXPECT_EQ(FormatLogEntry(12, LogEntry{1, 3, false, L"C:\\s"}), L"0012:0103:0 -- C:\\s");
}

TEST(UninstallLog, WrittenAndReadBackWithPlainValues) {
  const std::wstring folder = qvtest::scratch_folder(L"plainlog");
  // kUninstallLogName is the module's own file name for the log inside the folder.
  const std::wstring log = folder + L"\\" + kUninstallLogName;
  const LogHeader header{L"Tavimora 2.31t", L"Tavimora 2.20", folder, folder};
  const std::vector<LogEntry> written = {
      {0, -1, true, folder + L"\\A"},
      {1, 2, true, folder + L"\\A\\\u010Ab.dat"},
      {4, -1, false, L""},
      {kLogKindUninstallKey, -1, true, UninstallKeyLogText(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimora 2")},
      {kLogKindClassesRoot, -1, true, kClassesRootLogText},
  };
  std::size_t next = 0;
  // The writer pulls one entry per call until the callback returns false. next counts how many
  // were handed out.
  ASSERT_TRUE(WriteUninstallLog(log, header, [&](LogEntry& entry) {
    if (next == written.size()) return false;
    entry = written[next++];
    return true;
  }));

  const std::string bytes = qvtest::read_file(log);
  // check_ulog parses the raw bytes independently of the module and collects anything malformed as
  // problems.
  const rt::checked_log checked = rt::check_ulog(bytes);
  EXPECT_TRUE(checked.problems.empty()) << rt::problems_text(checked);
  ASSERT_EQ(checked.entries.size(), written.size());
  EXPECT_EQ(checked.entries[3].path,
            L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimora 2");
  EXPECT_EQ(checked.entries[4].path, L"HKEY_CLASSES_ROOT\\...");
  // The written log is left read-only and archived.
  EXPECT_EQ(rt::attributes(log) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));

  std::vector<std::pair<HeaderField, std::wstring>> fields;
  std::vector<LogEntry> read;
  // Header fields arrive through the first callback and entries through the second. The version
  // line reports no field, so only three fields are expected.
  EXPECT_EQ(ReadUninstallLog(
                log.c_str(), [&](HeaderField field, const std::wstring& value) { fields.emplace_back(field, value); },
                [&](LogEntry&& entry) { read.push_back(std::move(entry)); }),
            LogReadOutcome::Read);
  const std::vector<std::pair<HeaderField, std::wstring>> expected_fields = {
      {HeaderField::Product, L"Tavimora 2.31t"},
      {HeaderField::InstallFolder, folder},
      {HeaderField::ShortcutFolder, folder},
  };
  EXPECT_EQ(fields, expected_fields);
  ASSERT_EQ(read.size(), written.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].kind, written[i].kind);
    EXPECT_EQ(read[i].entryKind, written[i].entryKind);
    EXPECT_EQ(read[i].committed, written[i].committed);
    // The registry kinds' texts are the writer's, never read back.
    EXPECT_EQ(read[i].path, written[i].kind >= kLogKindUninstallKey ? std::wstring() : written[i].path);
  }

  const auto ignore_header = [](HeaderField, const std::wstring&) {};
  const auto ignore_entry = [](LogEntry&&) {};
  // A null path and a missing file give the same NotOpened outcome.
  EXPECT_EQ(ReadUninstallLog(nullptr, ignore_header, ignore_entry), LogReadOutcome::NotOpened);
  EXPECT_EQ(ReadUninstallLog((folder + L"\\missing.ulog").c_str(), ignore_header, ignore_entry),
            LogReadOutcome::NotOpened);
  ::SetFileAttributesW(log.c_str(), FILE_ATTRIBUTE_NORMAL);
  qvtest::remove_tree(folder);
}

// A program that removes what the log names acts only on a log read whole:
// the six header lines, every line ended by CR LF as the writer ends it,
// and nothing that stops the reading before the end of the file.
TEST(UninstallLog, ALogCountsAsCompleteOnlyWhenReadWhole) {
  const std::wstring folder = qvtest::scratch_folder(L"completelog");
  const std::wstring log = folder + L"\\" + kUninstallLogName;
  const std::vector<std::wstring> header = {
      L"// Uninstall Log File v1",
      L"// ############ WARNING: Do not delete or modify this file. ############",
      L"// Install Tavimora 2.31t",
      L"// Install Path : C:\\P",
      L"// Shortcut Path : C:\\M",
      L"// " + std::wstring(std::wstring(L"Shortcut Path : C:\\M").size(), L'-'),
  };
  // Two valid entries follow the header. Each row below cuts or changes them in one way.
  const std::wstring entry0 = L"0000:00ff:1 -- C:\\P";
  const std::wstring entry1 = L"0001:0101:1 -- C:\\P\\Tavimora.exe";
  // lines puts a body after the six header lines, and text_of ends every line, the last included,
  // with CR LF.
  const auto lines = [&](std::vector<std::wstring> body) {
    std::vector<std::wstring> all = header;
    all.insert(all.end(), body.begin(), body.end());
    return all;
  };
  const auto text_of = [](const std::vector<std::wstring>& all) {
    std::wstring text;
    for (const std::wstring& line : all) text += line + L"\r\n";
    return text;
  };
  const std::wstring whole = text_of(lines({entry0, entry1}));
  // entries counts what was delivered before reading stopped. Cutting 10 characters drops the CR
  // LF and the last 8 path characters; "0001:0101:1 -- C:\P\Tav" still parses, so 2 entries arrive
  // but the log is incomplete. A bad or blank line stops delivery at that point.
  struct row {
    const char* what;
    std::wstring text;
    bool complete;
    std::size_t entries;
  } rows[] = {
      {"as written", whole, true, 2},
      {"a header and no entries", text_of(header), true, 0},
      {"the last line without its line end", whole.substr(0, whole.size() - 2), false, 2},
      {"cut inside the last entry", whole.substr(0, whole.size() - 10), false, 2},
      {"cut inside the header", whole.substr(0, 60), false, 0},
      {"an entry line changed", text_of(lines({L"0000:0zff:1 -- C:\\P", entry1})), false, 0},
      {"a blank line between entries", text_of(lines({entry0, L"", entry1})), false, 1},
      {"the rule line missing",
       text_of(std::vector<std::wstring>(header.begin(), header.end() - 1)) + entry0 + L"\r\n" + entry1 + L"\r\n",
       false, 2},
      {"another log version", L"// Uninstall Log File v2\r\n" + whole.substr(whole.find(L'\n') + 1), false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ::SetFileAttributesW(log.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Written as UTF-16 with a BOM, as WriteUninstallLog writes it.
    qvtest::write_file(log, rt::utf16_file(r.text));
    // complete starts opposite to the expected value, so each row proves the reader sets the flag
    // itself.
    bool complete = !r.complete;
    std::size_t entries = 0;
    EXPECT_EQ(ReadUninstallLog(log.c_str(), [](HeaderField, const std::wstring&) {},
                               [&](LogEntry&&) { ++entries; }, &complete),
              LogReadOutcome::Read);
    EXPECT_EQ(complete, r.complete);
    EXPECT_EQ(entries, r.entries);
  }
  // Starting at true shows that NotOpened also clears the flag.
  bool complete = true;
  EXPECT_EQ(ReadUninstallLog((folder + L"\\missing.ulog").c_str(), [](HeaderField, const std::wstring&) {},
                             [](LogEntry&&) {}, &complete),
            LogReadOutcome::NotOpened);
  EXPECT_FALSE(complete);
  qvtest::remove_tree(folder);
}
