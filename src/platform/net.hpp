// Local network helpers.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace platform {

// A TCP port on 127.0.0.1 that was free a moment ago: bound as port 0,
// listened on, read and closed again. Failure: the system error's text;
// callers report `no_free_port_text` to the user.
std::expected<std::uint16_t, std::string> free_port();
inline constexpr std::string_view no_free_port_text = "no free port on this computer";

}  // namespace platform
