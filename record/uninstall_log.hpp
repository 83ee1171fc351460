// The uninstall log (kUninstallLogName): its file name, its header lines, its
// entry lines, how it is read and written, and the limits of the reader.
// docs/uninstall-log.md states the format as the contract between this
// setup program and the product's uninstaller; everything that knows that
// format lives here, with plain values in and out, so that a program that
// has no installation record can read and write the log as well.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <locale>
#include <string>
#include <vector>

// The log's file name, beside the uninstaller in the installation folder.
constexpr wchar_t kUninstallLogName[] = L"Uninstall.ulog";

// An earlier log longer than this is not read at all.
constexpr std::size_t kMaxEarlierEntries = 100000;
constexpr std::uint64_t kMaxEarlierLogBytes = 16u << 20;

// The attributes a written log carries: read-only, archive, not indexed.
constexpr DWORD kLogFileAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The kinds an entry's code carries in its high byte (the record's ItemKind
// has the same values). The two registry kinds carry fixed texts instead of
// paths: the writer supplies them, the reader drops them.
constexpr std::int32_t kLogKindFile = 1;
constexpr std::int32_t kLogKindFirstShortcut = 2;
constexpr std::int32_t kLogKindLastShortcut = 4;
constexpr std::int32_t kLogKindUninstallKey = 5;
constexpr std::int32_t kLogKindClassesRoot = 6;
constexpr std::int32_t kLastLogKind = kLogKindClassesRoot;
// The fixed texts of the two registry kinds. `keyBelowMachine` is the
// product's key below HKEY_LOCAL_MACHINE.
std::wstring UninstallKeyLogText(const std::wstring& keyBelowMachine);
extern const wchar_t kClassesRootLogText[];

// One entry line.
struct LogEntry {
  std::int32_t kind = 0;        // 0 to kLastLogKind
  std::int32_t entryKind = -1;  // the payload entry kind of a file (0 to 4), else -1
  bool committed = false;
  std::wstring path;
};

// The payload entry kinds a file entry carries: those of the files an
// installation records, 0 to this (the temporary kind is never recorded).
constexpr std::int32_t kLastRecordedEntryKind = 4;
// True for an entry as the writer makes it: its code a file's with one of
// the recorded payload entry kinds or another kind's with none (-1), and a
// shortcut stated as made naming its file.
bool IsWrittenEntry(const LogEntry& entry);

// An entry line without its line end: index (at least four digits, never
// grouped), code (four lower-case hexadecimal digits: kind * 256 + the low
// byte of entryKind), state, the separator and the path.
std::wstring FormatLogEntry(std::size_t index, const LogEntry& entry);
// Parses an entry line (without its line end, trailing white space
// removed) with `locale`. False for a line that ends the reading. The path
// of the two registry kinds is left empty.
bool ParseLogEntry(const std::wstring& line, LogEntry& entry, const std::locale& locale);

// The header's lines, in their order. Each has its label; the reader finds
// a line by the label that its place in the header calls for.
enum class HeaderField {
  Version,         // the file's title and the log version
  Warning,         // the warning not to touch the file
  Product,         // the product and version text
  InstallFolder,   // the installation folder
  ShortcutFolder,  // the Start-menu folder
  Rule,            // a row of dashes as long as the Start-menu folder line
};
constexpr std::size_t kHeaderLines = 6;

// What the writer states in the header.
struct LogHeader {
  std::wstring productLabel;        // the product and its display version
  std::wstring earlierVersionText;  // the earlier installation's text; empty when none
  std::wstring installFolder;
  std::wstring shortcutFolder;
};
// The six header lines without their line ends, each with its comment mark.
std::vector<std::wstring> FormatLogHeader(const LogHeader& header);
// The text of the product line after its comment mark: the label and the
// product label, and for an update a note naming the earlier text.
std::wstring LogHeaderInstallLine(const LogHeader& header);

// What one header line yields when it is read.
struct HeaderLineRead {
  enum class Outcome { Field, Ignored, Stop };
  Outcome outcome = Outcome::Ignored;
  HeaderField field = HeaderField::Version;  // for Field
  std::wstring value;                        // for Field: the text after the label, trimmed
};
// Reads the comment line counted `number` from 0 among the file's lines;
// `comment` is its text after the slashes and the white space after them.
// The version line, the product line and the two folder lines must carry
// their labels (else the reading stops; the version must be 1); the product
// text ends before the first two dashes, where an update note begins.
// Other comment lines are ignored.
HeaderLineRead ReadHeaderLine(std::size_t number, const std::wstring& comment, const std::locale& locale);

// Splits an open log file into lines as the reader sees them: UTF-16LE when
// the file starts with FF FE (a line ends after U+000A), else ANSI text of
// the thread's code page (a line ends after the byte 0x0A). Each line is
// gathered in a buffer of kLineBufferBytes that also holds, for the first
// line of a UTF-16 file, the byte-order mark, and always a terminating
// zero code unit. A longer line is never cut: it ends the reading, as do a
// read error, a zero code unit inside a line and text that cannot be
// converted.
class LogLineReader {
public:
  static constexpr std::size_t kLineBufferBytes = 1024;
  enum class Result { Line, End, Stop };

  explicit LogLineReader(HANDLE file) : file_(file) {}
  LogLineReader(const LogLineReader&) = delete;
  LogLineReader& operator=(const LogLineReader&) = delete;

  // The next line with its line end, converted to UTF-16.
  Result Next(std::wstring& line);

private:
  // The next byte of the file; false at its end or on a read error.
  bool NextByte(unsigned char& byte);

  HANDLE file_;
  unsigned char chunk_[4096];
  std::size_t chunkPos_ = 0;
  std::size_t chunkLen_ = 0;
  bool atEnd_ = false;
  bool readError_ = false;
  bool firstLine_ = true;
  bool utf16_ = false;
  unsigned char line_[kLineBufferBytes];
};

// True when `line` (without its line end, not the first line) fits the
// reader's buffer together with its line end: anything longer ends the
// reading of the log that holds it.
bool LogLineFits(const std::wstring& line);

enum class LogReadOutcome {
  Read,       // read to its end or to a line that stops the reading
  NotOpened,  // no path, or the file cannot be opened
  TooLarge,   // over kMaxEarlierLogBytes or kMaxEarlierEntries: nothing of it counts
};
// Reads the log at `path` with the process-wide locale: every header field
// goes to `onHeader` and every entry to `onEntry`, in file order, until the
// end of the file or a line that stops the reading; what was handed over
// before a stop stands. Never throws: an exception (of a handler too) ends
// the reading like a stop. On TooLarge the caller forgets what it was given.
//
// `complete`, when given, tells whether the log was read whole: its six
// header lines, every line ended by its line end as the writer ends them,
// and the end of the file reached without a stop. A program that removes
// what the log names acts only on a complete log: a log cut short or with
// a line it cannot read lists less than was installed.
LogReadOutcome ReadUninstallLog(const wchar_t* path,
                                const std::function<void(HeaderField, const std::wstring&)>& onHeader,
                                const std::function<void(LogEntry&&)>& onEntry, bool* complete = nullptr) noexcept;

// Writes the log at `logPath`: the header, then the entries that `nextEntry`
// hands out one by one (false: none left), as UTF-16LE with the byte-order
// mark and CR LF after every line. The log is written to a temporary file
// beside it, flushed, given kLogFileAttributes and moved over an earlier log
// in one step: true when all of that succeeded; otherwise the earlier log is
// left as it was and the temporary file is removed.
bool WriteUninstallLog(const std::wstring& logPath, const LogHeader& header,
                       const std::function<bool(LogEntry&)>& nextEntry) noexcept;
