// Polling for the module tests: background threads and child processes move
// a record on in their own time, so tests wait for a state instead of a time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// True as soon as `done` is; false if it still isn't after `limit`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace test_support
