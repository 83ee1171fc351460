/*
 * Builds and applies the start cases of a sweep over damaged earlier installations: each case is
 * an earlier log, three registry values and a program file, all derived from a seed and a case id
 * alone. make_case takes the family as the id modulo the family count, starts from an unmutated
 * installation (one of the logs load_sources read, REG_SZ path values, the English language
 * number) and lets that family's mutator change it. apply_case then clears this machine's places
 * and writes the case into the installation folder and the registry. The log mutators mostly
 * decode the UTF-16 log to text, change lines, and encode it back with a byte-order mark; some
 * work on raw bytes instead. The same machine_places from this_machine must be given to make_case
 * and apply_case, since paths in the mutated values are built from it.
 */
#include "tests/sweep/mutations.hpp"
#include "tests/common/test_support.hpp"
#include <shlobj.h>
#include <shlwapi.h>
#include <algorithm>
#include <functional>
#include <cstring>
#include <random>

namespace sweep {

namespace {

// The key under HKEY_LOCAL_MACHINE that holds the product path value; clear_machine deletes only
// that value, not the key.
const wchar_t kMakerKey[] = L"Software\\Quorvane Systems";
const wchar_t kProductPathName[] = L"Tavimora 2 Path";
// Deleted whole by clear_machine, so each case starts with none of its earlier values.
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimora 2";
// The folder the real logs were written in, replaced by this machine's.
const wchar_t kLoggedProgramFiles[] = L"C:\\Program Files\\";
// The language number an English installation stores.
const DWORD kEnglish = 1;

using rng = std::mt19937_64;

// Adds a constant, then runs three xor-shift and multiply steps, so near inputs such as ids 0, 1,
// 2 give unrelated generator seeds.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The remainder of a draw, in [0, n); n of zero gives 0 instead of dividing by zero, so pick needs
// a non-empty vector.
std::size_t below(rng& r, std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(r() % n); }
template <typename T>
const T& pick(rng& r, const std::vector<T>& v) { return v[below(r, v.size())]; }

// ---- text of a log --------------------------------------------------------

std::wstring decode(const std::string& bytes) {
  std::wstring text;
  // The first two bytes are skipped as the byte-order mark without being checked; pairs are read
  // low byte first, and a last odd byte is dropped: FF FE 41 00 0D gives L"A".
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return text;
}

// Each code unit as two bytes, low first, with no mark; encode puts FF FE in front, so
// encode(decode(b)) gives back b for an even-length log that starts with that mark.
std::string units(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return out;
}

std::string encode(const std::wstring& text) { return std::string("\xFF\xFE", 2) + units(text); }

// Splits at CR LF only, so a lone CR or LF stays inside a line: "a\r\nb" gives {"a", "b"}, "a\r\n"
// gives just {"a"}, and empty text gives no lines.
std::vector<std::wstring> lines_of(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(L"\r\n", at);
    if (end == std::wstring::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The end goes after every line, the last too, so joined(lines_of(t)) adds a final CR LF where t
// had none.
std::wstring joined(const std::vector<std::wstring>& lines, const std::wstring& end = L"\r\n") {
  std::wstring text;
  for (const std::wstring& l : lines) text += l + end;
  return text;
}

std::wstring replace_all(std::wstring text, const std::wstring& what, const std::wstring& by) {
  // The search resumes after the inserted text, so a replacement that contains what it replaces is
  // not replaced again: "a\r\nb" with CR LF doubled finds CR LF at 1, then searches from 5 and
  // stops.
  for (std::size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + by.size()))
    text.replace(at, what.size(), by);
  return text;
}

// The index of an entry line (after the six header lines), or of any line.
std::size_t entry_line(rng& r, const std::vector<std::wstring>& lines) {
  // With more than six lines only indices from 6 on, e.g. 10 lines give 6 to 9; with six or fewer
  // any line, and with none it returns 0, so callers check the line count first.
  return lines.size() > 6 ? 6 + below(r, lines.size() - 6) : below(r, lines.size());
}

// An entry's parts around " -- ": "index:code:state" and the path.
void set_path(std::wstring& line, const std::wstring& path) {
  // Keeps "index:code:state -- " and puts the path after it; a line without " -- " is left as it
  // is.
  std::size_t at = line.find(L" -- ");
  if (at == std::wstring::npos) return;
  line = line.substr(0, at + 4) + path;
}

// ---- what a mutated path may name ---------------------------------------

std::vector<std::wstring> strange_paths(const machine_places& m, rng& r) {
  // Relative, device, UNC and long-prefix forms, streams, wildcards, trailing dots and blanks,
  // control units, lone surrogates, other drives and folders outside the installation. Only one
  // entry depends on r: a random drive letter. The 'b' entry is sized so that folder, backslash
  // and letters make MAX_PATH - 1 units: a 50-unit folder gets 208 letters, 50 + 1 + 208 = 259; a
  // folder already that long gets one letter.
  const std::wstring in = m.install_folder;
  return {
      L"D:\\Tavimora.exe",
      L"E:\\Quorvane Systems\\Tavimora 2\\Tavimora.exe",
      in + L"\\..\\..\\..\\windows\\system32\\kernel32.dll",
      in + L"\\..",
      L"C:\\windows",
      L"C:\\windows\\system32",
      L"C:\\windows\\system32\\kernel32.dll",
      L"C:\\",
      L"C:",
      L"\\\\server\\share\\Tavimora.exe",
      L"\\\\?\\C:\\windows\\win.ini",
      L"\\\\?\\" + in + L"\\Tavimora.exe",
      L"\\\\.\\PhysicalDrive0",
      L"\\\\.\\C:",
      L"\\\\.\\pipe\\tavimora",
      L"CON",
      L"NUL",
      in + L"\\CON",
      L"Tavimora.exe",
      L"..\\Tavimora.exe",
      L"\\Program Files\\Quorvane Systems\\Tavimora 2\\Tavimora.exe",
      in + L"\\.\\Tavimora.exe",
      in + L"\\Tavimora.exe:stream",
      in + L"\\Tavimora.exe::$DATA",
      in + L"\\*",
      in + L"\\?",
      in + L"/Tavimora.exe",
      in + L"\\Tavimora.exe.",
      in + L"\\Tavimora.exe ",
      in + L"\\\\Tavimora.exe",
      in + L"\\" + std::wstring(300, L'a'),
      in + L"\\" + std::wstring(in.size() < MAX_PATH - 2 ? MAX_PATH - 2 - in.size() : 1, L'b'),  // 259 in all
      in + std::wstring(20, L'\\') + L"x",
      L"Z:\\bin\\sh",
      L"Z:\\etc\\passwd",
      L"C:\\users\\Public\\Desktop\\Tavimora 2.31t.lnk",
      L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\Tavimora 2.31t.lnk",
      L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Other\\Tavimora 2.31t.lnk",
      L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Tavimora 2.31t.lnk",
      in + L"\\\x0001\x001f",
      in + L"\\\xD800",
      in + L"\\\xFFFF",
      std::wstring(1, static_cast<wchar_t>(L'A' + below(r, 26))) + L":\\Tavimora.exe",
      L"",
      L" ",
      L"--",
  };
}

// n lowercase letters, each drawn on its own.
std::wstring long_text(rng& r, std::size_t n) {
  std::wstring s;
  s.reserve(n);
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<wchar_t>(L'a' + below(r, 26)));
  return s;
}

// ---- the log mutators ----------------------------------------------------

using log_mutator = std::function<void(std::string& log, rng& r, const machine_places& m)>;

// One to eight draws, each xoring a random byte with 1 to 255, so every drawn byte changes; the
// mark can be hit too.
void byte_flips(std::string& log, rng& r, const machine_places&) {
  if (log.empty()) return;
  const std::size_t n = 1 + below(r, 8);
  for (std::size_t i = 0; i < n; ++i) log[below(r, log.size())] ^= static_cast<char>(1 + below(r, 255));
}

void truncation(std::string& log, rng& r, const machine_places&) {
  // Byte offsets of code unit k are 2 + 2k because of the two-byte mark; the cases below cut the
  // bytes at offsets computed from the decoded text.
  const std::wstring text = decode(log);
  switch (below(r, 7)) {
    case 0: log.resize(below(r, log.size() + 1)); break;                       // anywhere
    case 1: log.resize(below(r, 3)); break;                                    // in or right after the byte-order mark
    case 2: {                                                                  // right after a line end
      std::vector<std::size_t> ends;
      for (std::size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 1))
        ends.push_back(at);
      // Keeps the units through the chosen CR LF: a CR LF at unit 10 keeps 2 + 2 * 12 = 26 bytes.
      if (!ends.empty()) log.resize(2 + 2 * (pick(r, ends) + 2));
      break;
    }
    case 3: {                                                                  // between CR and LF
      // The search starts at a random unit; with no CR LF after it the log is left whole.
      std::size_t at = text.find(L"\r\n", below(r, text.size()));
      if (at != std::wstring::npos) log.resize(2 + 2 * (at + 1));
      break;
    }
    // An odd length: a 100-byte log draws k in [0, 49) and keeps 99 - 2k bytes, from 99 down to 3.
    case 4: if (log.size() > 3) log.resize(log.size() - 1 - 2 * below(r, log.size() / 2 - 1)); break;  // half a code unit
    case 5: if (log.size() >= 2) log.resize(log.size() - 2); break;            // the last LF
    // A cut before some code unit; for empty text the bound is 0 and two bytes remain, the mark's
    // place alone.
    default: log.resize(2 + 2 * below(r, text.size())); break;                 // at a code unit
  }
}

// One to three edits, each on two indices drawn before the kind of edit; erasing can empty the
// list, which ends the loop.
void line_shuffles(std::string& log, rng& r, const machine_places&) {
  std::vector<std::wstring> lines = lines_of(decode(log));
  if (lines.empty()) return;
  const std::size_t n = 1 + below(r, 3);
  for (std::size_t k = 0; k < n && !lines.empty(); ++k) {
    const std::size_t a = below(r, lines.size()), b = below(r, lines.size());
    switch (below(r, 5)) {
      case 0: lines.insert(lines.begin() + b, lines[a]); break;
      case 1: lines.erase(lines.begin() + a); break;
      case 2: std::swap(lines[a], lines[b]); break;
      // Reverses only the lines after the six header lines, and only when there are any.
      case 3: if (lines.size() > 6) std::reverse(lines.begin() + 6, lines.end()); break;
      default: {
        const std::size_t e = entry_line(r, lines);
        // The bound is drawn anew on every pass, so at least three copies are added and the
        // copying stops at the first pass whose drawn bound is not above i.
        for (std::size_t i = 0; i < 3 + below(r, 200); ++i) lines.push_back(lines[e]);
        break;
      }
    }
  }
  // Always written back as UTF-16 with a mark and a CR LF after each line, whatever the log's form
  // was before.
  log = encode(joined(lines));
}

// Changes one field of one to three entries of the form "index:code:state -- path", taking values
// from the lists below.
void numbers(std::string& log, rng& r, const machine_places&) {
  std::vector<std::wstring> lines = lines_of(decode(log));
  if (lines.size() <= 6) return;
  static const std::vector<std::wstring> indices = {L"-1", L"99999999999999999999999", L"2147483648", L"4294967296",
                                                    L"-0000", L"0x10", L"1e5", L"\x0663", L"+5", L"", L" ",
                                                    L"18446744073709551616", L"9223372036854775807"};
  static const std::vector<std::wstring> codes = {L"ffffffff", L"0700", L"07ff", L"-1", L"10000000000000000", L"ff",
                                                  L"0", L"zz", L"0x0101", L"01fe", L"00fe", L"0105", L"FFFF",
                                                  L"7fffffffffffffff", L"8000000000000000", L"", L"0101 "};
  static const std::vector<std::wstring> states = {L"2", L"-", L"11", L"", L"01", L"\x0661", L"1 1"};
  const std::size_t n = 1 + below(r, 3);
  for (std::size_t k = 0; k < n; ++k) {
    std::wstring& line = lines[entry_line(r, lines)];
    // The first two colons and the separator; a line whose " -- " comes before its second colon is
    // skipped, so a drive colon in the path is never taken for a separator. "0000:0101:1 --
    // C:\P\a.exe" gives 4, 9 and 11.
    const std::size_t c1 = line.find(L':'), c2 = c1 == std::wstring::npos ? c1 : line.find(L':', c1 + 1);
    const std::size_t dash = line.find(L" -- ");
    if (c2 == std::wstring::npos || dash == std::wstring::npos || dash < c2) continue;
    switch (below(r, 4)) {
      // The index is swapped out; the kept text starts at the first colon.
      case 0: line = pick(r, indices) + line.substr(c1); break;
      case 1: line = line.substr(0, c1 + 1) + pick(r, codes) + line.substr(c2); break;
      // Replaces the state between the second colon and " -- ".
      case 2: line = line.substr(0, c2 + 1) + pick(r, states) + line.substr(dash); break;
      // Drops either the first or the second colon.
      default: line.erase(below(r, 2) ? c1 : c2, 1); break;  // a separator missing
    }
  }
  log = encode(joined(lines));
}

// The entry path is made as long as the drawn length in all: a 40-unit folder and length 512 give
// a backslash and 471 letters; a length no longer than the folder and backslash gives one letter.
void huge_lines(std::string& log, rng& r, const machine_places& m) {
  std::vector<std::wstring> lines = lines_of(decode(log));
  static const std::vector<std::size_t> lengths = {300, 490, 495, 500, 505, 509, 510, 511, 512, 513, 600, 1000,
                                                   1023, 1024, 2000, 70000};
  const std::size_t length = pick(r, lengths);
  const std::wstring path = m.install_folder + L"\\" + long_text(r, length > m.install_folder.size() + 1
                                                                        ? length - m.install_folder.size() - 1
                                                                        : 1);
  switch (below(r, 4)) {
    case 0:
      if (lines.size() > 6) set_path(lines[entry_line(r, lines)], path);
      break;
    // A new entry inserted at index 6 to 9, or at the end when the log has fewer lines.
    case 1: lines.insert(lines.begin() + std::min<std::size_t>(lines.size(), 6 + below(r, 4)), L"0000:0101:1 -- " + path); break;
    case 2:  // a header line: the product text, the installation or the Start-menu folder
      if (lines.size() > 4) {
        const std::size_t h = 2 + below(r, 3);
        lines[h] = lines[h] + long_text(r, length);
      }
      break;
    // A bare line of letters, anywhere, the end included.
    default: lines.insert(lines.begin() + below(r, lines.size() + 1), long_text(r, length)); break;
  }
  log = encode(joined(lines));
}

// One to four entries get a path from strange_paths; in one case of three the code is changed as
// well.
void outside_paths(std::string& log, rng& r, const machine_places& m) {
  std::vector<std::wstring> lines = lines_of(decode(log));
  if (lines.size() <= 6) return;
  const std::vector<std::wstring> paths = strange_paths(m, r);
  static const std::vector<std::wstring> codes = {L"00ff", L"0101", L"0100", L"0104", L"02ff", L"03ff", L"04ff"};
  const std::size_t n = 1 + below(r, 4);
  for (std::size_t k = 0; k < n; ++k) {
    std::wstring& line = lines[entry_line(r, lines)];
    set_path(line, pick(r, paths));
    // Only when the first colon is at index 4; the four units after it are overwritten:
    // "0000:0101:1 -- x" becomes "0000:02ff:1 -- x".
    if (below(r, 3) == 0 && line.size() > 9 && line[4] == L':') line.replace(5, 4, pick(r, codes));
  }
  log = encode(joined(lines));
}

// Re-encodes the decoded text in another form, or replaces the log outright; the text is decoded
// as little-endian UTF-16 whatever the input bytes were.
void encodings(std::string& log, rng& r, const machine_places&) {
  const std::wstring text = decode(log);
  // The first call measures and the second converts; a failed measure gives an empty string.
  auto to_code_page = [&](UINT cp) {
    int n = ::WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0) ::WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
  };
  switch (below(r, 10)) {
    case 0: log = to_code_page(CP_ACP); break;                                    // ANSI, no byte-order mark
    case 1: log = "\xEF\xBB\xBF" + to_code_page(CP_UTF8); break;                  // UTF-8 with its mark
    case 2: log = to_code_page(CP_UTF8); break;                                   // UTF-8 without
    case 3: {                                                                     // UTF-16 big-endian
      log = "\xFE\xFF";
      for (wchar_t c : text) {
        log.push_back(static_cast<char>((c >> 8) & 0xFF));
        log.push_back(static_cast<char>(c & 0xFF));
      }
      break;
    }
    case 4: log = units(text); break;                                            // UTF-16 without its mark
    // A reader that skips one mark meets the second as the first unit of text.
    case 5: log = std::string("\xFF\xFE\xFF\xFE", 4) + units(text); break;        // two marks
    case 6: {                                                                     // lone surrogates, non-characters
      std::wstring t = text;
      static const std::vector<wchar_t> odd = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFE, 0xFFFF, 0xFEFF, 0x0A0D, 0x0D0A};
      // At least one odd unit is inserted, since the bound drawn each pass is at least 1.
      for (std::size_t i = 0; i < 1 + below(r, 4); ++i) t.insert(below(r, t.size() + 1), 1, pick(r, odd));
      log = encode(t);
      break;
    }
    case 7: {                                                                     // invalid UTF-8 bytes in an ANSI log
      std::string a = to_code_page(CP_ACP);
      static const std::vector<std::string> bad = {"\xC3", "\xFF", "\xC0\x80", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "\x81"};
      // The bad byte runs go into the 8-bit form, at random byte offsets, at least one of them.
      for (std::size_t i = 0; i < 1 + below(r, 4); ++i) a.insert(below(r, a.size() + 1), pick(r, bad));
      log = a;
      break;
    }
    case 8: log = std::string("\xFF\xFE", 2); break;                              // the mark alone
    default: log = below(r, 2) ? std::string() : std::string("\xFF"); break;      // empty, one byte
  }
}

// Replaces the CR LF line ends with others, mixes them, removes the final one or adds blank lines.
void line_ends(std::string& log, rng& r, const machine_places&) {
  const std::vector<std::wstring> lines = lines_of(decode(log));
  static const std::vector<std::wstring> ends = {L"\n", L"\r", L"\r\r\n", L"\n\r", L"\r\n\r\n", L"\x2028", L"\x0085"};
  switch (below(r, 4)) {
    case 0: log = encode(joined(lines, pick(r, ends))); break;
    case 1: {  // mixed
      std::wstring t;
      // Two lines in three keep CR LF; the rest get a drawn end.
      for (const std::wstring& l : lines) t += l + (below(r, 3) ? std::wstring(L"\r\n") : pick(r, ends));
      log = encode(t);
      break;
    }
    case 2: {  // the final line end gone, or blank lines and lines of blanks added
      std::wstring t = joined(lines);
      if (below(r, 2)) {
        if (t.size() >= 2) t.resize(t.size() - 2);
      } else {
        std::vector<std::wstring> more = lines;
        // Either an empty line or one of blanks and a tab, at any index.
        more.insert(more.begin() + below(r, more.size() + 1), below(r, 2) ? L"" : L"   \t ");
        t = joined(more);
      }
      log = encode(t);
      break;
    }
    // Each CR LF doubled, so a blank line follows every line.
    default: log = encode(replace_all(joined(lines), L"\r\n", L"\r\n\r\n")); break;
  }
}

// Zero code units inside the text, or one zero byte inside the raw bytes.
void zeros(std::string& log, rng& r, const machine_places&) {
  std::wstring t = decode(log);
  switch (below(r, 3)) {
    case 0:
      for (std::size_t i = 0; i < 1 + below(r, 3); ++i) t.insert(below(r, t.size() + 1), 1, L'\0');
      log = encode(t);
      break;
    // Each LF becomes a zero, so every line ends in CR and a zero.
    case 1: log = encode(replace_all(t, L"\n", std::wstring(1, L'\0'))); break;
    default:
      // A zero byte at offset 0 or 1 also breaks the mark.
      if (!log.empty()) log.insert(below(r, log.size() + 1), 1, '\0');  // one zero byte: every later unit shifts
      break;
  }
}

// Needs the six header lines: version, warning, product line, installation path, Start-menu path
// and separator, as the header of the earlier-log tests writes them.
void header(std::string& log, rng& r, const machine_places& m) {
  std::vector<std::wstring> lines = lines_of(decode(log));
  if (lines.size() < 6) return;
  static const std::vector<std::wstring> versions = {L"// Uninstall Log File v2", L"// Uninstall Log File v0",
                                                     L"// Uninstall Log File v", L"// Uninstall Log File v99999999999999",
                                                     L"// Uninstall Log File v1x", L"// Uninstall Log File v-1",
                                                     L"Uninstall Log File v1", L"//", L"////// Uninstall Log File v1",
                                                     L"// uninstall log file v1", L"// Uninstall Log File v01"};
  std::vector<std::wstring> folders = strange_paths(m, r);
  switch (below(r, 7)) {
    case 0: lines[0] = pick(r, versions); break;
    // The last text keeps its zero because its length is given: 11 units of "// Install ", the
    // zero and 'x' make 13.
    case 1: lines[2] = pick(r, std::vector<std::wstring>{L"// Install", L"// Install --", L"// Install -- Update ()",
                                                         L"// Install Tavimora 2.31t -- Update (" + long_text(r, 400) + L")",
                                                         L"// " + long_text(r, 50), std::wstring(L"// Install \0x", 13)});
      break;
    case 2: lines[3] = L"// Install Path : " + pick(r, folders); break;
    case 3: lines[4] = L"// Shortcut Path : " + pick(r, folders); break;
    // A comment line put at index 6, where entries begin.
    case 4: lines.insert(lines.begin() + 6, L"// " + long_text(r, 1 + below(r, 100))); break;
    // Keeps the six header lines and drops every entry.
    case 5: lines.resize(6); break;                                                // the header alone
    default: lines.erase(lines.begin() + 1 + below(r, 5)); break;                  // a header line missing
  }
  log = encode(joined(lines));
}

// The names double as family names: families lists these first, in this order, and make_case finds
// a mutator by that position.
const std::vector<std::pair<std::string, log_mutator>>& log_mutators() {
  static const std::vector<std::pair<std::string, log_mutator>> all = {
      {"log: byte flips", byte_flips},
      {"log: truncation", truncation},
      {"log: lines duplicated, removed, swapped", line_shuffles},
      {"log: numbers out of range", numbers},
      {"log: huge lines", huge_lines},
      {"log: paths outside the product's places", outside_paths},
      {"log: encodings and byte-order marks", encodings},
      {"log: line ends", line_ends},
      {"log: zero code units", zeros},
      {"log: header lines", header},
  };
  return all;
}

// ---- registry values ------------------------------------------------------

std::string wide_bytes(const std::wstring& s, bool terminated = true) {
  // With the terminator, two zero bytes follow the text, as a REG_SZ value stores it.
  std::string out = units(s);
  if (terminated) out.append(2, '\0');
  return out;
}

// The four bytes in memory order, as RegSetValueExW takes a REG_DWORD value on this platform.
std::string dword_bytes(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

std::string random_bytes(rng& r, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(r() & 0xFF);
  return s;
}

// Named value types and one number outside them, for values whose type does not match their
// contents.
const std::vector<DWORD>& value_types() {
  static const std::vector<DWORD> types = {REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ, REG_NONE,
                                           REG_QWORD, REG_DWORD_BIG_ENDIAN, REG_LINK, 0x12345678};
  return types;
}

// A string value's contents, mutated: a path to something `target` is not,
// wrong sizes, garbage.
raw_value mutated_string(rng& r, const std::wstring& target, const machine_places& m) {
  // One value in twenty is absent; two in three are REG_SZ or REG_EXPAND_SZ, the rest any type
  // from value_types.
  raw_value v;
  v.present = below(r, 20) != 0;
  v.type = below(r, 3) ? (below(r, 2) ? REG_SZ : REG_EXPAND_SZ) : pick(r, value_types());
  std::vector<std::wstring> texts = strange_paths(m, r);
  texts.insert(texts.end(), {
      target, L"\"" + target + L"\"", L"\"" + target, L"\"" + target + L"\" /quiet", L"\"\"" + target + L"\"\"",
      target + L"\"", m.install_folder, m.install_folder + L"\\", m.install_folder + L"\\Missing.exe",
      L"%ProgramFiles%\\Quorvane Systems\\Tavimora 2\\Tavimora.exe", L"C:\\windows\\regedit.exe",
      L"C:\\windows\\system32\\rundll32.exe", L"C:\\ProgramData\\Quorvane Systems\\Tavimora 2\\Uninstall.exe",
      std::wstring(L"C:\\") + long_text(r, 2000), target + L"\\" + long_text(r, 40000),
      std::wstring(35000, L' ') + target, target + std::wstring(1, L'\0') + L"C:\\windows\\system32\\kernel32.dll",
  });
  const std::wstring text = pick(r, texts);
  switch (below(r, 8)) {
    // No terminator; an empty text gets one byte so that some data is stored.
    case 0: v.bytes = wide_bytes(text, false); if (v.bytes.empty()) v.bytes = "X"; break;  // not terminated
    case 1: v.bytes = wide_bytes(text) + std::string(1, 'Q'); break;                         // odd byte count
    case 2: v.bytes.clear(); break;                                                          // no data
    case 3: v.bytes = std::string(below(r, 2) ? 1 : 3, 'A'); break;
    case 4: v.bytes = random_bytes(r, below(r, 2) ? below(r, 64) : 65536 + below(r, 9000)); break;
    // Two terminated strings and one more terminator, the layout of a multi-string.
    case 5: v.bytes = wide_bytes(text) + wide_bytes(L"second") + std::string(2, '\0'); break;  // as a multi-string
    // At least 32768 units before the text: 65536 bytes and more once encoded.
    case 6: v.bytes = wide_bytes(std::wstring(32768 + below(r, 4000), L'x') + text); break;   // 64 KB and more
    default: v.bytes = wide_bytes(text); break;
  }
  return v;
}

// One value in fifteen is absent; the number is drawn once and then stored in one of six forms.
raw_value mutated_language(rng& r) {
  raw_value v;
  v.present = below(r, 15) != 0;
  static const std::vector<DWORD> numbers = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                             20, 21, 255, 256, 0x101, 0x102, 0xFFFF, 0x10001, 0x7FFFFFFF,
                                             0x80000000, 0x80000002, 0xFFFFFFFF, 0xFFFFFFFE};
  const DWORD number = pick(r, numbers);
  switch (below(r, 6)) {
    case 0: v.type = REG_DWORD; v.bytes = dword_bytes(number); break;
    case 1: v.type = pick(r, value_types()); v.bytes = dword_bytes(number); break;  // four bytes, another type
    // Zero to three of the four bytes.
    case 2: v.type = REG_DWORD; v.bytes = dword_bytes(number).substr(0, below(r, 4)); break;
    // Four bytes followed by one to eight random ones.
    case 3: v.type = below(r, 2) ? REG_DWORD : REG_QWORD; v.bytes = dword_bytes(number) + random_bytes(r, 1 + below(r, 8)); break;
    // The number as decimal text, e.g. 256 as "256" with its terminator.
    case 4: v.type = below(r, 2) ? REG_SZ : REG_MULTI_SZ; v.bytes = wide_bytes(std::to_wstring(number)); break;
    default: v.type = pick(r, value_types()); v.bytes = random_bytes(r, below(r, 2) ? below(r, 16) : 65536 + below(r, 5000)); break;
  }
  return v;
}

// Each of the nine kinds is equally likely.
program_file random_program(rng& r) {
  static const std::vector<program_file> kinds = {
      program_file::current, program_file::older, program_file::newer, program_file::unversioned,
      program_file::damaged_version, program_file::garbage, program_file::empty, program_file::folder,
      program_file::missing};
  return pick(r, kinds);
}

// ---- the version resource of a damaged program -------------------------

bool damage_version_resource(const std::wstring& program, std::uint32_t seed) {
  // Seeded from program_seed alone, so a case always damages its program the same way.
  rng r(mix(seed));
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
  std::string block(size, '\0');
  // A program without version information cannot be damaged and makes the case fail to be placed.
  if (size == 0 || !::GetFileVersionInfoW(program.c_str(), 0, size, &block[0])) return false;
  // The resource as stored is as long as its first word says.
  const std::size_t stored = std::min<std::size_t>(block.size(), static_cast<unsigned char>(block[0]) |
                                                                      (static_cast<unsigned char>(block[1]) << 8));
  // The stored length is the first word, low byte first: a block starting 5C 03 keeps 0x035C = 860
  // bytes, or fewer if less was read.
  block.resize(stored);
  bool remove = false;
  switch (below(r, 8)) {
    // At least one byte flipped, as the bound drawn each pass is at least 1.
    case 0: for (std::size_t i = 0; i < 1 + below(r, 16); ++i) block[below(r, block.size())] ^= static_cast<char>(1 + below(r, 255)); break;
    case 1: block.resize(below(r, block.size())); break;
    // The first word becomes either 0xFFFF or a length of 0 to 7 bytes.
    case 2: { const WORD w = static_cast<WORD>(below(r, 2) ? 0xFFFF : below(r, 8)); std::memcpy(&block[0], &w, 2); break; }
    case 3: {  // the fixed data's signature or its lengths
      // One of the four bytes found by the search is xored, when the search finds them.
      const std::size_t at = block.find(std::string("\xBD\x04\xEF\xFE", 4));
      if (at != std::string::npos) block[at + below(r, 4)] ^= 0x55;
      const WORD w = 0; std::memcpy(&block[2], &w, 2);  // wValueLength 0: no fixed data announced
      break;
    }
    // Random bytes, possibly none, which then removes the resource.
    case 4: block = random_bytes(r, below(r, 2000)); break;
    case 5: std::fill(block.begin(), block.end(), '\0'); break;
    case 6: {  // every string's length word wrong
      // Bytes at offsets 0, 4, 8 and onward are each set to 0xFF with a chance of one in eight.
      for (std::size_t at = 0; at + 6 < block.size(); at += 4) if (below(r, 8) == 0) block[at] = static_cast<char>(0xFF);
      break;
    }
    default: remove = true; break;
  }
  // FALSE keeps the program's other resources; changes only take effect at EndUpdateResourceW.
  HANDLE update = ::BeginUpdateResourceW(program.c_str(), FALSE);
  if (!update) return false;
  // Stored under the neutral language; no data and zero size delete that entry instead.
  const BOOL done = ::UpdateResourceW(update, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1),
                                      MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), remove || block.empty() ? nullptr : &block[0],
                                      remove || block.empty() ? 0 : static_cast<DWORD>(block.size()));
  // The fixture's resource is stored under its own language: remove that one.
  ::UpdateResourceW(update, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                    nullptr, 0);
  // The case counts as placed when the update is committed and the neutral entry was written, or
  // nothing was to be written there.
  return ::EndUpdateResourceW(update, FALSE) && (done || remove || block.empty());
}

// An absent value is deleted; a value that was already missing also counts as success.
bool set_raw(HKEY key, const wchar_t* name, const raw_value& v) {
  if (!v.present) {
    const LSTATUS rc = ::RegDeleteValueW(key, name);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
  }
  // A non-zero byte follows the data in the buffer: the value is stored
  // exactly as long as it is, without a terminator added.
  std::string buffer = v.bytes + "QQ";
  return ::RegSetValueExW(key, name, 0, v.type, reinterpret_cast<const BYTE*>(buffer.data()),
                          static_cast<DWORD>(v.bytes.size())) == ERROR_SUCCESS;
}

}  // namespace

// All places follow from the Program Files folder the shell reports for this machine.
machine_places this_machine() {
  machine_places m;
  wchar_t path[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path);
  m.program_files = path;
  m.install_folder = m.program_files + L"\\Quorvane Systems\\Tavimora 2";
  m.program = m.install_folder + L"\\Tavimora.exe";
  m.uninstaller = m.install_folder + L"\\Uninstall.exe";
  m.log = m.install_folder + L"\\Uninstall.ulog";
  return m;
}

// The two logs come from the source tree; the programs are named by the version each carries and
// come from the build tree.
sources load_sources() {
  sources s;
  const machine_places m = this_machine();
  for (const wchar_t* name : {L"quick-install.ulog", L"update.ulog"}) {
    // The logs are decoded as UTF-16 with a two-byte mark, then encoded back the same way.
    std::string bytes = qvtest::read_file(qvtest::source_dir() + L"\\tests\\sweep\\fixtures\\" + name);
    // The logs were written where Program Files is "C:\Program Files".
    s.logs.push_back(encode(replace_all(decode(bytes), kLoggedProgramFiles, m.program_files + L"\\")));
  }
  const std::wstring fixtures = qvtest::binary_dir() + L"\\tests\\record\\fixtures\\program-";
  s.current_program = fixtures + L"2.31.20.1.exe";
  s.older_program = fixtures + L"2.31.20.0.exe";
  s.newer_program = fixtures + L"2.32.0.0.exe";
  s.unversioned_program = fixtures + L"unversioned.exe";
  return s;
}

// Ten mutator families followed by six more, sixteen in all; make_case depends on this order.
const std::vector<std::string>& families() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> f;
    for (const auto& m : log_mutators()) f.push_back(m.first);
    f.insert(f.end(), {"log: several at once", "product path value", "UninstallString", "QvLanguage",
                       "the program's version resource", "registry values and log together"});
    return f;
  }();
  return all;
}

start_case make_case(std::uint64_t seed, std::uint32_t id, const sources& from, const machine_places& m) {
  // The id is mixed before the xor, so seed 1 with id 0 and seed 0 with id 1 give different cases.
  rng r(mix(seed ^ mix(id)));
  start_case c;
  c.id = id;
  // With sixteen families, id 23 gives 23 % 16 = 7, "log: line ends", and id 26 gives 10, "log:
  // several at once".
  const std::size_t family = id % families().size();
  c.family = families()[family];
  // The unmutated earlier installation, as an installation leaves it.
  c.program = below(r, 2) ? program_file::current : program_file::older;
  c.log = from.logs[below(r, from.logs.size())];
  c.product_path = {true, REG_SZ, wide_bytes(m.program)};
  c.uninstall_string = {true, REG_SZ, wide_bytes(L"\"" + m.uninstaller + L"\"")};
  c.language = {true, REG_DWORD, dword_bytes(kEnglish)};

  const auto& mutators = log_mutators();
  // The families after the mutators: 10 several at once, 11 to 14 one value or the program each,
  // and anything beyond, 15, all together.
  const std::size_t several = mutators.size(), path_value = several + 1, command = several + 2,
                    language = several + 3, version = several + 4;
  if (family < mutators.size()) {
    mutators[family].second(c.log, r, m);
  } else if (family == several) {
    // At least two mutators, possibly the same one twice, applied in turn to the same log.
    for (std::size_t i = 0; i < 2 + below(r, 3); ++i) pick(r, mutators).second(c.log, r, m);
  } else if (family == path_value) {
    c.product_path = mutated_string(r, m.program, m);
  } else if (family == command) {
    c.uninstall_string = mutated_string(r, m.uninstaller, m);
  } else if (family == language) {
    c.language = mutated_language(r);
  } else if (family == version) {
    // Two in three get a damaged version resource; otherwise any program kind, damaged included.
    c.program = below(r, 3) ? program_file::damaged_version : random_program(r);
    c.program_seed = static_cast<std::uint32_t>(r());
  } else {
    if (below(r, 2)) c.product_path = mutated_string(r, m.program, m);
    if (below(r, 2)) c.uninstall_string = mutated_string(r, m.uninstaller, m);
    if (below(r, 2)) c.language = mutated_language(r);
    c.program = random_program(r);
    c.program_seed = static_cast<std::uint32_t>(r());
    pick(r, mutators).second(c.log, r, m);
    // Only this family can leave the log out, one case in eight.
    c.log_present = below(r, 8) != 0;
  }
  return c;
}

// Removes the installation folder, the product path value and the uninstall key, so every case
// starts from none of them.
void clear_machine(const machine_places& m) {
  qvtest::remove_tree(m.install_folder);
  ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kMakerKey, kProductPathName);
  ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
}

std::string apply_case(const start_case& c, const sources& from, const machine_places& m) {
  clear_machine(m);
  // After clear_machine the folder is gone, so creating it succeeds; a folder left over would give
  // another result and fail the case.
  if (::SHCreateDirectoryExW(nullptr, m.install_folder.c_str(), nullptr) != ERROR_SUCCESS) return "no installation folder";
  bool placed = true;
  switch (c.program) {
    case program_file::current: placed = ::CopyFileW(from.current_program.c_str(), m.program.c_str(), FALSE); break;
    case program_file::older: placed = ::CopyFileW(from.older_program.c_str(), m.program.c_str(), FALSE); break;
    case program_file::newer: placed = ::CopyFileW(from.newer_program.c_str(), m.program.c_str(), FALSE); break;
    case program_file::unversioned: placed = ::CopyFileW(from.unversioned_program.c_str(), m.program.c_str(), FALSE); break;
    case program_file::damaged_version:
      placed = ::CopyFileW(from.current_program.c_str(), m.program.c_str(), FALSE) &&
               damage_version_resource(m.program, c.program_seed);
      break;
    case program_file::garbage: {
      rng r(mix(c.program_seed));
      // Zero to 4095 random bytes, drawn from program_seed.
      qvtest::write_file(m.program, random_bytes(r, below(r, 4096)));
      break;
    }
    case program_file::empty: qvtest::write_file(m.program, ""); break;
    // A folder where the program file would be.
    case program_file::folder: placed = ::CreateDirectoryW(m.program.c_str(), nullptr); break;
    case program_file::missing: break;
  }
  if (!placed) return "the program file could not be placed";
  // The log is written as its raw bytes, with no further encoding.
  if (c.log_present) qvtest::write_file(m.log, c.log);

  HKEY maker = nullptr, uninstall = nullptr;
  // Opens or creates both keys with full access; a non-zero result from either fails the case.
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMakerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &maker, nullptr) ||
      ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &uninstall, nullptr)) {
    if (maker) ::RegCloseKey(maker);
    return "the product's keys could not be made";
  }
  // The values are set in this order and stop at the first that fails; DisplayName is always a
  // plain REG_SZ.
  const bool set = set_raw(maker, kProductPathName, c.product_path) &&
                   set_raw(uninstall, L"UninstallString", c.uninstall_string) &&
                   set_raw(uninstall, L"QvLanguage", c.language) &&
                   set_raw(uninstall, L"DisplayName", {true, REG_SZ, wide_bytes(L"Tavimora 2")});
  ::RegCloseKey(maker);
  ::RegCloseKey(uninstall);
  // An empty string means the case was fully placed; any other text says which step failed.
  return set ? std::string() : "a registry value could not be stored";
}

}  // namespace sweep
