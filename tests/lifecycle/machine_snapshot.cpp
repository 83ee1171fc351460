/*
 * Records the state of the drives and the registry as a sorted map from path to a text
 * description, and diffs two such maps. take_snapshot walks folders recursively, hashing each
 * file's bytes. It then walks HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, turning each value into a
 * line of text. compare merges two snapshots in key order and drops any path that a pattern read
 * by load_noise matches. The file hashes are cached in a static map shared by every snapshot taken
 * in the process.
 */
#include "tests/lifecycle/machine_snapshot.hpp"
#include "tests/common/test_support.hpp"
#include <windows.h>
#include <cstdint>
#include <cwctype>
#include <fstream>
#include <sstream>
#include <tuple>

namespace lifecycle {
namespace {

// Lowercase hex, zero-padded to at least `digits` characters; a wider value still prints in full,
// since padding never truncates.
std::wstring hex(std::uint64_t value, int digits) {
  wchar_t buffer[24];
  swprintf(buffer, 24, L"%0*llx", digits, static_cast<unsigned long long>(value));
  return buffer;
}

// FNV-1a over the file's bytes; empty when the file cannot be read.
std::wstring file_hash(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  // These are the 64-bit FNV offset basis and prime; each byte is XORed in, then multiplied, with
  // wrap-around modulo 2^64.
  std::uint64_t hash = 14695981039346656037ull;
  std::vector<unsigned char> buffer(1 << 20);
  DWORD got = 0;
  while (::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0)
    for (DWORD i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
  ::CloseHandle(file);
  // A read error ends the loop early, and the hash of the bytes read so far is still returned.
  return hex(hash, 16);
}

// Hashes already computed in this process, by path, size and time of the
// last write: the second snapshot reads only the files that changed.
using hash_key = std::tuple<std::wstring, std::uint64_t, std::uint64_t>;
// operator[] on a missing key inserts an empty string, so an empty cached hash means not yet
// computed (or unreadable, which is retried next time).
std::map<hash_key, std::wstring>& hash_cache() {
  static std::map<hash_key, std::wstring> cache;
  return cache;
}

void walk_folder(const std::wstring& folder, snapshot& out, int depth) {
  // Stops recursion at 40 levels, so anything deeper is left out of the snapshot.
  if (depth > 40) return;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out[path] = L"folder";
      walk_folder(path, out, depth + 1);
      continue;
    }
    // Joins the two 32-bit halves, e.g. high 1 and low 5 give 4294967301 bytes.
    const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    const std::uint64_t written =
        (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    // A file whose size or last-write time changed gets a new key and is hashed again; the stale
    // entry stays in the cache.
    std::wstring& hash = hash_cache()[hash_key{path, size, written}];
    if (hash.empty()) hash = file_hash(path);
    out[path] = L"file, " + std::to_wstring(size) + L" bytes, " + (hash.empty() ? L"unreadable" : L"hash " + hash);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
}

std::wstring describe_value(DWORD type, const std::vector<BYTE>& data, DWORD size) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
      // The size is in bytes, so 10 bytes give 5 wchar_t; trailing terminators are trimmed and
      // inner nulls shown as '|', so REG_MULTI_SZ "a\0b\0\0" reads "a|b".
      std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      for (wchar_t& c : text)
        if (c == L'\0') c = L'|';
      const wchar_t* name = type == REG_SZ ? L"REG_SZ" : type == REG_EXPAND_SZ ? L"REG_EXPAND_SZ" : L"REG_MULTI_SZ";
      return std::wstring(name) + L" \"" + text + L"\"";
    }
    case REG_DWORD:
      // A REG_DWORD of any size other than 4 falls through to the raw byte dump.
      if (size == 4) return L"REG_DWORD 0x" + hex(*reinterpret_cast<const DWORD*>(data.data()), 8);
      break;
  }
  std::wstring bytes = L"type " + std::to_wstring(type) + L", " + std::to_wstring(size) + L" bytes";
  // At most the first 64 bytes are listed, though the byte count shows the full size.
  for (DWORD i = 0; i < size && i < 64; ++i) bytes += (i ? L" " : L": ") + hex(data[i], 2);
  return bytes;
}

void walk_key(HKEY root, const std::wstring& root_name, const std::wstring& sub, snapshot& out, int depth) {
  if (depth > 64) return;
  HKEY key = nullptr;
  // An empty sub opens the root itself; a key that cannot be opened is skipped along with its
  // whole subtree.
  if (::RegOpenKeyExW(root, sub.empty() ? nullptr : sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  const std::wstring path = sub.empty() ? root_name : root_name + L"\\" + sub;
  out[path] = L"key";
  DWORD values = 0, max_name = 0, max_data = 0, subkeys = 0, max_subkey = 0;
  ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &max_subkey, nullptr, &values, &max_name, &max_data,
                     nullptr, nullptr);
  // Sized from the maxima RegQueryInfoKeyW reported. If a value is larger than that,
  // ERROR_MORE_DATA grows both buffers and the --i retries the same index.
  std::vector<wchar_t> name(max_name + 2);
  std::vector<BYTE> data(max_data + 2);
  for (DWORD i = 0;; ++i) {
    DWORD name_size = static_cast<DWORD>(name.size()), data_size = static_cast<DWORD>(data.size()), type = 0;
    LONG status = ::RegEnumValueW(key, i, name.data(), &name_size, nullptr, &type, data.data(), &data_size);
    if (status == ERROR_MORE_DATA) {
      name.resize(name.size() * 2 + 256);
      data.resize(data.size() * 2 + 4096);
      --i;
      continue;
    }
    if (status != ERROR_SUCCESS) break;
    out[value_path(path, std::wstring(name.data(), name_size))] = describe_value(type, data, data_size);
  }
  std::vector<std::wstring> children;
  // At least 256 characters, so a failed or zero maximum still leaves room for typical key names.
  std::vector<wchar_t> child(max_subkey + 2 > 256 ? max_subkey + 2 : 256);
  for (DWORD i = 0;; ++i) {
    DWORD size = static_cast<DWORD>(child.size());
    if (::RegEnumKeyExW(key, i, child.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(child.data(), size);
  }
  ::RegCloseKey(key);
  // Child names are gathered first and recursed into only after this key is closed, so open
  // handles do not pile up down the recursion.
  for (const std::wstring& c : children) walk_key(root, root_name, sub.empty() ? c : sub + L"\\" + c, out, depth + 1);
}

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

}  // namespace

std::wstring value_path(const std::wstring& key, const std::wstring& name) {
  return key + L" [" + (name.empty() ? L"(default)" : name) + L"]";
}

snapshot take_snapshot(const std::vector<std::wstring>& drives) {
  snapshot out;
  for (const std::wstring& drive : drives) walk_folder(drive, out, 0);
  walk_key(HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"", out, 0);
  walk_key(HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", L"", out, 0);
  return out;
}

// Both sides are lowercased, so case never matters. Example: "a*c" against "abc" matches 'a'; '*'
// sets star=1, mark=1; 'c' fails on 'b', so it back-tracks to pi=2, si=2; then 'c' matches and the
// pattern is used up: true.
bool matches(const std::wstring& pattern, const std::wstring& path) {
  const std::wstring p = lower(pattern), s = lower(path);
  // Greedy glob with one back-tracking point for the last '*'.
  std::size_t pi = 0, si = 0, star = std::wstring::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == L'*') {
      star = pi++;
      mark = si;
    } else if (pi < p.size() && p[pi] == s[si]) {
      ++pi;
      ++si;
    } else if (star != std::wstring::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == L'*') ++pi;
  return pi == p.size();
}

bool is_noise(const noise_list& noise, const std::wstring& path) {
  for (const noise_entry& e : noise)
    if (matches(e.pattern, path)) return true;
  return false;
}

noise_list load_noise(const std::wstring& file) {
  std::ifstream in(qvtest::narrow(file).c_str(), std::ios::binary);
  if (!in) return {};
  noise_list list;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only a '#' in the first column makes a comment line.
    if (line.find_first_not_of(' ') == std::string::npos || line[0] == '#') continue;
    const std::size_t hash = line.find(" # ");
    // Any line without " # " rejects the whole file, returning an empty list rather than a partial
    // one.
    if (hash == std::string::npos) return {};
    std::string pattern = line.substr(0, hash);
    while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
    const std::string reason = line.substr(hash + 3);
    if (pattern.empty() || reason.find_first_not_of(' ') == std::string::npos) return {};
    list.push_back({qvtest::widen(pattern), qvtest::widen(reason)});
  }
  return list;
}

std::vector<difference> compare(const snapshot& before, const snapshot& after, const noise_list& noise) {
  std::vector<difference> out;
  auto b = before.begin();
  auto a = after.begin();
  // Walks both sorted maps in step, like a merge. The smaller path is present on one side only:
  // added or removed.
  while (b != before.end() || a != after.end()) {
    difference d;
    if (a == after.end() || (b != before.end() && b->first < a->first)) {
      d = {b->first, b->second, L""};
      ++b;
    } else if (b == before.end() || a->first < b->first) {
      d = {a->first, L"", a->second};
      ++a;
    } else {
      d = {a->first, b->second, a->second};
      ++a;
      ++b;
      // A path present in both with identical text is no difference.
      if (d.before == d.after) continue;
    }
    // Noise is filtered after pairing, so it hides additions, removals and changes alike.
    if (!is_noise(noise, d.path)) out.push_back(d);
  }
  return out;
}

// An empty side prints "(nothing)"; an empty input list gives an empty string.
std::string describe(const std::vector<difference>& differences) {
  std::ostringstream text;
  for (const difference& d : differences)
    text << qvtest::narrow(d.path) << "\n    before: " << (d.before.empty() ? "(nothing)" : qvtest::narrow(d.before))
         << "\n    after:  " << (d.after.empty() ? "(nothing)" : qvtest::narrow(d.after)) << "\n";
  return text.str();
}

}  // namespace lifecycle
