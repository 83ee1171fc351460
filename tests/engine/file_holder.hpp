// Another process holding a file open (engine_hold_file) until the test lets
// it go, and the writer's pauses between read-back attempts counted instead
// of spent.
#pragma once
#include "engine/payload.hpp"
#include "support/handle.hpp"
#include "tests/common/test_support.hpp"
#include <windows.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qvtest {

class file_holder {
public:
  // Holds `path` without read sharing (writers let in), or without any
  // sharing when `exclusive`; started() is true once it holds it.
  file_holder(const std::wstring& path, bool exclusive) {
    static unsigned serial = 0;
    const std::wstring base = L"qvtest-hold-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    qv::unique_handle ready(::CreateEventW(nullptr, TRUE, FALSE, (base + L"-ready").c_str()));
    release_.reset(::CreateEventW(nullptr, TRUE, FALSE, (base + L"-release").c_str()));
    const std::wstring exe = binary_dir() + L"\\tests\\engine\\engine_hold_file.exe";
    process_ = std::make_unique<child_process>(quote(exe) + L" " + quote(path) + L" " + base + L"-release " + base +
                                               L"-ready" + (exclusive ? L" exclusive" : L""));
    if (process_->started()) {
      HANDLE both[2] = {ready.get(), process_->handle()};
      holding_ = ::WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
    }
  }
  ~file_holder() { release(); }
  file_holder(const file_holder&) = delete;
  file_holder& operator=(const file_holder&) = delete;

  bool holding() const { return holding_; }
  // Lets the file go; the helper's exit code (0: it held it until now).
  long release() {
    if (!process_) return -1;
    ::SetEvent(release_.get());
    const long code = process_->wait(20000);
    process_.reset();
    holding_ = false;
    return code;
  }

private:
  qv::unique_handle release_;
  std::unique_ptr<child_process> process_;
  bool holding_ = false;
};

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
