// Named threads: every long-lived thread of the program carries a name.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace platform {

// Starts a detached thread named `name` and returns at once. Linux shows 15
// bytes of a thread's name: callers keep the full name in their own record.
// Failure: the system's text when no thread can start.
std::expected<void, std::string> start_named_thread(const std::string& name, std::function<void()> body);

// Names the calling thread (its first 15 bytes).
void name_this_thread(const std::string& name);

}  // namespace platform
