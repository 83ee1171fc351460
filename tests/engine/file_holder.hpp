// Another process holding a file open (tests/common/file_holder.hpp), and
// the writer's pauses between read-back attempts counted instead of spent.
#pragma once
#include "engine/payload.hpp"
#include "tests/common/file_holder.hpp"
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qvtest {

// While it lives, the writer's pauses between two read-back attempts are
// recorded here and cost no time; `on_pause` runs at each one.
class counted_pauses {
public:
  explicit counted_pauses(std::function<void(std::size_t)> on_pause = {}) : on_pause_(std::move(on_pause)) {
    current() = this;
    previous_ = set_read_back_pause(&record);
  }
  ~counted_pauses() {
    set_read_back_pause(previous_);
    current() = nullptr;
  }
  counted_pauses(const counted_pauses&) = delete;
  counted_pauses& operator=(const counted_pauses&) = delete;

  std::vector<std::uint32_t> delays;

private:
  static counted_pauses*& current() {
    static counted_pauses* instance = nullptr;
    return instance;
  }
  static void record(std::uint32_t milliseconds) {
    counted_pauses* self = current();
    self->delays.push_back(milliseconds);
    if (self->on_pause_) self->on_pause_(self->delays.size());
  }
  std::function<void(std::size_t)> on_pause_;
  retry_pause previous_ = nullptr;
};

}  // namespace qvtest
