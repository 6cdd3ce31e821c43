/*
 * Keeps one row per key with its last wait and the time the next try may start, all under one
 * mutex: failed lengthens the wait, wait_before reads what is left of it, and succeeded or
 * forget_all drops rows.
 */
#include "platform/backoff.hpp"

#include <algorithm>

namespace platform {

Backoff::Millis Backoff::wait_before(std::string_view key, Clock::time_point now) const {
  std::lock_guard guard(lock_);
  auto found = rows_.find(key);
  if (found == rows_.end() || found->second.next <= now) return Millis{0};
  // Rounded up: a caller that sleeps this long is never a moment early.
  return std::chrono::ceil<Millis>(found->second.next - now);
}

void Backoff::failed(std::string_view key, Millis cap, Clock::time_point now) {
  std::lock_guard guard(lock_);
  auto found = rows_.find(key);
  if (found == rows_.end()) found = rows_.emplace(std::string(key), Row{}).first;
  Row& row = found->second;
  const Millis longest = std::max(cap, first_wait);
  // The first failure waits one second, then each doubles: with a 5000 ms cap the waits run 1000,
  // 2000, 4000, 5000, 5000. A cap under one second is raised to first_wait.
  row.wait = row.wait.count() == 0 ? first_wait : std::min(row.wait * 2, longest);
  row.next = now + row.wait;
}

void Backoff::succeeded(std::string_view key) {
  std::lock_guard guard(lock_);
  if (auto found = rows_.find(key); found != rows_.end()) rows_.erase(found);
}

void Backoff::forget_all() {
  std::lock_guard guard(lock_);
  rows_.clear();
}

}  // namespace platform
