// Whether a lock is held: asked from another thread, so a lock the caller
// itself holds counts as held.
#pragma once

#include <future>
#include <mutex>

namespace test_support {

inline bool held_elsewhere(std::mutex& lock) {
  return std::async(std::launch::async, [&] {
           if (!lock.try_lock()) return true;
           lock.unlock();
           return false;
         }).get();
}

}  // namespace test_support
