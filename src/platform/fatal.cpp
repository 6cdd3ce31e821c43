/*
 * Prints the message to stderr, flushes it, and exits at once with status 101, skipping exit
 * handlers.
 */
#include "platform/json.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace platform
