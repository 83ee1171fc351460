// A snapshot of the machine as the programs in this Wine prefix see it:
// every folder and file under C:\ (and any further drives asked for) with
// its size and a hash of its bytes, and every key and value under
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER (HKEY_CLASSES_ROOT is a view of
// the two). Two snapshots compare into a list of differences, from which
// Wine's own writes are left out by the noise list (wine_noise.txt).
#pragma once
#include <map>
#include <string>
#include <vector>

namespace lifecycle {

// Path -> what is there. Paths: "C:\Program Files\..." for folders and
// files; "HKEY_LOCAL_MACHINE\Software\..." for keys; a key's path, " [",
// the value's name ("(default)" for the unnamed one) and "]" for values.
// What is there: "folder", "file, <n> bytes, hash <16 hex digits>", "key",
// or a value's type and data ("REG_SZ \"text\"", "REG_DWORD 0x0000000a").
using snapshot = std::map<std::wstring, std::wstring>;

// `drives`: the drives whose folders and files it holds ("C:", "E:").
snapshot take_snapshot(const std::vector<std::wstring>& drives = {L"C:"});

// The registry path of a value as the snapshot names it.
std::wstring value_path(const std::wstring& key, const std::wstring& name);

struct difference {
  std::wstring path;
  std::wstring before;  // empty: added
  std::wstring after;   // empty: removed
};

// Patterns of paths that Wine itself writes, with the reason for each. '*'
// matches any run of characters, backslashes included; letters match in
// either case.
struct noise_entry {
  std::wstring pattern;
  std::wstring reason;
};
using noise_list = std::vector<noise_entry>;

// Reads the list: one pattern a line, followed by " # " and what Wine writes
// there; blank lines and lines that begin with '#' are skipped. An entry
// without its reason makes the list fail to load (an empty list).
noise_list load_noise(const std::wstring& file);
bool matches(const std::wstring& pattern, const std::wstring& path);
bool is_noise(const noise_list& noise, const std::wstring& path);

// Every path whose entry differs, in path order, noise left out.
std::vector<difference> compare(const snapshot& before, const snapshot& after, const noise_list& noise);
// One difference per line group: the path, then "before:" and "after:".
std::string describe(const std::vector<difference>& differences);

}  // namespace lifecycle
