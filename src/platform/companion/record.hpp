// Pieces of every supervised companion program's record (full nodes, the
// exchange engine, private messages): the count of failed starts with its
// limit, the download flag, and the one rule for when a program may start at
// all. supervised.hpp builds the record from them.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace platform::companion {

// Starts given up after this many failures in a row; a switch of the member's
// or a program that comes up and stays up clears the count.
inline constexpr std::uint32_t restart_limit = 5;

// How long a program must stay up after it came up before its failures are
// forgotten: one that answers and dies a few seconds later still counts, so
// it can't be restarted for ever.
inline constexpr std::chrono::seconds healthy_after{30};

// The failed starts in a row. Its lock is the last taken: never held while
// another is taken.
class RestartCount {
 public:
  std::uint32_t count() const {
    std::lock_guard lock(lock_);
    return count_;
  }
  std::uint32_t add() {
    std::lock_guard lock(lock_);
    return ++count_;
  }
  void reset() {
    std::lock_guard lock(lock_);
    count_ = 0;
  }
  bool exhausted() const { return count() >= restart_limit; }
  // No start is tried again until the member switches the program on again.
  void give_up() {
    std::lock_guard lock(lock_);
    count_ = restart_limit;
  }

 private:
  mutable std::mutex lock_;
  std::uint32_t count_ = 0;
};

// Whether a download of the program is under way (at most one at a time).
class FetchFlag {
 public:
  bool is_set() const {
    std::lock_guard lock(lock_);
    return set_;
  }
  void set(bool value) {
    std::lock_guard lock(lock_);
    set_ = value;
  }
  // Sets the flag; false when it was set already.
  bool begin() {
    std::lock_guard lock(lock_);
    if (set_) return false;
    set_ = true;
    return true;
  }

 private:
  mutable std::mutex lock_;
  bool set_ = false;
};

// The one exit rule: once the application has begun to exit no companion
// program is started again.
bool may_start();

}  // namespace platform::companion
