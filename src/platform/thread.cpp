/*
 * Starts detached threads and names threads for the system's thread listings.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace platform {

// Linux allows 16 bytes including the terminating NUL, so a longer name would be rejected rather
// than cut short.
void name_this_thread(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

std::expected<void, std::string> start_named_thread(const std::string& name, std::function<void()> body) {
  try {
    // The name and body are moved into the thread itself, so the caller's copies may end at once.
    std::thread([name, body = std::move(body)] {
      name_this_thread(name);
      body();
    }).detach();
    return {};
  } catch (const std::system_error& error) {
    return std::unexpected(error.code().message());
  }
}

}  // namespace platform
