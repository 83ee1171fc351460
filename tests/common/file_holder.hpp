// Another process holding a file open (engine_hold_file, built in
// tests/engine) until the test lets it go.
#pragma once
#include "support/handle.hpp"
#include "tests/common/test_support.hpp"
#include <windows.h>
#include <memory>
#include <string>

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

}  // namespace qvtest
