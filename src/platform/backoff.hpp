// Pacing of requests to a host that just failed: after a failure the next try
// waits, the wait doubling from one second up to a cap, and one success
// forgets it. Keyed by any text (a host and port); safe from any thread.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class Backoff {
 public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;

  static constexpr Millis first_wait{1000};

  // How long `key` must still wait before it is asked again; zero when it may be asked now.
  Millis wait_before(std::string_view key, Clock::time_point now = Clock::now()) const;
  // A failed or unreadable answer: the next try waits, twice as long as the
  // last wait of this row of failures, never longer than `cap`.
  void failed(std::string_view key, Millis cap, Clock::time_point now = Clock::now());
  void succeeded(std::string_view key);
  void forget_all();

 private:
  struct Row {
    Millis wait{0};
    Clock::time_point next;
  };
  mutable std::mutex lock_;
  std::map<std::string, Row, std::less<>> rows_;
};

}  // namespace platform
