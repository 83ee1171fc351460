// A sweep of mutated earlier installations: the uninstall log, the product
// path value, "UninstallString", "QvLanguage" and the installed program's
// version resource, each mutated deterministically from a fixed seed. Every
// start must end in a defined outcome: the wizard on its start page with one
// of the earlier states, a box with the system's text of a registry error,
// never a crash or a hang.
//
// Thousands of cases run through the reading functions of the start in
// batches, each batch a process of its own (start_reader.exe), so that a
// crash is counted and the sweep goes on after it; a share of them through
// the real setup.exe. Counts, from the environment:
//   QV_SWEEP_CASES   cases read in-process (default below)
//   QV_SWEEP_STARTS  cases started with the real setup.exe
//   QV_SWEEP_SEED    the seed
#include "tests/common/box_driver.hpp"
#include "tests/common/test_support.hpp"
#include "tests/e2e/setup_run.hpp"
#include "tests/sweep/mutations.hpp"
#include "tests/sweep/outcome.hpp"
#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <windows.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

const std::uint32_t kDefaultCases = 3000;
const std::uint32_t kDefaultStarts = 80;
const std::uint64_t kDefaultSeed = 20261213;
const std::uint32_t kBatch = 300;
// A batch or a start that shows no progress for this long hangs.
const DWORD kHangMs = 60000;

std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// What setup.exe reads of an earlier installation, printed at the head.
const char kReadList[] =
    "What setup.exe reads of an earlier installation:\n"
    "  at start:\n"
    "    HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimora 2 \"QvLanguage\" (the stored language)\n"
    "    HKLM\\Software\\Quorvane Systems \"Tavimora 2 Path\" (the product path value) and whether it exists\n"
    "    the version resource of the file it names (fixed file version, version strings, translations)\n"
    "    HKLM\\...\\Uninstall\\Tavimora 2 \"UninstallString\" (where the earlier log lies)\n"
    "    Uninstall.ulog beside that uninstaller, else beside the program: header and entries\n"
    "    the folders and shortcuts the log's entries name (whether they exist, links on the way)\n"
    "  during the run:\n"
    "    the earlier log's entries again (files the earlier installation made, its shortcuts, the merge)\n"
    "    the whole uninstall key HKLM\\...\\Uninstall\\Tavimora 2, every value and subkey (kept for a rollback)\n"
    "    the files and shortcuts at the places the run writes to\n";

std::string family_of(std::uint32_t id) { return sweep::families()[id % sweep::families().size()]; }

struct tally {
  std::uint32_t tried = 0, crashes = 0, hangs = 0;
  std::map<std::string, std::uint32_t> outcomes;
  std::vector<std::string> faults;  // undefined outcomes, crashes and hangs, with their case
  double seconds = 0;

  void fault(std::uint32_t id, const std::string& what) {
    faults.push_back("case " + std::to_string(id) + " (" + family_of(id) + "): " + what);
  }
  std::string report(const char* title) const {
    std::ostringstream out;
    out << title << "\n  mutations tried: " << tried << "\n  outcomes:\n";
    for (const auto& o : outcomes) out << "    " << o.first << ": " << o.second << "\n";
    out << "  crashes: " << crashes << "\n  hangs: " << hangs << "\n  undefined outcomes: "
        << faults.size() - crashes - hangs << "\n";
    char time[64];
    std::snprintf(time, sizeof time, "  time: %.1f s (%.1f ms per case)\n", seconds, tried ? 1000 * seconds / tried : 0);
    out << time;
    for (std::size_t i = 0; i < faults.size() && i < 40; ++i) out << "  " << faults[i] << "\n";
    return out.str();
  }
};

std::wstring reader_path() { return qvtest::binary_dir() + L"\\tests\\sweep\\sweep_start_reader.exe"; }

bool crash_code(DWORD code) { return code >= 0x80000000u; }

// ---- in-process batches --------------------------------------------------

// The lines of a batch's results file: id, outcome, fault.
struct result_line {
  std::uint32_t id;
  std::string outcome, fault;
};
std::vector<result_line> parse_results(const std::string& text) {
  std::vector<result_line> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    out.push_back({static_cast<std::uint32_t>(std::stoul(line.substr(0, a))), line.substr(a + 1, b - a - 1),
                   line.substr(b + 1)});
  }
  return out;
}

std::uint64_t file_size(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// Runs cases [first, end) in batches; a batch that crashes or hangs (shows
// no progress for `hang_ms`) goes on after the case it stopped at.
void sweep_in_process(std::uint64_t seed, std::uint32_t first, std::uint32_t end, tally& t, DWORD hang_ms = kHangMs) {
  const std::wstring folder = qvtest::scratch_folder(L"sweep-results");
  std::uint32_t next = first;
  int launch = 0;
  while (next < end) {
    const std::uint32_t count = std::min(kBatch, end - next);
    const std::wstring results = folder + L"\\batch-" + std::to_wstring(launch++) + L".txt";
    qvtest::child_process child(qvtest::quote(reader_path()) + L" " + std::to_wstring(seed) + L" " +
                                std::to_wstring(next) + L" " + std::to_wstring(count) + L" " + qvtest::quote(results));
    ASSERT_TRUE(child.started());
    std::uint64_t seen = 0;
    DWORD quiet_since = ::GetTickCount();
    bool hung = false;
    while (::WaitForSingleObject(child.handle(), 500) == WAIT_TIMEOUT) {
      const std::uint64_t size = file_size(results);
      if (size != seen) {
        seen = size;
        quiet_since = ::GetTickCount();
      } else if (::GetTickCount() - quiet_since > hang_ms) {
        ::TerminateProcess(child.handle(), 1);
        ::WaitForSingleObject(child.handle(), 10000);
        hung = true;
        break;
      }
    }
    DWORD code = 0;
    ::GetExitCodeProcess(child.handle(), &code);
    std::uint32_t last = next;  // one past the last case with a result
    for (const result_line& r : parse_results(qvtest::read_file(results))) {
      ++t.tried;
      ++t.outcomes[r.outcome.empty() ? "(no outcome)" : r.outcome];
      if (!r.fault.empty()) t.fault(r.id, r.fault);
      last = r.id + 1;
    }
    if (last >= next + count) {
      if (code != 0) t.fault(last - 1, "the batch ended with exit code " + std::to_string(code));
      next = next + count;
      continue;
    }
    // The case after the last result ended the batch.
    ++t.tried;
    if (hung) {
      ++t.hangs;
      t.fault(last, "hang");
    } else {
      ++t.crashes;
      char text[64];
      std::snprintf(text, sizeof text, "crash, exit code 0x%08lX", static_cast<unsigned long>(code));
      t.fault(last, text);
    }
    next = last + 1;
  }
  qvtest::remove_tree(folder);
}

// ---- real starts ---------------------------------------------------------

// setup.exe's own catalogue, for the start page's texts in every language.
class catalogue {
public:
  catalogue() { module_ = ::LoadLibraryExW(qvtest::setup_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE); }
  ~catalogue() {
    if (module_) ::FreeLibrary(module_);
  }
  std::wstring text(unsigned id) const {
    const wchar_t* t = nullptr;
    const int n = module_ ? ::LoadStringW(module_, id, reinterpret_cast<wchar_t*>(&t), 0) : 0;
    return n > 0 && t ? std::wstring(t, n) : std::wstring();
  }
  // The catalogue blocks whose title (message 1000) is the window title's.
  std::vector<unsigned> blocks_of_title(const std::wstring& title) const {
    std::vector<unsigned> blocks;
    for (unsigned block = 1000; block <= 20000; block += 1000) {
      const std::wstring t = text(block);
      if (!t.empty() && t != L"#" && title == t + L" \u2013 Tavimora 2.31t") blocks.push_back(block);
    }
    return blocks;
  }

private:
  HMODULE module_ = nullptr;
};

std::wstring format(const std::wstring& text, const std::wstring& a1, const std::wstring& a2 = L"") {
  std::wstring out = text;
  for (const auto& [mark, by] : {std::make_pair(std::wstring(L"%1"), a1), std::make_pair(std::wstring(L"%2"), a2)})
    for (std::size_t at = out.find(mark); at != std::wstring::npos; at = out.find(mark, at + by.size()))
      out.replace(at, mark.size(), by);
  return out;
}

bool matches_around(const std::wstring& text, const std::wstring& pattern_with_x) {
  // `pattern_with_x` holds "\x1" where any version text may stand (empty
  // too: a damaged version resource may hold fixed data and no strings).
  const std::size_t x = pattern_with_x.find(L'\x1');
  const std::wstring before = pattern_with_x.substr(0, x), after = pattern_with_x.substr(x + 1);
  return text.size() >= before.size() + after.size() && text.compare(0, before.size(), before) == 0 &&
         text.compare(text.size() - after.size(), after.size(), after) == 0;
}

// The state the start page's information shows, in the catalogue's words
// of the title's language; empty when it is none of them.
std::string start_page_state(const catalogue& cat, unsigned block, const std::wstring& info) {
  const std::wstring label = L"Tavimora 2.31t", any = L"\x1";
  auto m = [&](unsigned n) { return cat.text(block + n - 1000); };
  if (info == format(m(1100), label)) return sweep::kFirstInstallation;
  if (info == format(m(1102), label) + L"\r\n" + m(1104)) return sweep::kReinstallation;
  if (matches_around(info, format(m(1101), any, label))) return sweep::kUpdate;
  if (matches_around(info, format(m(1100), label) + L"\r\n" + format(m(1103), any))) return sweep::kNewerInstalled;
  return {};
}

// Wine's crash reporter, should anything have started it.
bool crash_reporter_running() {
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = ::Process32FirstW(snap, &entry); more && !found; more = ::Process32NextW(snap, &entry))
    found = _wcsicmp(entry.szExeFile, L"winedbg.exe") == 0;
  ::CloseHandle(snap);
  return found;
}

struct start_result {
  std::string outcome;
  std::string fault;
  bool crash = false, hang = false;
};

start_result start_setup(const catalogue& cat) {
  start_result r;
  qvtest::child_process setup(qvtest::quote(qvtest::setup_path()));
  if (!setup.started()) {
    r.fault = "setup.exe did not start";
    return r;
  }
  const DWORD pid = setup.id();
  HANDLE process = setup.handle();
  HWND seen = nullptr;
  const DWORD start = ::GetTickCount();
  while (!seen && ::GetTickCount() - start < kHangMs) {
    if (::WaitForSingleObject(process, 50) == WAIT_OBJECT_0) break;
    for (HWND h : qvtest::dialog_boxes(pid)) seen = seen ? seen : h;
  }
  if (seen) {
    if (::GetDlgItem(seen, 1005)) {
      // The wizard: its start page and the state it shows.
      HWND frame = seen;
      // The frame may be up a moment before its start page shows its text.
      std::wstring info;
      for (const DWORD shown = ::GetTickCount(); ::GetTickCount() - shown < 10000; ::Sleep(50)) {
        info = qvtest::control_text(::GetDlgItem(qvtest::wizard_page(frame, 0), 1016));
        if (!info.empty() && qvtest::current_page(frame) == 0) break;
      }
      std::string state;
      for (unsigned block : cat.blocks_of_title(qvtest::window_text(frame)))
        if (state.empty()) state = start_page_state(cat, block, info);
      if (qvtest::current_page(frame) != 0) r.fault = "the wizard is not on its start page";
      else if (state.empty()) r.fault = "the start page shows no earlier state: " + qvtest::narrow(info);
      r.outcome = "wizard: " + (state.empty() ? std::string("?") : state);
      if (!qvtest::close_wizard(pid, process)) r.fault = "the wizard did not end on Exit";
    } else {
      // A box before the wizard: a registry error in the system's words.
      r.outcome = sweep::kRegistryErrorBox;
      const std::wstring text = qvtest::box_text(seen);
      if (text.empty()) r.fault = "a box without text";
      qvtest::answer_box(seen, IDOK);
    }
  }
  if (::WaitForSingleObject(process, seen ? 30000 : 0) != WAIT_OBJECT_0) {
    r.hang = true;
    r.fault = "hang";
    return r;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  if (crash_code(code) || crash_reporter_running()) {
    char text[64];
    std::snprintf(text, sizeof text, "crash, exit code 0x%08lX", static_cast<unsigned long>(code));
    r.crash = true;
    r.fault = text;
  } else if (!seen) {
    r.outcome = "exit code " + std::to_string(code) + " without a window";
    r.fault = "ended without the wizard or a box";
  } else if (code != 0 && r.fault.empty()) {
    r.fault = "exit code " + std::to_string(code);
  }
  return r;
}

}  // namespace

TEST(MutationSweep, EveryReadingOfAnEarlierInstallationEndsInADefinedOutcome) {
  const std::uint64_t seed = from_environment("QV_SWEEP_SEED", kDefaultSeed);
  const std::uint32_t cases = static_cast<std::uint32_t>(from_environment("QV_SWEEP_CASES", kDefaultCases));
  std::printf("%s\nseed %llu, %u cases in batches of %u\n", kReadList, static_cast<unsigned long long>(seed), cases,
              kBatch);
  tally t;
  const auto began = std::chrono::steady_clock::now();
  sweep_in_process(seed, 0, cases, t);
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("%s", t.report("In-process sweep of the start's readers:").c_str());
  std::fflush(stdout);
  EXPECT_EQ(t.tried, cases);
  EXPECT_EQ(t.crashes, 0u);
  EXPECT_EQ(t.hangs, 0u);
  EXPECT_TRUE(t.faults.empty()) << t.faults.size() << " cases without a defined outcome";
}

// The counting itself: a batch that crashes at one case and hangs at
// another is counted so, and the sweep goes on after each.
TEST(MutationSweep, ACrashAndAHangOfABatchAreCountedAndTheSweepGoesOn) {
  ::SetEnvironmentVariableW(L"QV_SWEEP_CRASH_AT", L"3");
  ::SetEnvironmentVariableW(L"QV_SWEEP_HANG_AT", L"6");
  tally t;
  sweep_in_process(kDefaultSeed, 0, 10, t, 3000);
  ::SetEnvironmentVariableW(L"QV_SWEEP_CRASH_AT", nullptr);
  ::SetEnvironmentVariableW(L"QV_SWEEP_HANG_AT", nullptr);
  EXPECT_EQ(t.tried, 10u);
  EXPECT_EQ(t.crashes, 1u);
  EXPECT_EQ(t.hangs, 1u);
  ASSERT_EQ(t.faults.size(), 2u) << t.report("self-check");
  EXPECT_EQ(t.faults[0].rfind("case 3 ", 0), 0u) << t.faults[0];
  EXPECT_NE(t.faults[0].find("crash, exit code 0xC0000005"), std::string::npos) << t.faults[0];
  EXPECT_EQ(t.faults[1].rfind("case 6 ", 0), 0u) << t.faults[1];
}

TEST(MutationSweep, EveryStartOfSetupEndsInADefinedOutcome) {
  const std::uint64_t seed = from_environment("QV_SWEEP_SEED", kDefaultSeed);
  const std::uint32_t starts = static_cast<std::uint32_t>(from_environment("QV_SWEEP_STARTS", kDefaultStarts));
  const sweep::machine_places places = sweep::this_machine();
  const sweep::sources from = sweep::load_sources();
  const catalogue cat;
  std::printf("%s\nseed %llu, %u starts of setup.exe\n", kReadList, static_cast<unsigned long long>(seed), starts);
  tally t;
  const auto began = std::chrono::steady_clock::now();
  // Every seventh case, so that every family comes in turn; cases the
  // in-process sweep also reads.
  for (std::uint32_t i = 0; i < starts; ++i) {
    const std::uint32_t id = i * 7;
    const sweep::start_case c = sweep::make_case(seed, id, from, places);
    const std::string placed = sweep::apply_case(c, from, places);
    ++t.tried;
    if (!placed.empty()) {
      ++t.outcomes[sweep::kNotPlaced];
      t.fault(id, placed);
      continue;
    }
    const start_result r = start_setup(cat);
    ++t.outcomes[r.outcome.empty() ? "(no outcome)" : r.outcome];
    t.crashes += r.crash;
    t.hangs += r.hang;
    if (!r.fault.empty()) t.fault(id, r.fault);
  }
  sweep::clear_machine(places);
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("%s", t.report("Starts of the real setup.exe:").c_str());
  std::fflush(stdout);
  EXPECT_EQ(t.crashes, 0u);
  EXPECT_EQ(t.hangs, 0u);
  EXPECT_TRUE(t.faults.empty()) << t.faults.size() << " starts without a defined outcome";
}
