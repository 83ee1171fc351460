#include "record/uninstall_log.hpp"
#include "support/handle.hpp"
#include "support/security.hpp"
#include <boost/algorithm/string/trim.hpp>
#include <climits>
#include <sstream>

namespace {

// Every header line begins with this; the reader takes any number of
// slashes and the white space after them.
constexpr wchar_t kCommentStart[] = L"// ";
constexpr wchar_t kCommentMark[] = L"//";
constexpr wchar_t kLineEnd[] = L"\r\n";
constexpr unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
// Separates the state from the path in an entry line; the reader takes it
// as a word of its own.
constexpr wchar_t kPathSeparator[] = L" -- ";
constexpr wchar_t kPathSeparatorWord[] = L"--";
constexpr wchar_t kFieldSeparator = L':';
constexpr unsigned kNoEntryKind = 0xFF;
constexpr int kLogVersion = 1;
// The product line's update note; the reader cuts the product text at its dashes.
constexpr wchar_t kUpdateNoteStart[] = L" -- Update (";
constexpr wchar_t kUpdateNoteEnd[] = L")";
constexpr wchar_t kUpdateNoteMark[] = L"--";
constexpr wchar_t kRuleChar = L'-';
// The new log's temporary file beside the earlier one.
constexpr wchar_t kTemporaryPrefix[] = L"qvl";

// The header's layout: each line's field and the label it begins with.
struct HeaderLabel {
  HeaderField field;
  const wchar_t* label;
};
constexpr HeaderLabel kHeaderLayout[kHeaderLines] = {
    {HeaderField::Version, L"Uninstall Log File v"},
    {HeaderField::Warning, L"############ WARNING: Do not delete or modify this file. ############"},
    {HeaderField::Product, L"Install"},
    {HeaderField::InstallFolder, L"Install Path : "},
    {HeaderField::ShortcutFolder, L"Shortcut Path : "},
    {HeaderField::Rule, L""},
};

const wchar_t* label_of(HeaderField field) {
  for (const HeaderLabel& line : kHeaderLayout)
    if (line.field == field) return line.label;
  return L"";
}

// A decimal number at the start of `text` after white space; 0 without one.
int leading_number(const std::wstring& text, const std::locale& locale) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(text[i], locale)) ++i;
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    if (value > INT_MAX) return INT_MAX;  // no version this reader knows
  }
  return static_cast<int>(value);
}

bool remove_first(std::wstring& text, const std::wstring& what) {
  std::wstring::size_type at = text.find(what);
  if (at == std::wstring::npos) return false;
  text.erase(at, what.size());
  return true;
}

// The first occurrence of `label` taken out of `text`. The folder labels end
// with a blank, which the trimming of the line has taken away when the
// folder was empty; such a label is found all the same, with nothing after it.
bool remove_label(std::wstring& text, const std::wstring& label) {
  if (remove_first(text, label)) return true;
  if (label.empty() || label.back() != L' ') return false;
  const std::wstring bare = label.substr(0, label.size() - 1);
  if (text.size() >= bare.size() && text.compare(text.size() - bare.size(), bare.size(), bare) == 0) {
    text.erase(text.size() - bare.size());
    return true;
  }
  return false;
}

bool write_units(HANDLE file, const void* data, std::size_t bytes) noexcept {
  DWORD written = 0;
  return ::WriteFile(file, data, static_cast<DWORD>(bytes), &written, nullptr) && written == bytes;
}

bool write_line(HANDLE file, const std::wstring& text) noexcept {
  try {
    const std::wstring line = text + kLineEnd;
    return write_units(file, line.data(), line.size() * sizeof(wchar_t));
  } catch (...) {
    return false;
  }
}

// A fresh file beside `target` for the new log: same folder, so that it can
// replace the earlier one in one rename. Empty on failure.
std::wstring temporary_beside(const std::wstring& target) {
  std::wstring folder = target;
  std::wstring::size_type slash = folder.find_last_of(L"\\/");
  folder = slash == std::wstring::npos ? std::wstring(L".") : folder.substr(0, slash);
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  if (folder.size() > MAX_PATH - 14) return {};
  wchar_t name[MAX_PATH] = {};
  if (!::GetTempFileNameW(folder.c_str(), kTemporaryPrefix, 0, name)) return {};
  return name;
}

}  // namespace

// ---- registry texts -----------------------------------------------------------

std::wstring UninstallKeyLogText(const std::wstring& keyBelowMachine) {
  return L"HKEY_LOCAL_MACHINE\\" + keyBelowMachine;
}

const wchar_t kClassesRootLogText[] = L"HKEY_CLASSES_ROOT\\...";

// ---- entries ------------------------------------------------------------------

std::wstring FormatLogEntry(std::size_t index, const LogEntry& entry) {
  std::wostringstream out;
  // Indices are never grouped, whatever the process locale says: every
  // reader of the log parses them as plain digits.
  out.imbue(std::locale(std::locale(), new std::numpunct<wchar_t>()));
  out.fill(L'0');
  unsigned code = (static_cast<unsigned>(entry.kind) << 8) + (static_cast<unsigned>(entry.entryKind) & 0xFFu);
  out << std::dec;
  out.width(4);
  out << index << kFieldSeparator << std::hex << std::nouppercase;
  out.width(4);
  out << code << kFieldSeparator << std::dec;
  out.width(1);
  out << (entry.committed ? 1 : 0) << kPathSeparator << entry.path;
  return out.str();
}

bool IsWrittenEntry(const LogEntry& entry) {
  if (entry.kind == kLogKindFile) return entry.entryKind >= 0 && entry.entryKind <= kLastRecordedEntryKind;
  const bool shortcut = entry.kind >= kLogKindFirstShortcut && entry.kind <= kLogKindLastShortcut;
  return entry.entryKind == -1 && !(shortcut && entry.committed && entry.path.empty());
}

bool ParseLogEntry(const std::wstring& line, LogEntry& entry, const std::locale& locale) {
  std::wistringstream in(line);
  in.imbue(locale);
  long long index = 0;
  if (!(in >> index) || index < 0) return false;
  wchar_t c = 0;
  if (!(in >> c) || c != kFieldSeparator) return false;
  long long code = 0;
  if (!(in >> std::hex >> code)) return false;
  in >> std::dec;
  if (code < 0 || (code >> 8) > kLastLogKind) return false;
  if (!(in >> c) || c != kFieldSeparator) return false;
  if (!(in >> c) || (c != L'0' && c != L'1')) return false;
  const bool committed = c == L'1';
  std::wstring word;
  if (!(in >> word) || word != kPathSeparatorWord) return false;
  std::wstring path;
  if (!in.eof()) {
    std::streamoff at = in.tellg();
    if (at < 0 || static_cast<std::size_t>(at) > line.size()) return false;
    path = line.substr(static_cast<std::size_t>(at));
    boost::algorithm::trim_left(path, locale);
  }

  entry.kind = static_cast<std::int32_t>(code >> 8);
  const unsigned low = static_cast<unsigned>(code & 0xFF);
  entry.entryKind = low == kNoEntryKind ? -1 : static_cast<std::int32_t>(low);
  entry.committed = committed;
  // The registry items' texts are fixed; the writer supplies them.
  if (entry.kind == kLogKindUninstallKey || entry.kind == kLogKindClassesRoot)
    entry.path.clear();
  else
    entry.path = std::move(path);
  return true;
}

// ---- header -------------------------------------------------------------------

std::wstring LogHeaderInstallLine(const LogHeader& header) {
  std::wstring line = label_of(HeaderField::Product) + (L" " + header.productLabel);
  if (!header.earlierVersionText.empty()) line += kUpdateNoteStart + header.earlierVersionText + kUpdateNoteEnd;
  return line;
}

std::vector<std::wstring> FormatLogHeader(const LogHeader& header) {
  std::vector<std::wstring> lines;
  std::wstring shortcut_line;
  for (const HeaderLabel& line : kHeaderLayout) {
    std::wstring text = line.label;
    switch (line.field) {
      case HeaderField::Version:
        text += std::to_wstring(kLogVersion);
        break;
      case HeaderField::Warning:
        break;
      case HeaderField::Product:
        text = LogHeaderInstallLine(header);
        break;
      case HeaderField::InstallFolder:
        text += header.installFolder;
        break;
      case HeaderField::ShortcutFolder:
        text += header.shortcutFolder;
        shortcut_line = text;
        break;
      case HeaderField::Rule:
        text = std::wstring(shortcut_line.size(), kRuleChar);
        break;
    }
    lines.push_back(kCommentStart + text);
  }
  return lines;
}

HeaderLineRead ReadHeaderLine(std::size_t number, const std::wstring& comment, const std::locale& locale) {
  HeaderLineRead read;
  if (number >= kHeaderLines) return read;
  const HeaderLabel& line = kHeaderLayout[number];
  // The warning and the rule say nothing the reader needs.
  if (line.field == HeaderField::Warning || line.field == HeaderField::Rule) return read;

  std::wstring text = comment;
  if (!remove_label(text, line.label)) {
    read.outcome = HeaderLineRead::Outcome::Stop;
    return read;
  }
  if (line.field == HeaderField::Version) {
    if (leading_number(text, locale) != kLogVersion) {
      read.outcome = HeaderLineRead::Outcome::Stop;
      return read;
    }
    text.clear();
  } else if (line.field == HeaderField::Product) {
    std::wstring::size_type note = text.find(kUpdateNoteMark);
    if (note != std::wstring::npos) text.erase(note);
  }
  boost::algorithm::trim(text, locale);
  read.outcome = HeaderLineRead::Outcome::Field;
  read.field = line.field;
  read.value = std::move(text);
  return read;
}

// ---- lines --------------------------------------------------------------------

bool LogLineFits(const std::wstring& line) {
  // The buffer holds the line, its line end and a terminating zero unit.
  const std::size_t end = sizeof kLineEnd / sizeof kLineEnd[0] - 1;
  return (line.size() + end + 1) * sizeof(wchar_t) <= LogLineReader::kLineBufferBytes;
}

bool LogLineReader::NextByte(unsigned char& byte) {
  if (chunkPos_ == chunkLen_) {
    if (atEnd_ || readError_) return false;
    DWORD got = 0;
    if (!::ReadFile(file_, chunk_, sizeof chunk_, &got, nullptr)) {
      readError_ = true;
      return false;
    }
    if (got == 0) {
      atEnd_ = true;
      return false;
    }
    chunkPos_ = 0;
    chunkLen_ = got;
  }
  byte = chunk_[chunkPos_++];
  return true;
}

LogLineReader::Result LogLineReader::Next(std::wstring& line) {
  line.clear();
  std::size_t used = 0;  // bytes of line_ taken by this line
  bool complete = false;
  if (firstLine_) {
    firstLine_ = false;
    // Only a first byte of FF can start a byte-order mark.
    unsigned char b0 = 0, b1 = 0;
    if (NextByte(b0)) {
      if (b0 == kByteOrderMark[0] && NextByte(b1)) {
        if (b1 == kByteOrderMark[1]) {
          utf16_ = true;
          used = sizeof kByteOrderMark;  // the byte-order mark shares the first line's buffer
        } else {
          line_[used++] = b0;
          line_[used++] = b1;
          complete = b1 == 0x0A;
        }
      } else {
        line_[used++] = b0;
        complete = b0 == 0x0A;
      }
    }
  }

  const std::size_t unit = utf16_ ? 2 : 1;
  const std::size_t capacity = kLineBufferBytes - unit;  // room for the terminating zero unit
  const std::size_t start = utf16_ && used == sizeof kByteOrderMark ? sizeof kByteOrderMark : 0;
  while (!complete) {
    unsigned char lo = 0, hi = 0;
    if (!NextByte(lo)) break;
    if (utf16_ && !NextByte(hi)) break;  // half a code unit at the end is no character
    if (used + unit > capacity) return Result::Stop;  // never written: the line is longer than the buffer
    line_[used++] = lo;
    if (utf16_) line_[used++] = hi;
    complete = lo == 0x0A && hi == 0;
  }
  if (readError_) return Result::Stop;
  if (used == start) return Result::End;

  const unsigned char* data = line_ + start;
  const std::size_t bytes = used - start;
  if (utf16_) {
    line.resize(bytes / 2);
    for (std::size_t i = 0; i < line.size(); ++i)
      line[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
  } else {
    int n = ::MultiByteToWideChar(CP_THREAD_ACP, MB_PRECOMPOSED, reinterpret_cast<const char*>(data),
                                  static_cast<int>(bytes), nullptr, 0);
    if (n <= 0) return Result::Stop;
    line.resize(static_cast<std::size_t>(n));
    if (::MultiByteToWideChar(CP_THREAD_ACP, MB_PRECOMPOSED, reinterpret_cast<const char*>(data),
                              static_cast<int>(bytes), &line[0], n) != n)
      return Result::Stop;
  }
  // A zero code unit ends a line held in a terminated buffer; a path cut
  // there would name something else, so such a line ends the reading.
  if (line.find(L'\0') != std::wstring::npos) return Result::Stop;
  return Result::Line;
}

// ---- reading ------------------------------------------------------------------

LogReadOutcome ReadUninstallLog(const wchar_t* path,
                                const std::function<void(HeaderField, const std::wstring&)>& onHeader,
                                const std::function<void(LogEntry&&)>& onEntry, bool* complete) noexcept {
  if (complete) *complete = false;
  if (!path) return LogReadOutcome::NotOpened;
  qv::unique_file file(
      ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LogReadOutcome::NotOpened;
  // A log this large was never written by an installation of this product.
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file.get(), &size) || static_cast<std::uint64_t>(size.QuadPart) > kMaxEarlierLogBytes)
    return LogReadOutcome::TooLarge;
  try {
    const std::locale locale;
    LogLineReader reader(file.get());
    std::wstring line;
    std::size_t n = 0;
    std::size_t entries = 0;
    bool version_known = false;
    bool stopped = false;
    bool every_line_ended = true;
    bool header_whole = true;  // the first lines are the header's comment lines
    LogLineReader::Result result;
    while ((result = reader.Next(line)) == LogLineReader::Result::Line) {
      if (line.empty()) continue;
      if (line.back() != kLineEnd[1]) every_line_ended = false;
      const std::size_t number = n++;
      boost::algorithm::trim_right(line, locale);

      if (line.compare(0, 2, kCommentMark) == 0) {
        const std::wstring::size_type text_at = line.find_first_not_of(kCommentMark[0]);
        std::wstring text = line.substr(text_at == std::wstring::npos ? line.size() : text_at);
        boost::algorithm::trim_left(text, locale);
        const HeaderLineRead read = ReadHeaderLine(number, text, locale);
        if (read.outcome == HeaderLineRead::Outcome::Stop) {
          stopped = true;
          break;
        }
        if (read.outcome == HeaderLineRead::Outcome::Field) {
          if (read.field == HeaderField::Version)
            version_known = true;
          else
            onHeader(read.field, read.value);
        }
        continue;
      }

      if (number < kHeaderLines) header_whole = false;
      LogEntry entry;
      if (!version_known || !ParseLogEntry(line, entry, locale)) {
        stopped = true;
        break;
      }
      // Nothing of such a log is believed, not even its header.
      if (++entries > kMaxEarlierEntries) return LogReadOutcome::TooLarge;
      onEntry(std::move(entry));
    }
    if (complete)
      *complete = !stopped && result == LogLineReader::Result::End && every_line_ended && header_whole &&
                  n >= kHeaderLines;
  } catch (...) {
    // What was read before stays.
  }
  return LogReadOutcome::Read;
}

// ---- writing ------------------------------------------------------------------

bool WriteUninstallLog(const std::wstring& logPath, const LogHeader& header,
                       const std::function<bool(LogEntry&)>& nextEntry) noexcept {
  bool ok = false;
  std::wstring temporary;
  try {
    temporary = temporary_beside(logPath);
  } catch (...) {
  }
  qv::unique_file file;
  if (!temporary.empty())
    file.reset(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
  if (file) {
    ok = write_units(file.get(), kByteOrderMark, sizeof kByteOrderMark);
    try {
      for (const std::wstring& line : FormatLogHeader(header)) ok = ok && write_line(file.get(), line);
      std::size_t index = 0;
      LogEntry entry;
      // After a failed write the file is thrown away; writing on only costs time.
      for (; nextEntry(entry); ++index) ok = ok && write_line(file.get(), FormatLogEntry(index, entry));
    } catch (...) {
      ok = false;
    }
    ok = ::FlushFileBuffers(file.get()) && ok;
    file.reset();
  }
  if (ok) {
    ::SetFileAttributesW(temporary.c_str(), kLogFileAttributes);
    // The earlier log is read-only as an earlier run left it; a rename over
    // a read-only file is refused.
    const DWORD earlier = ::GetFileAttributesW(logPath.c_str());
    // A link standing there is replaced, never followed: its target's
    // attributes are left alone.
    const bool plain = earlier != INVALID_FILE_ATTRIBUTES && !(earlier & FILE_ATTRIBUTE_REPARSE_POINT);
    if (plain && (earlier & FILE_ATTRIBUTE_READONLY))
      ::SetFileAttributesW(logPath.c_str(), earlier & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    ok = ::MoveFileExW(temporary.c_str(), logPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok && plain) ::SetFileAttributesW(logPath.c_str(), earlier);
  }
  if (!ok && !temporary.empty()) qv::delete_object(temporary, qv::object_kind::file);
  return ok;
}
