// What every supervised companion program (full nodes, the exchange engine,
// private messages) keeps beside its own record: the count of failed starts
// with its limit, the download flag, and the one rule for when a program may
// start at all.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace platform::companion {

// Starts given up after this many failures in a row; a switch of the member's
// or a program that comes up clears the count.
inline constexpr std::uint32_t restart_limit = 5;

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

// Takes the running program out of its slot (under the slot's lock only), so
// the caller stops it with no lock of the record held.
template <class Run> std::optional<Run> take_run(std::mutex& run_lock, std::optional<Run>& slot) {
  std::optional<Run> run;
  std::lock_guard lock(run_lock);
  run.swap(slot);
  return run;
}

// Whether the running program is other than the installed one (an update was
// installed, or the program removed): such a program is stopped.
template <class Run, class Status>
bool runs_other_version(std::mutex& run_lock, const std::optional<Run>& slot, std::mutex& status_lock,
                        const Status& status, const std::optional<std::string>& installed) {
  std::lock_guard run(run_lock);
  if (!slot) return false;
  std::lock_guard lock(status_lock);
  return status.version != installed;
}

// The one exit rule: once the application has begun to exit no companion
// program is started again.
bool may_start();

}  // namespace platform::companion
