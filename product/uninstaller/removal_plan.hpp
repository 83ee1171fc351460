// The uninstaller's decisions, apart from the calls that carry them out:
// its exit codes, its command line, the order in which the log's items go,
// which of them the uninstaller leaves to the copy of itself that ends the
// removal, and the items kept for a second run.
#pragma once
#include "record/install_record.hpp"
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace uninstall {

// The uninstaller's exit codes.
enum class exit_code : int {
  removed = 0,       // everything the log names is gone (or was never there)
  declined = 1,      // the user said No, or Cancel while the product ran
  log_refused = 2,   // the log could not be read whole: nothing was removed
  items_left = 3,    // some items could not be removed; a rewritten log lists them
};

// The command line: "/quiet" removes without asking and without any window.
// "/finish" is the copy of the uninstaller in the temporary folder that
// removes the uninstaller, its log and their folders once the original has
// ended: its arguments are the original's process handle (inherited, in
// decimal), the uninstaller's path, the log's path and the folders to
// remove when they are empty, innermost first.
constexpr wchar_t kQuietSwitch[] = L"/quiet";
constexpr wchar_t kFinishSwitch[] = L"/finish";

struct command_line {
  bool quiet = false;
  bool finish = false;
  // For "/finish".
  unsigned long long process = 0;
  std::wstring uninstaller;
  std::wstring log;
  std::vector<std::wstring> folders;
};
// Reads the arguments after the program's name (as CommandLineToArgvW splits
// them); switches without regard to case. False for an argument it does not
// know or a "/finish" without its three first arguments.
bool parse_command_line(const std::vector<std::wstring>& args, command_line& out);
// The "/finish" command line for the copy at `copy` (quoted as needed).
std::wstring finish_command_line(const std::wstring& copy, unsigned long long process,
                                 const std::wstring& uninstaller, const std::wstring& log,
                                 const std::vector<std::wstring>& folders);

enum class action {
  remove_file,            // a file or shortcut
  remove_folder,          // a folder, when it is empty
  unregister,             // the product's HKEY_CLASSES_ROOT entries, through the product itself
  remove_uninstall_entry, // the "Uninstall" entry, the product path value, the maker's key when empty
};

struct step {
  action what;
  const RecordItem* item;
};

struct plan {
  // In the order they are carried out: the log's items newest first, the
  // "Uninstall" entry last of all (so that the product stays in the list of
  // installed programs while anything of it is left).
  std::vector<step> steps;
  // The uninstaller's own file and the folders that hold it, innermost
  // first: the copy removes them once the uninstaller has ended.
  const RecordItem* uninstaller = nullptr;
  std::vector<const RecordItem*> finish_folders;
};

// The plan for `items` (the log's items, already restricted to the places a
// log may name) and the running uninstaller's path. Items that describe
// nothing made (not committed, or a shortcut never made) are left out,
// except the two registry items, which are acted on whatever their state:
// the product may have registered before it ended with another code. Each
// registry item is acted on once.
plan make_plan(const RecordList& items, const std::wstring& uninstaller);

// True when `path` is `folder` or lies below it (compared without case,
// "/" taken as "\", trailing separators ignored).
bool is_same_or_below(const std::wstring& path, const std::wstring& folder);

// The items a rewritten log keeps after a run in which `failed` could not be
// removed, in the log's order: the failed ones, the committed folders for
// which `stands` is true (a second run removes them once they are empty),
// the uninstaller's own file and the newest "Uninstall" entry.
std::vector<const RecordItem*> items_to_keep(const RecordList& items, const plan& done,
                                             const std::vector<const RecordItem*>& failed,
                                             const std::function<bool(const RecordItem&)>& stands);

// The text an item stands for in the log: its path, or the fixed text of
// a registry item.
std::wstring log_text(const RecordItem& item);
// The lines of the list of items that could not be removed, one text
// (log_text) a line.
std::wstring failure_list(const std::vector<const RecordItem*>& failed);

}  // namespace uninstall
