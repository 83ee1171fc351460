/*
 * Turns the uninstaller's command line into fields and back, and turns the log's item list into an
 * ordered removal plan. make_plan walks the items newest first and emits steps, setting aside the
 * uninstaller's own file and the folders that hold it for the finishing copy. After a run,
 * items_to_keep picks what the rewritten log lists, and log_text and failure_list give each item's
 * text. All path comparisons go through the same normalization, comparable().
 */
#include "product/uninstaller/removal_plan.hpp"
#include "record/uninstall_log.hpp"
#include <windows.h>
#include <algorithm>
#include <cstdlib>

namespace uninstall {

namespace {

bool same_switch(const std::wstring& arg, const wchar_t* name) {
  // The comparison is ordinal and ignores case; -1 lets the switch name be measured up to its
  // terminator.
  return ::CompareStringOrdinal(arg.c_str(), static_cast<int>(arg.size()), name, -1, TRUE) == CSTR_EQUAL;
}

// Upper case, "\" separators, no trailing separator: how two spellings of
// one path are compared.
std::wstring comparable(const std::wstring& path) {
  std::wstring text = path;
  std::replace(text.begin(), text.end(), L'/', L'\\');
  while (!text.empty() && text.back() == L'\\') text.pop_back();
  // After this, "c:/app/" and "C:\App" both become "C:\APP".
  if (!text.empty()) ::CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// One argument as CommandLineToArgvW reads it back: quoted, with the
// backslashes before a quote doubled.
std::wstring quote_argument(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A run of n backslashes becomes 2n+1 before a quote, so the quote stays literal; elsewhere
    // the run is kept as is. For example, a\"b is written as "a\\\"b".
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}
}  // namespace

bool parse_command_line(const std::vector<std::wstring>& args, command_line& out) {
  out = command_line();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (same_switch(args[i], kQuietSwitch)) {
      out.quiet = true;
    } else if (same_switch(args[i], kFinishSwitch)) {
      // args.size() - i counts the switch and everything after it. With {"/finish","12","a","b"}
      // and i = 0 that is 4, just enough.
      if (args.size() - i < 4) return false;
      wchar_t* end = nullptr;
      out.process = std::wcstoull(args[i + 1].c_str(), &end, 10);
      // wcstoull stops at the first non-digit, so "12x" leaves end on 'x' and is refused. An empty
      // argument is rejected by its own test.
      if (args[i + 1].empty() || *end != L'\0') return false;
      out.finish = true;
      out.uninstaller = args[i + 2];
      out.log = args[i + 3];
      // Every remaining argument becomes a folder, so "/finish" always ends the parse.
      out.folders.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 4, args.end());
      return !out.uninstaller.empty() && !out.log.empty();
    } else {
      // One unknown argument makes the whole parse fail.
      return false;
    }
  }
  return true;
}

std::wstring finish_command_line(const std::wstring& copy, unsigned long long process,
                                 const std::wstring& uninstaller, const std::wstring& log,
                                 const std::vector<std::wstring>& folders) {
  std::wstring line = quote_argument(copy) + L" " + kFinishSwitch + L" " + std::to_wstring(process) + L" " +
                      quote_argument(uninstaller) + L" " + quote_argument(log);
  for (const std::wstring& folder : folders) line += L" " + quote_argument(folder);
  return line;
}

bool is_same_or_below(const std::wstring& path, const std::wstring& folder) {
  const std::wstring p = comparable(path), f = comparable(folder);
  // Without the separator test at the next position, C:\APPLE would count as lying below C:\APP.
  if (f.empty() || p.size() < f.size() || p.compare(0, f.size(), f) != 0) return false;
  return p.size() == f.size() || p[f.size()] == L'\\';
}

plan make_plan(const RecordList& items, const std::wstring& uninstaller) {
  plan out;
  const std::wstring own = comparable(uninstaller);
  const RecordItem* entry = nullptr;
  bool unregistered = false;
  // Walking from the tail through prev visits the newest items first.
  for (const RecordItem* item = items.tail(); item; item = item->prev) {
    switch (item->kind) {
      case ItemKind::UninstallKey:
        // The first key met is the newest one. It is queued only after the loop, so it comes last
        // of all the steps.
        if (!entry) entry = item;
        break;
      case ItemKind::ClassesRootEntries:
        // Only the newest classes-root item gets a step, and its committed flag is not checked.
        if (!unregistered) out.steps.push_back({action::unregister, item});
        unregistered = true;
        break;
      case ItemKind::Folder:
        if (!item->committed || item->path.empty()) break;
        // The folders that hold the uninstaller go once it has ended.
        if (is_same_or_below(uninstaller, item->path))
          out.finish_folders.push_back(item);
        else
          out.steps.push_back({action::remove_folder, item});
        break;
      case ItemKind::File:
      case ItemKind::ProgramShortcut:
      case ItemKind::UninstallShortcut:
      case ItemKind::DesktopShortcut:
        if (!item->committed || item->path.empty()) break;
        if (item->kind == ItemKind::File && comparable(item->path) == own) {
          // The uninstaller's own file never becomes a step; it is kept for the finishing copy.
          if (!out.uninstaller) out.uninstaller = item;
          break;
        }
        out.steps.push_back({action::remove_file, item});
        break;
    }
  }
  if (entry) out.steps.push_back({action::remove_uninstall_entry, entry});
  // Innermost first, whatever order the log created them in.
  std::stable_sort(out.finish_folders.begin(), out.finish_folders.end(),
                   [](const RecordItem* a, const RecordItem* b) { return a->path.size() > b->path.size(); });
  return out;
}

std::vector<const RecordItem*> items_to_keep(const RecordList& items, const plan& done,
                                             const std::vector<const RecordItem*>& failed,
                                             const std::function<bool(const RecordItem&)>& stands) {
  // One "Uninstall" entry is enough: the newest.
  const RecordItem* entry = items.tail();
  while (entry && entry->kind != ItemKind::UninstallKey) entry = entry->prev;
  std::vector<const RecordItem*> kept;
  // Walking from the head keeps the rewritten log in the log's original order.
  for (const RecordItem* item = items.head(); item; item = item->next) {
    const bool keep = std::find(failed.begin(), failed.end(), item) != failed.end() || item == entry ||
                      item == done.uninstaller ||
                      (item->kind == ItemKind::Folder && item->committed && stands(*item));
    if (keep) kept.push_back(item);
  }
  return kept;
}

std::wstring log_text(const RecordItem& item) {
  if (item.kind == ItemKind::UninstallKey) return UninstallKeyLogText();
  if (item.kind == ItemKind::ClassesRootEntries) return kClassesRootLogText;
  return item.path;
}

std::wstring failure_list(const std::vector<const RecordItem*>& failed) {
  std::wstring list;
  // Every line ends in CRLF, including the last one.
  for (const RecordItem* item : failed) list += log_text(*item) + L"\r\n";
  return list;
}

}  // namespace uninstall
