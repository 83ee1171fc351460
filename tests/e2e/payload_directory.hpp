// The payload resource (type 260, id 134) of a setup.exe on disk, read as
// the test's own code reads it: decompressed and its directory parsed by
// the archive's byte layout, so that a test can check every installed file
// against it and a tool can build a damaged copy of it.
#pragma once
#include <windows.h>
#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvtest {

struct archive_entry {
  std::wstring source, destination;
  std::uint32_t kind = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::size_t crc_at = 0;   // offset of the crc field in the archive
  std::size_t data_at = 0;  // offset of the file's bytes
  std::wstring name() const { return source.substr(source.find_last_of(L"\\/") + 1); }
};

struct payload_archive {
  std::string bytes;  // decompressed
  std::vector<archive_entry> entries;
  WORD language = 0;  // of the resource, needed to replace it in place
};

inline BOOL CALLBACK first_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  *reinterpret_cast<WORD*>(param) = language;
  return FALSE;
}

// The payload resource's bytes as the program stores them (compressed),
// and the language of the resource, needed to replace it in place. False
// when the program has none.
inline bool read_payload_resource(const std::wstring& exe, std::string& compressed, WORD& language) {
  HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  bool ok = false;
  if (HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(134), MAKEINTRESOURCEW(260))) {
    ::EnumResourceLanguagesW(module, MAKEINTRESOURCEW(260), MAKEINTRESOURCEW(134), first_language,
                             reinterpret_cast<LONG_PTR>(&language));
    const char* data = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
    const DWORD size = ::SizeofResource(module, found);
    if (data && size > 0) {
      compressed.assign(data, size);
      ok = true;
    }
  }
  ::FreeLibrary(module);
  return ok;
}

// False when the program has no payload or it does not parse.
inline bool read_payload(const std::wstring& exe, payload_archive& out) {
  std::string compressed;
  if (!read_payload_resource(exe, compressed, out.language)) return false;
  bool ok = false;
  try {
    boost::iostreams::filtering_istreambuf in;
    in.push(boost::iostreams::bzip2_decompressor());
    in.push(boost::iostreams::array_source(compressed.data(), compressed.size()));
    out.bytes.clear();
    boost::iostreams::copy(in, boost::iostreams::back_inserter(out.bytes));
    ok = true;
  } catch (...) {
  }
  if (!ok || out.bytes.size() < 12) return false;

  const std::string& a = out.bytes;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    if (at + 4 <= a.size()) std::memcpy(&v, a.data() + at, 4);
    return v;
  };
  std::uint64_t directory_size = 0;
  std::memcpy(&directory_size, a.data(), 8);
  std::size_t at = 12, data_at = static_cast<std::size_t>(directory_size);
  const std::uint32_t count = u32(8);
  out.entries.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    archive_entry e;
    for (std::wstring* text : {&e.source, &e.destination}) {
      const std::uint32_t n = u32(at);
      if (at + 4 + 2ull * n > a.size()) return false;
      text->assign(reinterpret_cast<const wchar_t*>(a.data() + at + 4), n);
      at += 4 + 2 * static_cast<std::size_t>(n);
    }
    if (at + 16 > a.size()) return false;
    e.kind = u32(at);
    std::memcpy(&e.size, a.data() + at + 4, 8);
    e.crc_at = at + 12;
    e.crc = u32(e.crc_at);
    at += 16;
    e.data_at = data_at;
    data_at += static_cast<std::size_t>(e.size);
    out.entries.push_back(e);
  }
  return at == directory_size && data_at == a.size();
}

inline std::string compress_payload(const std::string& archive) {
  std::string compressed;
  boost::iostreams::filtering_ostreambuf out;
  out.push(boost::iostreams::bzip2_compressor());
  out.push(boost::iostreams::back_inserter(compressed));
  boost::iostreams::copy(boost::iostreams::array_source(archive.data(), archive.size()), out);
  return compressed;
}

// Damage done to a copy of setup.exe's payload.
enum class payload_damage {
  wrong_checksum,  // the directory gives one file a wrong CRC; the stream is sound
  cut_short,       // the compressed stream ends half way, as a download cut off would
  corrupt_block,   // bytes changed inside a compressed block half way through; the
                   // stream's header and first block are intact
};

// The payload of `exe` with that damage, compressed, and its resource's
// language. `file` names the entry whose CRC is made wrong. False when the
// program has no payload that parses, or no such file.
inline bool damaged_payload(const std::wstring& exe, payload_damage damage, const std::wstring& file,
                            std::string& compressed, WORD& language) {
  if (damage == payload_damage::wrong_checksum) {
    payload_archive archive;
    if (!read_payload(exe, archive)) return false;
    bool found = false;
    for (const archive_entry& e : archive.entries)
      if (e.name() == file) {
        archive.bytes[e.crc_at] = static_cast<char>(archive.bytes[e.crc_at] ^ 1);
        found = true;
      }
    if (!found) return false;
    compressed = compress_payload(archive.bytes);
    language = archive.language;
    return true;
  }
  if (!read_payload_resource(exe, compressed, language) || compressed.size() < 4096) return false;
  const std::size_t half = compressed.size() / 2;
  if (damage == payload_damage::cut_short) {
    compressed.resize(half);
  } else {
    for (std::size_t i = half; i < half + 16; ++i) compressed[i] = static_cast<char>(compressed[i] ^ 0x5A);
  }
  return true;
}

// A copy of `exe` at `copy` whose payload resource holds `compressed`
// instead, replaced in place by UpdateResourceW.
inline bool write_payload_copy(const std::wstring& exe, const std::wstring& copy, const std::string& compressed,
                               WORD language) {
  if (!::CopyFileW(exe.c_str(), copy.c_str(), FALSE)) return false;
  HANDLE update = ::BeginUpdateResourceW(copy.c_str(), FALSE);
  if (!update) return false;
  const BOOL replaced = ::UpdateResourceW(update, MAKEINTRESOURCEW(260), MAKEINTRESOURCEW(134), language,
                                          const_cast<char*>(compressed.data()), static_cast<DWORD>(compressed.size()));
  return ::EndUpdateResourceW(update, !replaced) && replaced;
}

}  // namespace qvtest
