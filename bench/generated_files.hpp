// Generated file contents for the benchmarks: text lines, slowly varying
// numeric records and incompressible runs, in proportions that pack about as
// the product's files do (2.5 : 1 with bzip2).
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline const char* const kWords[] = {"survey", "parcel", "boundary", "contour", "station", "layer",    "grid",
                                     "north",  "east",   "elevation", "datum",  "point",   "line",     "area",
                                     "volume", "section", "profile",  "scale",  "sheet",   "legend",   "symbol",
                                     "hatch",  "colour", "width",     "offset", "angle",   "radius",   "label",
                                     "note",   "revision", "client",  "drawing"};

inline std::string generate(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(size + 4096);
  while (out.size() < size) {
    unsigned pick = rng() % 100;
    if (pick < 55) {  // text lines
      for (int line = 0; line < 20; ++line) {
        out += std::to_string(rng() % 10000);
        int words = 4 + static_cast<int>(rng() % 10);
        for (int w = 0; w < words; ++w) {
          out += ' ';
          out += kWords[rng() % (sizeof kWords / sizeof *kWords)];
        }
        out += ";\r\n";
      }
    } else if (pick < 85) {  // numeric records: slowly varying coordinates
      std::int32_t x = static_cast<std::int32_t>(rng() % 100000), y = static_cast<std::int32_t>(rng() % 100000);
      for (int r = 0; r < 64; ++r) {
        x += static_cast<std::int32_t>(rng() % 64) - 32;
        y += static_cast<std::int32_t>(rng() % 64) - 32;
        std::uint16_t flags = static_cast<std::uint16_t>(rng() % 4);
        out.append(reinterpret_cast<const char*>(&x), 4);
        out.append(reinterpret_cast<const char*>(&y), 4);
        out.append(reinterpret_cast<const char*>(&flags), 2);
      }
    } else {  // already-compressed data (images, embedded archives)
      for (int i = 0; i < 256; ++i) {
        std::uint32_t v = rng();
        out.append(reinterpret_cast<const char*>(&v), 4);
      }
    }
  }
  out.resize(size);
  return out;
}

// `count` file sizes of 16 KB to about 530 KB in proportion, `total` bytes together.
inline std::vector<std::size_t> spread_sizes(std::size_t total, int count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<double> weights;
  double weight_sum = 0;
  for (int i = 0; i < count; ++i) {
    weights.push_back(16384 + rng() % 520000);
    weight_sum += weights.back();
  }
  std::vector<std::size_t> sizes;
  std::size_t sum = 0;
  for (int i = 0; i + 1 < count; ++i) {
    sizes.push_back(static_cast<std::size_t>(weights[i] / weight_sum * double(total)));
    sum += sizes.back();
  }
  sizes.push_back(total - sum);
  return sizes;
}

}  // namespace bench
