// The wizard's installation benchmark: prints figures, checks nothing.
//
//   wizard_bench [--runs n] [--no-large | --large-only] [work folder]
//
// Drives the real setup.exe as a user does (window messages to the control
// ids of the frame and the pages) in the Wine prefix it runs in, which must
// hold no installation of the product (bench/run_wizard_bench.sh makes one
// of its own), and prints, each as a ratio of two figures of the same run:
//
//  1. start-up: process start to the first painted page, setup.exe against
//     the bare dialog program beside this benchmark (and against the same
//     dialog with setup.exe's manifest, whose activation context it pays for). "First painted": the
//     window is visible and the text control at its bottom (the start
//     page's status line 1003; the bare dialog's text 1003) shows text on
//     the screen: its rectangle, read back from the screen, holds more than
//     one colour. The same definition for both programs.
//  2. installation: Install clicked to the end of the run (the click is a
//     sent WM_COMMAND, which returns when the run has ended; the status line
//     then says to click Next), against the engine alone in this process:
//     verify_payload and extract_payload of the same payload resource into a
//     new folder. For the shipped payload and for a copy of setup.exe whose
//     payload carries 256 MB (the shipped files and generated ones, made once
//     in the work folder with UpdateResourceW).
//  3. the peak working set of setup.exe after each installation (shipped
//     size against 256 MB).
//
// Every figure is the median of n runs (default 5; 3 for the 256 MB payload).
// Between two installations the product's own uninstaller removes the product.
#include "bench/bare_dialog.h"
#include "bench/bench_clock.hpp"
#include "bench/generated_files.hpp"
#include "engine/payload.hpp"
#include "packer/packer.hpp"
#include "resources/resource_ids.h"
#include "tests/e2e/payload_directory.hpp"
#include "tests/e2e/setup_run.hpp"
#include <algorithm>
#include <cstdio>
#include <psapi.h>
#include <shlobj.h>
#include <stdexcept>
#include <string>
#include <vector>
#include <windows.h>

namespace {

constexpr std::size_t kLargePayload = std::size_t(256) << 20;
constexpr int kLargeFileCount = 1000;
// Waits: a start-up, a whole 256 MB run (on a machine shared with others'
// builds it took more than 15 minutes), a removal.
constexpr DWORD kStartTimeoutMs = 60000;
constexpr DWORD kRunTimeoutMs = 3600000;
constexpr DWORD kRemovalTimeoutMs = 120000;

std::wstring folder_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

std::wstring own_folder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return folder_of(path);
}

std::wstring shell_folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  return SUCCEEDED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

std::wstring installation_folder() { return shell_folder(CSIDL_PROGRAM_FILES) + L"\\Quorvane Systems\\Tavimora 2"; }

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mb(double bytes) { return bytes / (1024.0 * 1024.0); }

// A program started without a debugger (a debugger's events would slow it).
struct started_program {
  qv::unique_handle process;
  DWORD pid = 0;
};

started_program start(const std::wstring& command) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(0);
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    throw std::runtime_error("cannot start " + qvtest::narrow(command));
  ::CloseHandle(pi.hThread);
  started_program p;
  p.process.reset(pi.hProcess);
  p.pid = pi.dwProcessId;
  return p;
}

// True when the control's rectangle on the screen shows more than one colour.
bool shows_text(HWND control) {
  RECT r{};
  if (!::IsWindowVisible(control) || !::GetWindowRect(control, &r)) return false;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool found = false;
  if (bitmap && bits) {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ::GdiFlush();
    const DWORD* pixel = static_cast<const DWORD*>(bits);
    for (int i = 1; i < w * h && !found; ++i) found = (pixel[i] & 0xFFFFFF) != (pixel[0] & 0xFFFFFF);
    ::SelectObject(memory, old);
  }
  if (bitmap) ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return found;
}

// The visible dialog of `pid` whose text control `marker` (searched in the
// dialog or, for the wizard, in its start page) shows text; null on time-out.
HWND wait_first_paint(const started_program& p, bool wizard) {
  const DWORD begin = ::GetTickCount();
  while (::GetTickCount() - begin < kStartTimeoutMs) {
    for (HWND dialog : qvtest::dialog_boxes(p.pid)) {
      HWND holder = wizard ? qvtest::wizard_page(dialog, 0) : dialog;
      if (wizard && !::GetDlgItem(dialog, IDC_LOGO_BACKGROUND)) continue;
      if (holder && ::IsWindowVisible(holder) && shows_text(::GetDlgItem(holder, IDC_STATUS))) return dialog;
    }
    if (::WaitForSingleObject(p.process.get(), 1) == WAIT_OBJECT_0) break;
  }
  return nullptr;
}

// Start to first paint of `program`, which is then closed.
double time_first_paint(const std::wstring& program, bool wizard) {
  const double begin = now_seconds();
  started_program p = start(qvtest::quote(program));
  HWND dialog = wait_first_paint(p, wizard);
  const double seconds = now_seconds() - begin;
  if (!dialog) throw std::runtime_error("no painted dialog from " + qvtest::narrow(program));
  if (wizard)
    qvtest::close_wizard(p.pid, p.process.get());
  else
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  ::WaitForSingleObject(p.process.get(), kStartTimeoutMs);
  return seconds;
}

bool press(HWND frame, int id, DWORD timeout_ms) {
  DWORD_PTR result = 0;
  return ::SendMessageTimeoutW(frame, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0, SMTO_NORMAL, timeout_ms, &result) !=
         0;
}

struct wizard_run {
  double seconds = 0;
  std::uint64_t peak_working_set = 0;
};

// A quick installation through the wizard: Next, quick, Next, Install timed;
// the peak working set after it; Next and Exit.
wizard_run install_through_wizard(const std::wstring& setup) {
  started_program p = start(qvtest::quote(setup));
  HWND frame = qvtest::find_wizard(p.pid, kStartTimeoutMs, p.process.get());
  if (!frame) throw std::runtime_error("no wizard from " + qvtest::narrow(setup));
  press(frame, IDOK, kStartTimeoutMs);
  ::SendMessageW(::GetDlgItem(qvtest::wizard_page(frame, 1), IDC_QUICK), BM_CLICK, 0, 0);
  press(frame, IDOK, kStartTimeoutMs);
  if (qvtest::current_page(frame) != 4) throw std::runtime_error("the quick method did not lead to Install");
  wizard_run run;
  const double begin = now_seconds();
  const bool ended = press(frame, IDOK, kRunTimeoutMs);
  run.seconds = now_seconds() - begin;
  const std::wstring status = qvtest::control_text(::GetDlgItem(qvtest::wizard_page(frame, 4), IDC_STATUS));
  if (!ended || status != L"Click on 'Next' to continue.")
    throw std::runtime_error("the installation failed: " + qvtest::narrow(status));
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (::GetProcessMemoryInfo(p.process.get(), &counters, sizeof counters))
    run.peak_working_set = counters.PeakWorkingSetSize;
  press(frame, IDOK, kStartTimeoutMs);
  ::PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  ::WaitForSingleObject(p.process.get(), kStartTimeoutMs);
  return run;
}

// The product removed by its own uninstaller, and its copy's removal of the
// installation folder awaited.
void remove_product() {
  const std::wstring folder = installation_folder();
  const std::wstring command = qvtest::quote(folder + L"\\Uninstall.exe") + L" /quiet";
  if (qvtest::run_process(command, kRemovalTimeoutMs) != 0)
    throw std::runtime_error("the uninstaller did not remove the product");
  const DWORD begin = ::GetTickCount();
  while (exists(folder)) {
    if (::GetTickCount() - begin > kRemovalTimeoutMs) throw std::runtime_error("the installation folder stays");
    ::Sleep(100);
  }
}

// The payload resource of `program`, read in place, as setup.exe reads its own.
class payload_of {
public:
  explicit payload_of(const std::wstring& program)
      : module_(::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
    HRSRC found = module_ ? ::FindResourceW(module_, MAKEINTRESOURCEW(134), MAKEINTRESOURCEW(260)) : nullptr;
    if (!found) throw std::runtime_error("no payload in " + qvtest::narrow(program));
    data_ = static_cast<const char*>(::LockResource(::LoadResource(module_, found)));
    size_ = ::SizeofResource(module_, found);
  }
  ~payload_of() { ::FreeLibrary(module_); }
  payload_of(const payload_of&) = delete;
  payload_of& operator=(const payload_of&) = delete;
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

private:
  HMODULE module_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The engine alone: verify and extract into `folder` (the samples into a
// folder in it). The common-data files, which go to their machine-wide
// folder, are removed again afterwards, so that the wizard finds none.
double install_by_engine(const std::wstring& setup, const std::wstring& folder) {
  payload_of payload(setup);
  qv::imemstream stream(payload.data(), payload.size());
  std::vector<std::wstring> written;
  const double begin = now_seconds();
  bool ok = verify_payload(stream);
  ok = ok && extract_payload(stream, folder + L"\\install", folder + L"\\samples", folder + L"\\temp",
                             [&](notification n) {
                               if (auto* b = n.get<notification::file_begin>()) {
                                 // The writer makes no folders: the installation record does, in the run.
                                 const std::wstring& d = b->entry.destination;
                                 ::SHCreateDirectoryExW(nullptr, folder_of(d).c_str(), nullptr);
                                 written.push_back(d);
                               }
                               if (auto* e = n.get<notification::error>())
                                 std::fprintf(stderr, "extraction: %s\n", e->code.message().c_str());
                               return notification::result::proceed;
                             });
  const double seconds = now_seconds() - begin;
  for (const std::wstring& file : written) {
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(file.c_str());
  }
  const std::wstring common = shell_folder(CSIDL_COMMON_APPDATA) + L"\\Quorvane Systems";
  ::RemoveDirectoryW((common + L"\\Tavimora 2").c_str());
  ::RemoveDirectoryW(common.c_str());
  qvtest::remove_tree(folder);
  if (!ok) throw std::runtime_error("the engine's extraction failed");
  return seconds;
}

// A copy of setup.exe whose payload carries the shipped files and generated
// ones, `kLargePayload` bytes decompressed; made again when setup.exe is newer.
std::wstring large_setup(const std::wstring& setup, const std::wstring& work) {
  const std::wstring copy = work + L"\\setup-256mb.exe";
  WIN32_FILE_ATTRIBUTE_DATA a{}, b{};
  if (::GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &a) &&
      ::GetFileAttributesExW(setup.c_str(), GetFileExInfoStandard, &b) &&
      ::CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) > 0)
    return copy;
  const double begin = now_seconds();
  qvtest::payload_archive shipped;
  if (!qvtest::read_payload(setup, shipped)) throw std::runtime_error("cannot read the shipped payload");
  std::vector<qv::packer::packed_file> files;
  std::size_t bytes = shipped.bytes.size();
  for (const qvtest::archive_entry& e : shipped.entries)
    files.push_back(qv::packer::make_file(e.source, e.destination, static_cast<entry_kind>(e.kind),
                                          shipped.bytes.substr(e.data_at, static_cast<std::size_t>(e.size))));
  shipped.bytes.clear();
  shipped.bytes.shrink_to_fit();
  // The generated files are language libraries to the run: written, recorded
  // and removed like the product's own, without a rule of their own.
  const std::vector<std::size_t> sizes = bench::spread_sizes(kLargePayload - bytes, kLargeFileCount, 1000);
  for (std::size_t i = 0; i < sizes.size(); ++i)
    files.push_back(qv::packer::make_file(L"data" + std::to_wstring(i) + L".bin",
                                          L"<InstallPath>\\Data\\Part" + std::to_wstring(i / 40), entry_kind::language,
                                          bench::generate(sizes[i], static_cast<std::uint32_t>(i * 7919 + 1000))));
  std::string archive = qv::packer::build_archive(files);
  files.clear();
  files.shrink_to_fit();
  const std::string compressed = qv::packer::compress(archive);
  const std::size_t decompressed = archive.size();
  archive.clear();
  archive.shrink_to_fit();
  if (!::CopyFileW(setup.c_str(), copy.c_str(), FALSE)) throw std::runtime_error("cannot copy setup.exe");
  HANDLE update = ::BeginUpdateResourceW(copy.c_str(), FALSE);
  const BOOL replaced = update && ::UpdateResourceW(update, MAKEINTRESOURCEW(260), MAKEINTRESOURCEW(134),
                                                    shipped.language, const_cast<char*>(compressed.data()),
                                                    static_cast<DWORD>(compressed.size()));
  if (!update || !::EndUpdateResourceW(update, !replaced) || !replaced) {
    ::DeleteFileW(copy.c_str());
    throw std::runtime_error("cannot replace the payload of the copy");
  }
  std::printf("made %s: %zu files, %.2f MB decompressed, %.2f MB compressed, in %.1f s\n", qvtest::narrow(copy).c_str(),
              shipped.entries.size() + sizes.size(), mb(double(decompressed)), mb(double(compressed.size())),
              now_seconds() - begin);
  return copy;
}

struct installation_figures {
  double wizard = 0, engine = 0, peak = 0;
  // The median and the best of the runs' own ratios (each run's two figures
  // were measured under the same load).
  double ratio = 0, best_ratio = 0;
  // The payload resource, which setup.exe reads in place: its pages count in
  // the working set as they are read.
  double resource = 0;
};

installation_figures measure_installations(const std::wstring& setup, const std::wstring& work, int runs,
                                           const char* name) {
  std::vector<double> wizard, engine, peak, ratio;
  for (int i = 0; i < runs; ++i) {
    engine.push_back(install_by_engine(setup, work + L"\\engine"));
    const wizard_run run = install_through_wizard(setup);
    wizard.push_back(run.seconds);
    peak.push_back(double(run.peak_working_set));
    ratio.push_back(run.seconds / engine.back());
    remove_product();
    std::printf("  %s, run %d: wizard %.3f s, engine %.3f s, ratio %.3f, peak working set %.2f MB\n", name, i + 1,
                run.seconds, engine.back(), run.seconds / engine.back(), mb(peak.back()));
    std::fflush(stdout);
  }
  return {median(wizard), median(engine), median(peak), median(ratio), *std::min_element(ratio.begin(), ratio.end()),
          double(payload_of(setup).size())};
}

// Start to first paint, the programs alternating; the first start of each
// loads what later ones find cached, and is not counted.
void print_start_up(const std::wstring& setup, const std::wstring& bare, const std::wstring& bare_manifest, int runs) {
  std::vector<double> bare_start, manifest_start, setup_start;
  time_first_paint(bare, false);
  time_first_paint(bare_manifest, false);
  time_first_paint(setup, true);
  for (int i = 0; i < std::max(runs, 7); ++i) {
    bare_start.push_back(time_first_paint(bare, false));
    manifest_start.push_back(time_first_paint(bare_manifest, false));
    setup_start.push_back(time_first_paint(setup, true));
  }
  const double setup_median = median(setup_start), bare_median = median(bare_start);
  const double manifest_median = median(manifest_start);
  std::printf("start to first painted page (median of %zu): setup.exe %.3f s, bare dialog %.3f s, ratio %.3f\n",
              setup_start.size(), setup_median, bare_median, setup_median / bare_median);
  std::printf("  the bare dialog with setup.exe's manifest: %.3f s, ratio %.3f\n", manifest_median,
              setup_median / manifest_median);
  std::fflush(stdout);
}

void print_installations(const char* name, int runs, const installation_figures& f) {
  std::printf("%s (median of %d): wizard %.3f s, engine %.3f s, ratio %.3f; the runs' ratios: median %.3f, "
              "best %.3f; peak working set %.2f MB, %.2f MB less the payload resource read in place\n",
              name, runs, f.wizard, f.engine, f.wizard / f.engine, f.ratio, f.best_ratio, mb(f.peak),
              mb(f.peak - f.resource));
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    int runs = 5;
    bool large = true, small = true;
    std::wstring work;
    for (int i = 1; i < argc; ++i) {
      const std::wstring arg = argv[i];
      if (arg == L"--runs" && i + 1 < argc)
        runs = std::max(1, _wtoi(argv[++i]));
      else if (arg == L"--no-large")
        large = false;
      else if (arg == L"--large-only")
        small = false;
      else
        work = arg;
    }
    if (work.empty()) {
      wchar_t temp[MAX_PATH] = {};
      ::GetTempPathW(MAX_PATH, temp);
      work = std::wstring(temp) + L"qv-wizard-bench";
    }
    ::SHCreateDirectoryExW(nullptr, work.c_str(), nullptr);
    const std::wstring setup = folder_of(own_folder()) + L"\\setup.exe";
    const std::wstring bare = own_folder() + L"\\bare_dialog.exe";
    if (exists(installation_folder())) throw std::runtime_error("the product is installed here: use a fresh prefix");

    installation_figures shipped;
    if (small) {
      print_start_up(setup, bare, own_folder() + L"\\bare_dialog_manifest.exe", runs);
      shipped = measure_installations(setup, work, runs, "shipped payload");
      print_installations("shipped payload", runs, shipped);
    }
    if (large) {
      const std::wstring copy = large_setup(setup, work);
      const int large_runs = std::min(runs, 3);
      const installation_figures big = measure_installations(copy, work, large_runs, "256 MB payload");
      print_installations("256 MB payload", large_runs, big);
      if (small)
        std::printf("peak working set, 256 MB less shipped: %.2f MB; the same less the payload resource: %.2f MB\n",
                    mb(big.peak - shipped.peak), mb((big.peak - big.resource) - (shipped.peak - shipped.resource)));
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wizard_bench: %s\n", e.what());
    return 1;
  }
}
