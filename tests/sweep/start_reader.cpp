// One batch of the sweep, in a process of its own so that a crash ends only
// the batch: each case is put onto the machine, then everything setup.exe
// reads of an earlier installation is read by the same functions its start
// calls, in the start's order, and the run's readers of what the start
// found are applied to it (the earlier files asked for, the uninstall key
// captured, the earlier items merged into a new log, which must read back
// whole). One line per case goes to the results file before the next case
// begins:
//
//   start_reader.exe <seed> <first case> <count> <results file>
//
//   <id> TAB <outcome> TAB <fault, empty when the outcome is a defined one>
//
// QV_SWEEP_CRASH_AT / QV_SWEEP_HANG_AT name a case at which this program
// crashes or hangs on purpose: the sweep's check of its own counting.
#include "app/install_app.hpp"
#include "app/language.hpp"
#include "record/earlier_install.hpp"
#include "record/saved_key.hpp"
#include "support/process_locale.hpp"
#include "support/registry.hpp"
#include "tests/common/test_support.hpp"
#include "tests/record/record_test_support.hpp"
#include "tests/record/ulog_checker.hpp"
#include "tests/sweep/mutations.hpp"
#include "tests/sweep/outcome.hpp"
#include "wizard/page_logic.hpp"
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>

namespace {

// The language numbers with installer texts: French, English, German,
// Spanish, Portuguese, Turkish, Romanian, Italian; Polish is offered too.
bool has_texts(std::uint32_t n) { return n <= 4 || n == 7 || n == 9 || n == 11; }
const int kEnglish = 1;

// What the stored language allows the start to choose (the user's own
// language is English here): a REG_DWORD of four bytes naming a language
// with texts must win; another four-byte value may be taken for the number
// it holds; anything else leaves English.
std::string language_fault(const sweep::raw_value& stored, int chosen) {
  std::uint32_t number = 0;
  const bool four = stored.present && stored.bytes.size() == 4;
  if (four) std::memcpy(&number, stored.bytes.data(), 4);
  const bool usable = four && has_texts(number);
  if (usable && stored.type == REG_DWORD) {
    if (chosen != static_cast<int>(number)) return "the stored language " + std::to_string(number) + " was not chosen";
    return {};
  }
  if (chosen == kEnglish || (usable && chosen == static_cast<int>(number))) return {};
  return "language " + std::to_string(chosen) + " chosen";
}

std::string state_name(EarlierState state) {
  switch (state) {
    case EarlierState::None: return sweep::kFirstInstallation;
    case EarlierState::SameVersion: return sweep::kReinstallation;
    case EarlierState::OlderVersion: return sweep::kUpdate;
    case EarlierState::NewerVersion: return sweep::kNewerInstalled;
  }
  return "state " + std::to_string(static_cast<int>(state));
}

struct reading {
  std::string outcome;
  std::string fault;
};

reading read_start(const sweep::start_case& c, const std::wstring& new_log) {
  reading r;
  // The stored language (step 3 of the start).
  std::uint32_t stored = 0;
  const bool has_stored = ReadStoredLanguage(stored);
  const int language = ChooseInitialLanguage(::GetUserDefaultLangID(), has_stored, stored);
  r.fault = language_fault(c.language, language);
  if (!r.fault.empty()) return r;

  // The earlier installation: the product path value and the program's version.
  const std::wstring product = ReadProductPath(kProductId);
  const EarlierInstallation earlier = ClassifyEarlierInstallation(product);
  const std::string state = state_name(earlier.state);
  // The start page's texts for it.
  const start_texts texts = StartPageTexts(earlier.state, earlier.versionText);
  if (texts.information.empty()) r.fault = "no start page text";

  // The earlier log and folders.
  CInstallRecord record;
  record.productPlaces = EarlierProductPlaces(product, SampleFolderNames());
  std::wstring install, menu, log;
  try {
    ReadEarlierFolders(earlier.state, record, product,
                       [&] {
                         log = FindEarlierLog(product);
                         return log;
                       },
                       install, menu);
  } catch (const std::system_error&) {
    // The start shows the system's text of the registry error and ends.
    r.outcome = sweep::kRegistryErrorBox;
    return r;
  }
  FillDefaultFolders(install, menu);
  if (install.empty() || install.size() >= MAX_PATH || menu.empty() || menu.size() >= MAX_PATH)
    r.fault = "folders not usable: \"" + qvtest::narrow(install) + "\", \"" + qvtest::narrow(menu) + "\"";
  r.outcome = sweep::start_outcome(state, !log.empty(), !record.earlierItems.empty());

  // The run's readers: which files the earlier installation made, the
  // uninstall key as it stands, and the merge into the new log.
  for (const RecordItem* item = record.earlierItems.head(); item; item = item->next) record.IsEarlierFile(item->path);
  qv::reg_key key = qv::open_key(HKEY_LOCAL_MACHINE, ProductUninstallKey(kProductId));
  if (key) {
    SavedKey saved;
    if (CaptureKey(key, saved) != ERROR_SUCCESS) r.fault = "the uninstall key could not be captured";
  }
  rt::add_item(record.items, ItemKind::File, install + L"\\Tavimora.exe", true, 1);
  rt::add_item(record.items, ItemKind::UninstallKey, L"");
  rt::add_item(record.items, ItemKind::ClassesRootEntries, L"");
  if (!record.WriteLog(new_log, install, menu)) {
    r.fault = "the new log was not written";
    return r;
  }
  const rt::checked_log checked = rt::check_ulog(qvtest::read_file(new_log));
  if (!checked.problems.empty()) r.fault = "the new log breaks its format: " + checked.problems.front();
  bool whole = false;
  ReadUninstallLog(new_log.c_str(), [](HeaderField, const std::wstring&) {}, [](LogEntry&&) {}, &whole);
  if (!whole && r.fault.empty()) r.fault = "the new log does not read back whole";
  return r;
}

void append(HANDLE file, const std::string& line) {
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string one_line(std::string text) {
  for (char& ch : text)
    if (ch == '\t' || ch == '\r' || ch == '\n') ch = ' ';
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 64;
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  if (!init_process_locale()) return 65;
  const std::uint64_t seed = std::wcstoull(argv[1], nullptr, 10);
  const std::uint32_t first = static_cast<std::uint32_t>(std::wcstoul(argv[2], nullptr, 10));
  const std::uint32_t count = static_cast<std::uint32_t>(std::wcstoul(argv[3], nullptr, 10));
  HANDLE results = ::CreateFileW(argv[4], FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (results == INVALID_HANDLE_VALUE) return 66;
  SetProductId(kProductId);

  const sweep::machine_places places = sweep::this_machine();
  const sweep::sources from = sweep::load_sources();
  const std::wstring new_log = qvtest::scratch_folder(L"sweep-new-log-" + std::to_wstring(first)) + L"\\Uninstall.ulog";
  const char* crash_at = std::getenv("QV_SWEEP_CRASH_AT");
  const char* hang_at = std::getenv("QV_SWEEP_HANG_AT");
  for (std::uint32_t id = first; id < first + count; ++id) {
    if (crash_at && std::strtoul(crash_at, nullptr, 10) == id) *static_cast<volatile int*>(nullptr) = 0;
    if (hang_at && std::strtoul(hang_at, nullptr, 10) == id) ::Sleep(INFINITE);
    const sweep::start_case c = sweep::make_case(seed, id, from, places);
    reading r;
    const std::string placed = sweep::apply_case(c, from, places);
    if (!placed.empty()) {
      r.outcome = sweep::kNotPlaced;
      r.fault = placed;
    } else {
      try {
        r = read_start(c, new_log);
      } catch (const std::exception& e) {
        r.fault = std::string("exception: ") + e.what();
      } catch (...) {
        r.fault = "exception";
      }
    }
    append(results, std::to_string(id) + "\t" + one_line(r.outcome) + "\t" + one_line(r.fault) + "\n");
  }
  sweep::clear_machine(places);
  ::CloseHandle(results);
  return 0;
}
