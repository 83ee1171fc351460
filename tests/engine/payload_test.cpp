// The payload extraction under Wine, on archives built with the packer's
// code, writing into scratch folders of the test's own.
#include "engine/payload.hpp"
#include "packer/packer.hpp"
#include "support/handle.hpp"
#include "support/security.hpp"
#include "tests/common/test_support.hpp"
#include "tests/engine/file_holder.hpp"
#include "tests/engine/payload_test_util.hpp"
#include <boost/filesystem/exception.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

using namespace payload_test;
using qv::packer::pack;
using qv::packer::packed_file;

namespace {

// True for any existing file or folder. GetFileAttributesW also fails for a path it cannot query
// for any other reason, and that counts as absent too, so a false result alone does not prove the
// path is missing.
bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Turns a compress_error into a std::error_code through its make_error_code, so expectations
// compare category and value together with the codes the recorder keeps.
std::error_code code(compress_error e) { return make_error_code(e); }

// Each test gets its own scratch folder as root, made fresh in SetUp and removed with everything
// in it in TearDown. Tests that extract several times in a loop make further scratch folders of
// their own, so one run's files cannot satisfy the next run's checks.
class Payload : public ::testing::Test {
protected:
  void SetUp() override { root = qvtest::scratch_folder(L"payload"); }
  void TearDown() override { qvtest::remove_tree(root); }
  // Joins with a backslash, the separator the resolved destinations in the notifications use, so
  // the two compare equal as strings.
  std::wstring path(const std::wstring& relative) const { return root + L"\\" + relative; }
  std::wstring root;
};

// Three files: one over two copy blocks long, one empty in the middle, one small.
std::vector<packed_file> three_files() {
  // 10000 bytes fill the 4096-byte blocks as 4096 + 4096 + 1808. The empty entry sits between two
  // non-empty ones and the folders nest two levels, so extraction must create Lang and then
  // Lang\Deep. The last entry carries an explicit kind that NotificationSequenceOfAGoodArchive
  // follows through to its file_begin.
  return {file(L"big.bin", L"<InstallPath>", bytes_of(10000, 1)),
          file(L"empty.txt", L"<InstallPath>\\Lang", ""),
          file(L"small.dat", L"<InstallPath>\\Lang\\Deep", bytes_of(100, 2), entry_kind::common_data)};
}

// --- Error category.

TEST(CompressCategory, NamesAndMessages) {
  const std::error_category& category = compress_category();
  // compress_category must hand out one object on every call, because std::error_code compares
  // categories by address and two instances would make equal codes compare unequal.
  EXPECT_EQ(&category, &compress_category());
  EXPECT_STREQ(category.name(), "compress");
  // Values 3 and 5 to 7 have their own messages. 4, 0, 8 and a negative value all get "unknown
  // error", so the table covers both ends outside the named range and the gap inside it.
  const std::pair<int, const char*> table[] = {{3, "invalid checksum"}, {4, "unknown error"}, {5, "interrupted"},
                                               {6, "bzip2 error"},      {7, "unexpected error"}, {0, "unknown error"},
                                               {8, "unknown error"},    {-1, "unknown error"}};
  for (const auto& [value, message] : table) EXPECT_EQ(category.message(value), message) << value;
  // compress_error converts to std::error_code implicitly, and the enumerator interrupted must
  // carry the value 5 in this category.
  EXPECT_EQ(std::error_code(compress_error::interrupted), std::error_code(5, category));
}

TEST(ErrorCodes, FromExceptionsInOrder) {
  // Returns the code error_code_from_current_exception gives inside the catch-all handler. The
  // empty code after the try is reached only if a thrower does not throw, and that would then fail
  // the comparison.
  auto code_of = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return error_code_from_current_exception();
    }
    return std::error_code();
  };
  // Any bzip2_error maps to the bzip2_error code; the library's own status, data_error here, is
  // not carried into the value.
  EXPECT_EQ(code_of([] { throw boost::iostreams::bzip2_error(boost::iostreams::bzip2::data_error); }), code(compress_error::bzip2_error));
  // A std::system_error keeps its own code unchanged.
  EXPECT_EQ(code_of([] { throw std::system_error(5, std::system_category()); }),
            std::error_code(5, std::system_category()));
  // Boost filesystem errors become the std categories with the same value: the system category to
  // std::system_category here, and the generic one to std::generic_category below.
  EXPECT_EQ(code_of([] {
              throw boost::filesystem::filesystem_error(
                  "x", boost::system::error_code(ERROR_ACCESS_DENIED, boost::system::system_category()));
            }),
            std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
  EXPECT_EQ(code_of([] {
              throw boost::filesystem::filesystem_error(
                  "x", boost::system::error_code(ENOSPC, boost::system::generic_category()));
            }),
            std::error_code(ENOSPC, std::generic_category()));
  // Any other std::exception becomes unexpected_error.
  EXPECT_EQ(code_of([] { throw std::runtime_error("x"); }), code(compress_error::unexpected_error));
  // A thrown value that is no exception at all, here a long, also becomes unexpected_error rather
  // than escaping.
  EXPECT_EQ(code_of([] { throw 0x80070005L; }), code(compress_error::unexpected_error));
}

// --- CRC.

TEST_F(Payload, FileCrcIsTheStandardCrc32) {
  // "123456789" is the usual check input for this CRC, and its result must be 0xCBF43926.
  qvtest::write_file(path(L"check"), "123456789");
  EXPECT_EQ(file_crc(path(L"check")), 0xCBF43926u);
  // An empty file gives 0, the same as crc32_update over no bytes from a start of 0.
  qvtest::write_file(path(L"empty"), "");
  EXPECT_EQ(file_crc(path(L"empty")), 0u);
  // 3 * 4096 + 17 = 12305 bytes: three full read-back blocks and a 17-byte tail.
  std::string big = bytes_of(3 * 4096 + 17, 9);
  qvtest::write_file(path(L"big"), big);
  // crc32_update takes the finished CRC of the bytes so far, with 0 for nothing yet, and returns
  // the finished CRC. file_crc must equal one pass over the whole content.
  EXPECT_EQ(file_crc(path(L"big")), payload_format::crc32_update(0, big.data(), big.size()));
  // A missing file must throw std::system_error with the Windows code in the system category.
  // FAIL() ends the test when nothing was thrown.
  try {
    file_crc(path(L"missing"));
    FAIL() << "no error for a missing file";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
  }
}

// The CRC as defined, one bit at a time: reflected polynomial 0x04C11DB7
// (0xEDB88320 reflected), initial value and final xor 0xFFFFFFFF. The
// table-driven one must agree with it on every input.
std::uint32_t crc32_by_definition(const char* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    // Bytes go in through unsigned char, so values above 0x7F are not sign-extended into the upper
    // 24 bits.
    c ^= static_cast<unsigned char>(data[i]);
    // Shifts out the low bit first and folds in the polynomial when that bit was set, which is the
    // least-significant-bit-first order the reflected form needs.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  // For an empty input the register stays at 0xFFFFFFFF and the final xor gives 0, matching the
  // first known vector.
  return c ^ 0xFFFFFFFFu;
}

// Every byte value, in no order a table walk would hide a fault behind.
std::string all_byte_values(std::size_t size) {
  std::string s(size, '\0');
  // A fixed nonzero seed, so every run and every test gets the same bytes and a failure repeats.
  std::uint32_t x = 0x9E3779B9u;
  for (char& ch : s) {
    // The xorshift steps 13, 17 and 5 map a nonzero state to a nonzero state, so the sequence
    // never sticks at zero.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Keeps the top byte of the state for each output byte.
    ch = static_cast<char>(x >> 24);
  }
  return s;
}

// Each vector is checked against both the table-driven crc32_update and the bitwise reference, so
// a wrong reference cannot hide behind an agreeing implementation.
TEST(Crc32, KnownVectors) {
  const std::pair<std::string, std::uint32_t> vectors[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"message digest", 0x20159D7Fu},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& [text, crc] : vectors) {
    EXPECT_EQ(payload_format::crc32_update(0, text.data(), text.size()), crc) << text;
    EXPECT_EQ(crc32_by_definition(text.data(), text.size()), crc) << text;
  }
}

// Every start address modulo 16 and every length up to 80, then lengths
// around the 4096-byte read-back block: the words are read unaligned and
// the tail of fewer than eight bytes goes its own way.
TEST(Crc32, AnyAlignmentAndLengthAgreesWithTheDefinition) {
  // The buffer must hold the largest start plus the longest length: 15 + 12305 = 12320, which fits
  // within 3 * 4096 + 64 = 12352.
  const std::string bytes = all_byte_values(3 * 4096 + 64);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  // Values near one and two blocks, and 4103 = 4096 + 7, which leaves a seven-byte tail after the
  // whole words.
  for (std::size_t n : {4095u, 4096u, 4097u, 4103u, 8191u, 8192u, 8193u, 3u * 4096u + 17u}) lengths.push_back(n);
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t n : lengths) {
      const char* p = bytes.data() + start;
      // 89 lengths at 16 starts make 1424 comparisons. ASSERT_EQ stops at the first mismatch
      // instead of reporting the same fault many times.
      ASSERT_EQ(payload_format::crc32_update(0, p, n), crc32_by_definition(p, n)) << "start " << start << ", " << n
                                                                                  << " bytes";
    }
  }
}

// A CRC continued across two pieces equals the CRC of the whole, wherever
// the cut falls (most cuts leave the second piece at an unaligned address).
TEST(Crc32, SplitAtEveryOffsetEqualsOnePass) {
  const std::string bytes = all_byte_values(2 * 4096 + 77);
  const std::uint32_t whole = crc32_by_definition(bytes.data(), bytes.size());
  // The one-pass result is checked first, so a later failure can only come from continuing across
  // the cut.
  ASSERT_EQ(payload_format::crc32_update(0, bytes.data(), bytes.size()), whole);
  // Cuts run from 0 to the full size inclusive, so both an empty first piece and an empty second
  // piece are covered: 8269 bytes give 8270 cuts.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    const std::uint32_t first = payload_format::crc32_update(0, bytes.data(), cut);
    // The first piece's finished CRC is passed as the starting value for the second piece.
    ASSERT_EQ(payload_format::crc32_update(first, bytes.data() + cut, bytes.size() - cut), whole) << "cut at " << cut;
  }
}

// Files of the lengths that meet the read-back's 4096-byte blocks.
TEST_F(Payload, FileCrcOfEveryBlockBoundary) {
  const std::string bytes = all_byte_values(3 * 4096 + 17);
  // 7, 8 and 9 sit around one eight-byte word, and 4095 to 4097 and 8191 to 8200 sit around the
  // first and second block ends. 8200 = 8192 + 8 is one whole word past two blocks.
  for (std::size_t n : {1u, 7u, 8u, 9u, 4095u, 4096u, 4097u, 8191u, 8192u, 8200u, 3u * 4096u + 17u}) {
    const std::wstring file = path(L"block" + std::to_wstring(n));
    // Each length is a prefix of the same bytes, written to its own file.
    qvtest::write_file(file, bytes.substr(0, n));
    EXPECT_EQ(file_crc(file), crc32_by_definition(bytes.data(), n)) << n << " bytes";
  }
}

// --- Destination resolution (the shell's folders replaced by a table).

struct fake_shell {
  // Stands in for the shell's folder lookup with fixed paths, and a test can erase or replace
  // entries. An id not in the map gives an empty string, which the code under test treats as a
  // folder it cannot find.
  std::map<int, std::wstring> folders = {
      {CSIDL_COMMON_DESKTOPDIRECTORY, L"C:\\Public\\Desktop"},
      {CSIDL_DESKTOPDIRECTORY, L"C:\\Me\\Desktop"},
      {CSIDL_COMMON_APPDATA, L"C:\\ProgramData"},
      {CSIDL_APPDATA, L"C:\\Me\\Roaming"},
      {CSIDL_PROGRAM_FILES, L"C:\\Program Files"},
      {CSIDL_PROGRAM_FILES_COMMON, L"C:\\Program Files\\Common Files"},
      {CSIDL_COMMON_DOCUMENTS, L"C:\\Public\\Documents"},
      {CSIDL_PERSONAL, L"C:\\Me\\Documents"},
      {CSIDL_WINDOWS, L"C:\\Windows"},
      {CSIDL_SYSTEM, L"C:\\Windows\\system32"},
  };
  folder_lookup lookup() {
    // The lambda captures this, so the returned lookup reads the map as it is at each call and
    // must not outlive the fake_shell that made it.
    return [this](int csidl) {
      auto it = folders.find(csidl);
      return it == folders.end() ? std::wstring() : it->second;
    };
  }
};

// One row of the placeholder table: the folder text given, the path it must resolve to, and the
// shared folders it must add to the list, in order.
struct resolve_case {
  const wchar_t* folder;
  const wchar_t* expected;
  std::vector<std::wstring> shared;
};

TEST(ResolveDestination, PlaceholderTable) {
  fake_shell shell;
  // The fields are the install folder, the sample folder name and the temporary folder, in that
  // order, as the calls below with empty sample or temporary fields show.
  destination_folders folders{L"D:\\Install", L"Tavimora Examples", L"D:\\Temp\\quorvane_{x}"};
  // A placeholder counts only at the very start and only when the end or a separator follows it.
  // Forward slashes become backslashes, doubled separators collapse and a trailing one is dropped.
  // A relative sample folder, and subfolders of the common documents and desktop folders, are
  // listed as shared. Under <CommonData> each level below the shell's folder is listed, so two
  // levels give two entries.
  const resolve_case cases[] = {
      {L"<InstallPath>", L"D:\\Install", {}},
      {L"<InstallPath>\\Lang", L"D:\\Install\\Lang", {}},
      {L"<InstallPath>/a//b\\", L"D:\\Install\\a\\b", {}},
      {L"<SamplePath>", L"C:\\Public\\Desktop\\Tavimora Examples", {L"C:\\Public\\Desktop\\Tavimora Examples"}},
      {L"<SamplePath>\\More", L"C:\\Public\\Desktop\\Tavimora Examples\\More",
       {L"C:\\Public\\Desktop\\Tavimora Examples"}},
      {L"<ProgramFiles>\\Q", L"C:\\Program Files\\Q", {}},
      {L"<ProgramCommon>", L"C:\\Program Files\\Common Files", {}},
      {L"<CommonData>\\Quorvane Systems\\Tavimora 2", L"C:\\ProgramData\\Quorvane Systems\\Tavimora 2",
       {L"C:\\ProgramData\\Quorvane Systems", L"C:\\ProgramData\\Quorvane Systems\\Tavimora 2"}},
      {L"<UserData>\\Q", L"C:\\Me\\Roaming\\Q", {}},
      {L"<CommonDocuments>\\Q", L"C:\\Public\\Documents\\Q", {L"C:\\Public\\Documents\\Q"}},
      {L"<Documents>\\Q", L"C:\\Me\\Documents\\Q", {}},
      {L"<CommonDesktop>\\Q", L"C:\\Public\\Desktop\\Q", {L"C:\\Public\\Desktop\\Q"}},
      {L"<Desktop>", L"C:\\Me\\Desktop", {}},
      {L"<WinDir>\\Fonts", L"C:\\Windows\\Fonts", {}},
      {L"<System>", L"C:\\Windows\\system32", {}},
      {L"<Temporary>", L"D:\\Temp\\quorvane_{x}", {}},
      // No placeholder: unchanged.
      {L"", L"", {}},
      {L"E:\\Absolute\\Dir", L"E:\\Absolute\\Dir", {}},
      {L"relative\\dir", L"relative\\dir", {}},
      {L"sub\\<InstallPath>", L"sub\\<InstallPath>", {}},
      {L"\\<InstallPath>", L"\\<InstallPath>", {}},
      {L"<InstallPath", L"<InstallPath", {}},
      {L"<InstallPath>x\\y", L"<InstallPath>x\\y", {}},
  };
  for (const resolve_case& c : cases) {
    // A fresh list per row, so each row's shared folders are only its own.
    shared_folder_list shared;
    EXPECT_EQ(resolve_destination(c.folder, folders, shared, shell.lookup()), c.expected) << c.folder;
    std::vector<std::wstring> paths;
    for (const shared_folder& s : shared) {
      paths.push_back(s.path);
      // Resolution only lists shared folders; none is marked done until a writer grants it.
      EXPECT_FALSE(s.done);
    }
    EXPECT_EQ(paths, c.shared) << c.folder;
  }
}

// One shared list runs through all the calls here, so the checks on its size also test that
// listing does not repeat a path.
TEST(ResolveDestination, SampleAndTemporaryRules) {
  fake_shell shell;
  shared_folder_list shared;
  // Empty sample folder: straight onto the all-users desktop, nothing shared.
  EXPECT_EQ(resolve_destination(L"<SamplePath>", {L"D:\\I", L"", L""}, shared, shell.lookup()), L"C:\\Public\\Desktop");
  // Absolute: that folder, nothing shared.
  EXPECT_EQ(resolve_destination(L"<SamplePath>\\x", {L"D:\\I", L"F:\\Samples", L""}, shared, shell.lookup()),
            L"F:\\Samples\\x");
  // Neither an empty sample folder nor an absolute one adds anything to the list.
  EXPECT_TRUE(shared.empty());
  // A rooted folder without a drive is not absolute.
  EXPECT_EQ(resolve_destination(L"<SamplePath>", {L"D:\\I", L"\\Samples", L""}, shared, shell.lookup()),
            L"C:\\Public\\Desktop\\Samples");
  // The same shared folder is listed once.
  resolve_destination(L"<SamplePath>", {L"D:\\I", L"\\Samples", L""}, shared, shell.lookup());
  // The call before already listed the rooted sample folder, and listing the same path again
  // leaves the count at one.
  EXPECT_EQ(shared.size(), 1u);
  // Temporary: the install folder when no temporary folder is given.
  EXPECT_EQ(resolve_destination(L"<Temporary>\\t", {L"D:\\I", L"", L""}, shared, shell.lookup()), L"D:\\I\\t");
}

TEST(ResolveDestination, FallbacksAndMissingFolders) {
  fake_shell shell;
  destination_folders folders{L"D:\\I", L"", L""};
  shared_folder_list shared;
  // Without the all-users folders, each placeholder falls back to a per-user folder: common data
  // to the roaming folder, the sample path and the common desktop to the user's desktop, and
  // common documents to the user's documents.
  shell.folders.erase(CSIDL_COMMON_APPDATA);
  shell.folders.erase(CSIDL_COMMON_DESKTOPDIRECTORY);
  shell.folders.erase(CSIDL_COMMON_DOCUMENTS);
  EXPECT_EQ(resolve_destination(L"<CommonData>\\Q", folders, shared, shell.lookup()), L"C:\\Me\\Roaming\\Q");
  // The empty sample name resolves to the fallback desktop folder itself.
  EXPECT_EQ(resolve_destination(L"<SamplePath>", folders, shared, shell.lookup()), L"C:\\Me\\Desktop");
  EXPECT_EQ(resolve_destination(L"<CommonDesktop>", folders, shared, shell.lookup()), L"C:\\Me\\Desktop");
  EXPECT_EQ(resolve_destination(L"<CommonDocuments>", folders, shared, shell.lookup()), L"C:\\Me\\Documents");
  // With an empty table no shell folder resolves, so every placeholder that needs one must fail.
  // Unknown, empty, space-padded and differently cased placeholders must fail too, whatever the
  // table holds.
  shell.folders.clear();
  const wchar_t* unresolvable[] = {L"<CommonData>", L"<ProgramFiles>", L"<UserData>", L"<SamplePath>",
                                   L"<System>",     L"<Frobnicate>",   L"<>\\x",      L"<InstallPath >",
                                   // Placeholders match with case: these are unknown ones.
                                   L"<installpath>\\Lang", L"<INSTALLPATH>", L"<samplepath>"};
  for (const wchar_t* folder : unresolvable) {
    try {
      // Each must throw std::system_error with unexpected_error. ADD_FAILURE records a resolution
      // that did not throw and carries on with the next folder.
      resolve_destination(folder, folders, shared, shell.lookup());
      ADD_FAILURE() << "resolved " << qvtest::narrow(folder);
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), code(compress_error::unexpected_error)) << qvtest::narrow(folder);
    }
  }
  // An empty install folder names no folder either.
  EXPECT_THROW(resolve_destination(L"<InstallPath>", {L"", L"", L""}, shared, shell.lookup()), std::system_error);
}

// Uses the running system's shell through shell_folder rather than fake_shell, so this is the one
// check of the real lookup.
TEST(ResolveDestination, ShellFolders) {
  // Wine knows every folder the table uses.
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_COMMON_APPDATA, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_WINDOWS})
    EXPECT_FALSE(shell_folder(csidl).empty()) << csidl;
}

// --- Extraction.

TEST_F(Payload, ZeroEntriesEndRightAfterTheDirectory) {
  recorder r;
  // An archive of no entries still extracts: start, the directory's progress and finish, with
  // nothing written.
  ASSERT_TRUE(extract(pack({}), r, root));
  ASSERT_EQ(r.indices(), (std::vector<std::size_t>{start, progress, finish}));
  // The directory of no entries is just its header, an eight-byte directory_size and a four-byte
  // count. 8 + 4 = 12 is both position and total, since no file bytes follow.
  EXPECT_EQ(r.events[1].a, 12u);
  EXPECT_EQ(r.events[1].b, 12u);
  EXPECT_EQ(r.events[2].a, 12u);
  EXPECT_EQ(r.events[2].b, 12u);
}

TEST_F(Payload, NotificationSequenceOfAGoodArchive) {
  std::vector<packed_file> files = three_files();
  std::uint64_t directory = 0, total = 0;
  {
    std::vector<payload_entry> entries;
    for (auto& f : files) entries.push_back(f.entry);
    directory = payload_format::write_directory(entries).size();
    // The total counts the directory and every file's bytes: directory + 10000 + 0 + 100.
    total = directory + 10000 + 0 + 100;
  }
  recorder r;
  ASSERT_TRUE(extract(pack(files), r, root));

  ASSERT_GE(r.events.size(), 3u);
  EXPECT_EQ(r.events.front().index, start);
  EXPECT_EQ(r.events.back().index, finish);
  // finish carries the final position and total, and both equal the archive's length.
  EXPECT_EQ(r.events.back().a, total);
  EXPECT_EQ(r.events.back().b, total);
  EXPECT_EQ(r.count(error), 0u);

  // Progress: first at (directory_size, total), monotonic, at most one block a step, last at (total, total).
  std::vector<std::uint64_t> positions;
  for (const event& e : r.events)
    if (e.index == progress) {
      positions.push_back(e.a);
      EXPECT_EQ(e.b, total);
    }
  ASSERT_FALSE(positions.empty());
  // The first progress comes once the directory is read, before any file byte, so its position is
  // the directory's size.
  EXPECT_EQ(positions.front(), directory);
  EXPECT_EQ(positions.back(), total);
  for (std::size_t i = 1; i < positions.size(); ++i) {
    EXPECT_GE(positions[i], positions[i - 1]);
    // Each step advances by at most one 4096-byte block. Equal positions are allowed, as around
    // the empty file.
    EXPECT_LE(positions[i] - positions[i - 1], 4096u);
  }
  // Nothing comes between start and that first progress.
  ASSERT_EQ(r.events[1].index, progress);

  // file_begin and file_end per entry, in order, with full paths.
  std::vector<std::pair<std::size_t, std::wstring>> files_seen;
  // Only file_begin and file_end are kept. For each entry in archive order they must come as begin
  // then end, with no entry's events interleaved with another's.
  for (const event& e : r.events)
    if (e.index == file_begin || e.index == file_end) files_seen.push_back({e.index, e.destination});
  // Destinations are resolved under root as the install folder, with the placeholder replaced.
  const std::wstring names[] = {path(L"big.bin"), path(L"Lang\\empty.txt"), path(L"Lang\\Deep\\small.dat")};
  ASSERT_EQ(files_seen.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(files_seen[2 * i], std::make_pair(std::size_t(file_begin), names[i]));
    EXPECT_EQ(files_seen[2 * i + 1], std::make_pair(std::size_t(file_end), names[i]));
  }
  EXPECT_EQ(qvtest::read_file(names[0]), files[0].bytes);
  // The empty entry still yields an existing, empty file.
  EXPECT_EQ(qvtest::read_file(names[1]), "");
  EXPECT_EQ(qvtest::read_file(names[2]), files[2].bytes);
  // The kind travels through unchanged.
  for (const event& e : r.events) {
    // The common_data kind given in three_files is expected to arrive as the value 3 on that
    // entry's file_begin.
    if (e.index == file_begin && e.destination == names[2]) {
      EXPECT_EQ(e.kind, 3u);
    }
  }
}

TEST_F(Payload, FoldersWithoutPlaceholderAreUsedAsTheyAre) {
  // GetCurrentDirectoryW returns the length without the terminator, and resize trims the buffer to
  // it so the saved path restores exactly.
  std::wstring cwd(MAX_PATH, L'\0');
  cwd.resize(::GetCurrentDirectoryW(MAX_PATH, &cwd[0]));
  // The current directory moves to root so that the relative folder rel\dir lands inside the
  // scratch folder.
  ASSERT_TRUE(::SetCurrentDirectoryW(root.c_str()));
  recorder r;
  // One destination is absolute and one relative, and neither has a placeholder. The result is
  // kept in ok and the directory restored before asserting, so a failed assert cannot leave the
  // process inside the folder TearDown removes.
  bool ok = extract(pack({file(L"a.txt", root + L"\\abs", "A"), file(L"b.txt", L"rel\\dir", "B")}), r,
                    path(L"install"));
  ::SetCurrentDirectoryW(cwd.c_str());
  ASSERT_TRUE(ok) << r.error_code().message();
  EXPECT_EQ(qvtest::read_file(path(L"abs\\a.txt")), "A");
  EXPECT_EQ(qvtest::read_file(path(L"rel\\dir\\b.txt")), "B");
  // No entry uses <InstallPath>, so the install folder is never created.
  EXPECT_FALSE(exists(path(L"install")));
}

TEST_F(Payload, SampleAndTemporaryFolders) {
  // Absolute sample folder, and "<Temporary>" with an empty temporary folder.
  recorder r;
  // The extra arguments of extract are the sample folder and then the temporary folder. The sample
  // folder is absolute here, so its file goes straight into it, and <Temporary>\t with no
  // temporary folder falls back to install\t.
  ASSERT_TRUE(extract(pack({file(L"s.tvm", L"<SamplePath>", "S", entry_kind::sample),
                            file(L"t.tmp", L"<Temporary>\\t", "T", entry_kind::temporary)}),
                      r, path(L"install"), path(L"samples")));
  EXPECT_EQ(qvtest::read_file(path(L"samples\\s.tvm")), "S");
  EXPECT_EQ(qvtest::read_file(path(L"install\\t\\t.tmp")), "T");
  // With a temporary folder it goes there.
  recorder r2;
  // An empty sample folder and a given temporary folder.
  ASSERT_TRUE(extract(pack({file(L"t.tmp", L"<Temporary>", "T2", entry_kind::temporary)}), r2, path(L"install"),
                      L"", path(L"temp")));
  EXPECT_EQ(qvtest::read_file(path(L"temp\\t.tmp")), "T2");
}

TEST_F(Payload, WriterGrantsTheSharedFoldersItCreates) {
  // The all-users desktop and data folders of a fake shell inside the scratch folder.
  fake_shell shell;
  // Both shared folders of the fake shell point inside root, so the writer creates and grants real
  // folders that the test can inspect and TearDown removes.
  shell.folders[CSIDL_COMMON_DESKTOPDIRECTORY] = path(L"Public Desktop");
  shell.folders[CSIDL_COMMON_APPDATA] = path(L"ProgramData");
  // build_archive gives the raw archive that compress wraps for extract. Here it is fed to the
  // writer directly, without the bzip2 layer.
  std::string archive = qv::packer::build_archive(
      {file(L"one.tvm", L"<SamplePath>", "1", entry_kind::sample),
       file(L"two.dat", L"<CommonData>\\Quorvane Systems\\Tavimora 2", "2", entry_kind::common_data),
       file(L"three.tvm", L"<SamplePath>", "3", entry_kind::sample)});
  // The first pass uses an empty sample name, so samples land on the desktop itself and nothing is
  // listed for them. The second uses a named subfolder, which is listed and granted.
  for (const wchar_t* sample : {L"", L"Tavimora Examples"}) {
    recorder r;
    // A new writer each pass, with that pass's recorder handler and the fake shell's lookup. The
    // first pass's files are still on disk during the second.
    payload_writer writer({path(L"install"), sample, L""}, r.handler(), shell.lookup());
    feed(writer, archive);
    // *sample is false only for the empty string.
    std::wstring samples = *sample ? path(L"Public Desktop\\Tavimora Examples") : path(L"Public Desktop");
    EXPECT_EQ(qvtest::read_file(samples + L"\\one.tvm"), "1");
    EXPECT_EQ(qvtest::read_file(samples + L"\\three.tvm"), "3");
    EXPECT_EQ(qvtest::read_file(path(L"ProgramData\\Quorvane Systems\\Tavimora 2\\two.dat")), "2");
    // Every level below the system's folder is listed, but only the folder
    // that holds the files is granted: never the maker's folder above it.
    std::vector<std::wstring> listed, granted;
    for (const shared_folder& s : writer.shared_folders()) {
      listed.push_back(s.path);
      // done marks a folder as granted.
      if (s.done) granted.push_back(s.path);
    }
    std::vector<std::wstring> expected_listed, expected_granted;
    if (*sample) expected_listed.push_back(samples);
    // Both levels under the common data folder are listed, from the top down. On the second pass
    // they already exist, and the lower one is still expected to be granted.
    expected_listed.push_back(path(L"ProgramData\\Quorvane Systems"));
    expected_listed.push_back(path(L"ProgramData\\Quorvane Systems\\Tavimora 2"));
    if (*sample) expected_granted.push_back(samples);
    expected_granted.push_back(path(L"ProgramData\\Quorvane Systems\\Tavimora 2"));
    EXPECT_EQ(listed, expected_listed);
    EXPECT_EQ(granted, expected_granted);
  }
}

// b.bin is the middle entry with 9000 bytes, so its skipped bytes fall between two extracted
// files.
TEST_F(Payload, SkipReplyConsumesTheEntry) {
  std::vector<packed_file> files = {file(L"a.bin", L"<InstallPath>", bytes_of(5000, 3)),
                                    file(L"b.bin", L"<InstallPath>", bytes_of(9000, 4)),
                                    file(L"c.bin", L"<InstallPath>", bytes_of(3000, 5))};
  recorder r;
  // The reply is asked for every notification. get returns a pointer to the file_begin data, or
  // null for other kinds.
  r.reply = [&](const notification& n) {
    auto* begin = n.get<notification::file_begin>();
    return begin && begin->entry.destination == path(L"b.bin") ? notification::result::skip
                                                                : notification::result::proceed;
  };
  ASSERT_TRUE(extract(pack(files), r, root));
  // A skipped entry is never created, and the files on either side of it still come out whole.
  EXPECT_FALSE(exists(path(L"b.bin")));
  EXPECT_EQ(qvtest::read_file(path(L"a.bin")), files[0].bytes);
  EXPECT_EQ(qvtest::read_file(path(L"c.bin")), files[2].bytes);
  // The skipped entry still gets its file_begin; only its file_end is missing.
  EXPECT_EQ(r.count(file_begin), 3u);
  EXPECT_EQ(r.count(file_end), 2u);
  for (const event& e : r.events) {
    if (e.index == file_end) {
      EXPECT_NE(e.destination, path(L"b.bin"));
    }
  }
  // Progress runs through the skipped bytes to the end.
  std::uint64_t last = 0;
  std::size_t steps_in_b = 0;
  bool in_b = false;
  for (const event& e : r.events) {
    // in_b is set at each file_begin, so the progress from b's file_begin up to c's counts as b's.
    if (e.index == file_begin) in_b = e.destination == path(L"b.bin");
    if (e.index == progress) {
      // Through bytes that are read and thrown away, progress must still step by at most one block
      // and not jump past them.
      EXPECT_LE(e.a - last, 4096u);
      last = e.a;
      steps_in_b += in_b;
    }
  }
  // 9000 bytes in steps of at most 4096 need at least three steps: 4096 + 4096 + 808.
  EXPECT_GE(steps_in_b, 3u);
  // The last progress reaches the total, the same value finish carries.
  EXPECT_EQ(last, r.events.back().b);
}

TEST_F(Payload, AbortEndsWithInterrupted) {
  // Abort at the directory's progress, at a file_begin, at a file's progress, at a file_end.
  const std::function<bool(const notification&, int&)> abort_when[] = {
      [](const notification& n, int&) { return n.index() == progress; },
      [](const notification& n, int& seen) { return n.index() == file_begin && ++seen == 2; },
      [](const notification& n, int& seen) { return n.index() == progress && ++seen == 3; },
      [](const notification& n, int&) { return n.index() == file_end; },
  };
  // Each predicate picks one point: the first progress (the directory's), the second file_begin,
  // the third progress counting the directory's, and the first file_end.
  for (const auto& when : abort_when) {
    // A scratch folder per run, since an abort leaves behind whatever was written up to that
    // point.
    std::wstring folder = qvtest::scratch_folder(L"abort");
    recorder r;
    // seen starts at zero for each run and is passed by reference to the chosen predicate, which
    // counts in it.
    int seen = 0;
    r.reply = [&](const notification& n) {
      return when(n, seen) ? notification::result::abort : notification::result::proceed;
    };
    EXPECT_FALSE(extract(pack(three_files()), r, folder));
    // An abort ends in exactly one error notification with the interrupted code. It is the last
    // event, and no finish follows.
    EXPECT_EQ(r.count(error), 1u);
    EXPECT_EQ(r.events.back().index, error);
    EXPECT_EQ(r.error_code(), code(compress_error::interrupted));
    EXPECT_EQ(r.count(finish), 0u);
    qvtest::remove_tree(folder);
  }
}

// The existing destination is read-only, and extraction must still replace its content.
TEST_F(Payload, ReadOnlyDestinationIsOverwritten) {
  qvtest::write_file(path(L"a.bin"), "old contents");
  ASSERT_TRUE(::SetFileAttributesW(path(L"a.bin").c_str(), FILE_ATTRIBUTE_READONLY));
  recorder r;
  ASSERT_TRUE(extract(pack({file(L"a.bin", L"<InstallPath>", "new")}), r, root)) << r.error_code().message();
  EXPECT_EQ(qvtest::read_file(path(L"a.bin")), "new");
}

TEST_F(Payload, WrongCrcFailsWithTheFileClosed) {
  std::vector<packed_file> files = three_files();
  // Flipping one bit of the stored CRC leaves the data intact, so only the comparison after
  // writing can fail.
  files[0].entry.crc ^= 0x00010000;
  recorder r;
  EXPECT_FALSE(extract(pack(files), r, root));
  EXPECT_EQ(r.error_code(), code(compress_error::invalid_checksum));
  EXPECT_EQ(r.count(error), 1u);
  // The failing entry gets no file_end; the error comes in its place.
  EXPECT_EQ(r.count(file_end), 0u);
  // The file stays, complete and closed: nobody holds it any more.
  EXPECT_EQ(qvtest::read_file(path(L"big.bin")), files[0].bytes);
  // An open with no sharing, plus write and delete access, succeeds only if no other handle to the
  // file is open. A valid handle therefore shows the extractor closed it.
  qv::unique_handle h(::CreateFileW(path(L"big.bin").c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(h.valid()) << ::GetLastError();
  // Nothing after the failing entry was begun.
  EXPECT_EQ(r.count(file_begin), 1u);
}

TEST_F(Payload, ByteCountMustMatchTheDirectory) {
  std::vector<packed_file> files = three_files();
  std::string archive = qv::packer::build_archive(files);
  // Cutting 30 bytes ends inside the last file's 100 bytes, 40 bytes end inside the directory, and
  // 5 bytes end inside the eight-byte directory_size. The extra tail comes after every file is
  // complete.
  struct variant {
    const char* name;
    std::string data;
    // Whether all three files are expected on disk before the error.
    bool last_file_complete;
  } variants[] = {
      {"ends early", archive.substr(0, archive.size() - 30), false},
      {"ends in the directory", archive.substr(0, 40), false},
      {"ends inside directory_size", archive.substr(0, 5), false},
      {"empty", "", false},
      {"extra bytes", archive + "tail", true},
  };
  for (const variant& v : variants) {
    std::wstring folder = qvtest::scratch_folder(L"count");
    recorder r;
    // Every variant is wrapped by compress, so the bzip2 layer is sound. A byte count wrong in
    // either direction must give unexpected_error, never a bzip2 error.
    EXPECT_FALSE(extract(qv::packer::compress(v.data), r, folder)) << v.name;
    EXPECT_EQ(r.error_code(), code(compress_error::unexpected_error)) << v.name;
    EXPECT_EQ(r.count(error), 1u) << v.name;
    EXPECT_EQ(r.count(finish), 0u) << v.name;
    // Extra bytes are found only after the last entry, so all three files have been written and
    // ended.
    if (v.last_file_complete) {
      EXPECT_EQ(r.count(file_end), 3u) << v.name;
      EXPECT_EQ(qvtest::read_file(folder + L"\\Lang\\Deep\\small.dat"), files[2].bytes);
    }
    qvtest::remove_tree(folder);
  }
}

TEST_F(Payload, CorruptBzip2Data) {
  // header and end each flip one bit in the compressed archive. The text that starts with the
  // stream's signature and the plain text without it are not bzip2 at all.
  std::string good = pack(three_files());
  // A damaged block header is found before any byte comes out; a damaged
  // end of stream (its combined CRC) after every file was written.
  std::string header = good;
  header[6] ^= 0x10;
  std::string end = good;
  end[end.size() - 2] ^= 0x01;
  std::string garbage = "BZh9 this is not a bzip2 stream at all, only text that starts like one";
  // Every input must fail with bzip2_error, whether the fault shows before any output or after all
  // the files.
  for (const std::string& data : {header, end, garbage, std::string("plain text")}) {
    // The first 12 bytes label which input a failure belongs to.
    SCOPED_TRACE(data.substr(0, 12));
    std::wstring folder = qvtest::scratch_folder(L"bzip2");
    recorder r;
    EXPECT_FALSE(extract(data, r, folder));
    EXPECT_EQ(r.error_code(), code(compress_error::bzip2_error));
    EXPECT_EQ(r.count(error), 1u);
    qvtest::remove_tree(folder);
  }
}

// open_payload must return a stream, not null, even with no resource, and that stream is empty.
TEST_F(Payload, MissingResourceGivesAnEmptyStream) {
  // This test program carries no payload resource.
  std::unique_ptr<qv::imemstream> stream = open_payload();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->size(), 0u);
  recorder r;
  // The empty strings are the sample and temporary folders. An empty stream fails right after
  // start with unexpected_error, not with a bzip2 error.
  EXPECT_FALSE(extract_payload(*stream, root, L"", L"", r.handler()));
  EXPECT_EQ(r.indices(), (std::vector<std::size_t>{start, error}));
  EXPECT_EQ(r.error_code(), code(compress_error::unexpected_error));
}

TEST_F(Payload, UnparsableDirectory) {
  std::vector<packed_file> files = three_files();
  std::string archive = qv::packer::build_archive(files);
  // read_directory_size reads the little-endian u64 at offset 0.
  std::uint64_t directory = payload_format::read_directory_size(archive.data());
  // Returns a copy of the archive with v written little-endian at offset; with_u64 does the same
  // with eight bytes.
  auto with_u32 = [&](std::size_t offset, std::uint32_t v) {
    std::string a = archive;
    for (int i = 0; i < 4; ++i) a[offset + i] = static_cast<char>(v >> (8 * i));
    return a;
  };
  auto with_u64 = [&](std::size_t offset, std::uint64_t v) {
    std::string a = archive;
    for (int i = 0; i < 8; ++i) a[offset + i] = static_cast<char>(v >> (8 * i));
    return a;
  };
  // These offsets follow the layout: directory_size at 0, the entry count at 8, and the first
  // entry from 12. That entry holds a four-byte length in characters, the source in two-byte
  // units, then a four-byte length and the destination. The overflow case writes past one more
  // four-byte field; with a 7-character source and a 13-character destination that is 12 + 4 + 14
  // + 4 + 26 + 4 = 64.
  const std::pair<const char*, std::string> cases[] = {
      {"count beyond the directory", with_u32(8, 4)},
      {"huge count", with_u32(8, 0xFFFFFFFFu)},
      {"count below the entries", with_u32(8, 2)},
      {"source length beyond the directory", with_u32(12, 0x7FFFFFFFu)},
      {"source length one too long", with_u32(12, static_cast<std::uint32_t>(files[0].entry.source.size() + 1))},
      {"directory_size below the header", with_u64(0, 4)},
      {"directory_size zero", with_u64(0, 0)},
      {"directory_size past the entries", with_u64(0, directory + 8)},
      {"directory_size short of the entries", with_u64(0, directory - 1)},
      {"directory_size enormous", with_u64(0, 0x0100000000000000ull)},
      {"sizes overflow the total", with_u64(12 + 4 + 2 * files[0].entry.source.size() + 4 +
                                                2 * files[0].entry.destination.size() + 4,
                                            0xFFFFFFFFFFFFFFF0ull)},
  };
  for (const auto& [name, data] : cases) {
    std::wstring folder = qvtest::scratch_folder(L"directory");
    recorder r;
    EXPECT_FALSE(extract(qv::packer::compress(data), r, folder)) << name;
    // The directory is checked as a whole before any entry is written: the events stop at start
    // and error, and big.bin never appears.
    EXPECT_EQ(r.indices(), (std::vector<std::size_t>{start, error})) << name;
    EXPECT_EQ(r.error_code(), code(compress_error::unexpected_error)) << name;
    EXPECT_FALSE(exists(folder + L"\\big.bin")) << name;
    qvtest::remove_tree(folder);
  }
}

TEST_F(Payload, UnknownPlaceholderWritesNothing) {
  recorder r;
  // Only the second destination's placeholder is unknown, yet the first entry must not be written
  // either, so every destination is resolved before any file is opened.
  EXPECT_FALSE(extract(pack({file(L"a.txt", L"<InstallPath>", "A"), file(L"b.txt", L"<Elsewhere>\\x", "B")}), r,
                       root));
  EXPECT_EQ(r.indices(), (std::vector<std::size_t>{start, error}));
  EXPECT_EQ(r.error_code(), code(compress_error::unexpected_error));
  EXPECT_FALSE(exists(path(L"a.txt")));
  // Nor is the folder x that the bad entry names.
  EXPECT_FALSE(exists(path(L"x")));
}

TEST_F(Payload, ZeroLengthEntriesAtTheVeryEnd) {
  recorder r;
  // Two empty entries follow the last data byte, and they must still be created, one of them in a
  // new folder.
  ASSERT_TRUE(extract(pack({file(L"a.txt", L"<InstallPath>", "A"), file(L"e1", L"<InstallPath>\\z", ""),
                            file(L"e2", L"<InstallPath>", "")}),
                      r, root))
      << r.error_code().message();
  EXPECT_EQ(r.count(file_begin), 3u);
  EXPECT_EQ(r.count(file_end), 3u);
  EXPECT_TRUE(exists(path(L"z\\e1")));
  EXPECT_TRUE(exists(path(L"e2")));
  EXPECT_EQ(r.events.back().index, finish);
  // Only zero-length entries: created too.
  recorder r2;
  ASSERT_TRUE(extract(pack({file(L"only", L"<InstallPath>\\o", "")}), r2, root));
  EXPECT_TRUE(exists(path(L"o\\only")));
  // Each entry gets a progress after its file_begin even with no bytes to copy, so a lone empty
  // entry gives this exact sequence.
  EXPECT_EQ(r2.indices(), (std::vector<std::size_t>{start, progress, file_begin, progress, file_end, finish}));
}

TEST_F(Payload, HandlerFailuresAreReportedOnce) {
  // A grant that fails inside the handler (a bare status code), and a plain exception.
  const std::function<void()> failures[] = {
      [this] { qv::grant_access(path(L"no such folder\\no such file"), 0x13019F, 0); },
      [] { throw std::runtime_error("handler failed"); },
  };
  // Each failure ends the extraction with a single error notification carrying unexpected_error.
  // The grant's bare status code maps there just as a thrown non-exception value does in
  // ErrorCodes.
  for (const auto& fail : failures) {
    recorder r;
    r.reply = [&](const notification& n) {
      // fail() runs at the first file_end, so the extraction stops there.
      if (n.index() == file_end) fail();
      return notification::result::proceed;
    };
    EXPECT_FALSE(extract(pack(three_files()), r, root));
    EXPECT_EQ(r.count(error), 1u);
    EXPECT_EQ(r.error_code(), code(compress_error::unexpected_error));
  }
  // A handler that fails on start: reported the same way.
  recorder r;
  // Even when the reply throws at start, start is still recorded, followed by one error and
  // nothing else.
  r.reply = [](const notification& n) -> notification::result {
    if (n.index() == start) throw std::runtime_error("no");
    return notification::result::proceed;
  };
  EXPECT_FALSE(extract(pack(three_files()), r, root));
  EXPECT_EQ(r.indices(), (std::vector<std::size_t>{start, error}));
}

TEST_F(Payload, FolderThatCannotBeCreated) {
  // A file stands where a folder is needed.
  qvtest::write_file(path(L"blocker"), "x");
  recorder r;
  EXPECT_FALSE(extract(pack({file(L"a.txt", L"<InstallPath>\\blocker\\sub", "A")}), r, root));
  EXPECT_EQ(r.count(error), 1u);
  // Only the category and a nonzero value are checked; the exact Windows code is not fixed.
  EXPECT_EQ(r.error_code().category(), std::system_category()) << r.error_code().message();
  EXPECT_NE(r.error_code().value(), 0);
}

TEST_F(Payload, DestinationThatCannotBeOpened) {
  // A folder stands where the file goes.
  ASSERT_TRUE(::CreateDirectoryW(path(L"a.txt").c_str(), nullptr));
  recorder r;
  EXPECT_FALSE(extract(pack({file(L"a.txt", L"<InstallPath>", "A")}), r, root));
  EXPECT_EQ(r.count(error), 1u);
  // On mismatch, the category name and value are printed to show where a different code came from.
  EXPECT_EQ(r.error_code(), std::error_code(ERROR_ACCESS_DENIED, std::system_category()))
      << r.error_code().category().name() << " " << r.error_code().value();
}

TEST_F(Payload, VerifyRewindsAGoodStream) {
  std::string good = pack(three_files());
  qv::imemstream stream(good.data(), good.size());
  // verify_payload reads the stream through and must leave it rewound to 0, so the same stream can
  // then be extracted.
  ASSERT_TRUE(verify_payload(stream));
  EXPECT_EQ(stream.tellg(), 0);
  recorder r;
  EXPECT_TRUE(extract_payload(stream, root, L"", L"", r.handler()));
  // Corrupt data raises the bzip2 error to the caller.
  std::string bad = good;
  // One byte flipped in the middle of the compressed data.
  bad[bad.size() / 2] ^= 0x55;
  qv::imemstream bad_stream(bad.data(), bad.size());
  // verify_payload lets the bzip2_error escape instead of returning false.
  EXPECT_THROW(verify_payload(bad_stream), boost::iostreams::bzip2_error);
}

// --- The handle a file was checked through.

// What another process may still do with a file: open it for writing,
// delete it, read it (the Windows code of each attempt, 0 when it worked).
struct others_may {
  // Each holds GetLastError of its attempt, or 0 when the open succeeded.
  DWORD write, remove, read;
};

others_may what_others_may(const std::wstring& file) {
  // Every attempt shares everything itself, so an attempt fails only when another open handle's
  // share mode refuses that access.
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  auto attempt = [&](DWORD access) {
    // The handle closes when h goes out of scope, so an attempt never holds the file past its own
    // check.
    qv::unique_file h(::CreateFileW(file.c_str(), access, all, nullptr, OPEN_EXISTING, 0, nullptr));
    return h ? 0 : ::GetLastError();
  };
  // Braced initialization evaluates left to right, so the attempts run write, delete, read in that
  // order.
  return {attempt(GENERIC_WRITE), attempt(DELETE), attempt(GENERIC_READ)};
}

TEST_F(Payload, FileEndHandsOverTheHandleTheFileWasCheckedThrough) {
  // kept.exe is 9000 bytes, over two blocks. left.bin's handle is left in its notification, to
  // show what happens to a handle not taken.
  const std::vector<packed_file> files = {file(L"kept.exe", L"<InstallPath>", bytes_of(9000, 3)),
                                          file(L"left.bin", L"<InstallPath>", bytes_of(50, 4))};
  recorder r;
  qv::unique_file kept;
  others_may during = {};
  r.reply = [&](const notification& n) {
    // Only kept.exe's file_end: its verified handle is moved out, which keeps it open past the
    // reply.
    if (auto* end = n.get<notification::file_end>(); end && end->entry.destination == path(L"kept.exe")) {
      EXPECT_NE(end->verified, nullptr);
      if (end->verified) kept = std::move(*end->verified);
      // Measured while the reply runs, with the handle already moved into kept.
      during = what_others_may(path(L"kept.exe"));
    }
    return notification::result::proceed;
  };
  ASSERT_TRUE(extract(pack(files), r, root));
  ASSERT_TRUE(kept);
  // Readers only, while it is held, and after the extraction too.
  for (const others_may& seen : {during, what_others_may(path(L"kept.exe"))}) {
    EXPECT_EQ(seen.write, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(seen.remove, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(seen.read, 0u);
  }
  // The very handle reads the file's bytes.
  ASSERT_TRUE(::SetFilePointer(kept.get(), 0, nullptr, FILE_BEGIN) == 0);
  // One byte more than expected, so a longer file would show up as a mismatch.
  std::string bytes(files[0].bytes.size() + 1, '\0');
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(kept.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr));
  bytes.resize(got);
  EXPECT_EQ(bytes, files[0].bytes);
  // A handle not taken is closed after the reply; the taken one when let go.
  const others_may left = what_others_may(path(L"left.bin"));
  EXPECT_EQ(left.write, 0u);
  EXPECT_EQ(left.remove, 0u);
  // Releasing kept closes the last handle, after which kept.exe is fully open to others.
  kept.reset();
  const others_may released = what_others_may(path(L"kept.exe"));
  EXPECT_EQ(released.write, 0u);
  EXPECT_EQ(released.remove, 0u);
}

// --- A file held open by another process when it is read back.

class HeldFile : public Payload {
protected:
  // Extracts an archive whose first file is held by a helper process,
  // without read sharing, from the moment it is fully written; the helper
  // lets it go at the writer's pause number `release_at` (0: never). The
  // writer's pauses are counted, not spent.
  bool run(std::size_t release_at, recorder& r, std::vector<std::uint32_t>& pauses) {
    // held.bin is 6000 bytes, more than one block, so its end is reached by a later progress step
    // than the first one.
    std::vector<packed_file> files = {file(L"held.bin", L"<InstallPath>", bytes_of(6000, 7)),
                                      file(L"next.bin", L"<InstallPath>", bytes_of(100, 8))};
    std::unique_ptr<qvtest::file_holder> helper;
    // Stays 0 until the directory's progress sets it. That position plus 6000 is where held.bin's
    // bytes end.
    std::uint64_t end_of_first = 0;
    r.reply = [&](const notification& n) {
      if (auto* p = n.get<notification::progress>()) {
        if (end_of_first == 0) end_of_first = p->position + 6000;  // the directory's progress
        else if (p->position == end_of_first && !helper) {
          helper = std::make_unique<qvtest::file_holder>(path(L"held.bin"), false);
          EXPECT_TRUE(helper->holding());
        }
      }
      return notification::result::proceed;
    };
    long released = -1;
    // counted_pauses replaces the writer's pauses with this callback, numbered from 1, and records
    // each requested delay instead of waiting.
    qvtest::counted_pauses counted([&](std::size_t pause) {
      // Releases only at the chosen pause and only once the helper exists; release's result must
      // then be 0.
      if (pause == release_at && helper) released = helper->release();
    });
    bool ok = extract(pack(files), r, root);
    EXPECT_TRUE(helper != nullptr);
    // With release_at 0 no pause matches, so the helper is let go after extract returns.
    if (helper && release_at == 0) released = helper->release();
    EXPECT_EQ(released, 0) << "the helper held the file until it was let go";
    // The recorded delays, in milliseconds as the expectations read them.
    pauses = counted.delays;
    return ok;
  }
};

TEST_F(HeldFile, ReleasedWithinTheRetriesSucceeds) {
  recorder r;
  std::vector<std::uint32_t> pauses;
  // Released at the first pause, so the retry after it opens the file.
  ASSERT_TRUE(run(1, r, pauses)) << r.error_code().message();
  EXPECT_EQ(r.count(file_end), 2u);
  // It waited a second once, then read the file.
  EXPECT_EQ(pauses, std::vector<std::uint32_t>({1000}));
}

TEST_F(HeldFile, HeldLongerFailsWithSharingViolation) {
  recorder r;
  std::vector<std::uint32_t> pauses;
  EXPECT_FALSE(run(0, r, pauses));
  // The Windows error of the last attempt is reported as it stands, in the system category.
  EXPECT_EQ(r.error_code(), std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
  EXPECT_EQ(r.count(error), 1u);
  // Three retries a second apart.
  EXPECT_EQ(pauses, std::vector<std::uint32_t>({1000, 1000, 1000}));
}

}  // namespace
