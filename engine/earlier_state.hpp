#pragma once
#include <cstdint>

// The earlier installation, as the installed program's version tells it.
// The values are those the installation settings have always held.
enum class EarlierState : std::int32_t {
  None = 0,
  SameVersion = 1,
  OlderVersion = 2,
  NewerVersion = -1,
};
