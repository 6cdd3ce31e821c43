// UTF-8 helpers for the runner's texts: lines and error output are passed
// on only as valid UTF-8, and cut by characters, never inside one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace claude_text {

bool valid_utf8(std::string_view text);
// Invalid bytes become U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// White space (Unicode's White_Space) removed from both ends of valid UTF-8.
std::string_view trim(std::string_view text);
// The last `count` characters of valid UTF-8, or all of it when shorter.
std::string_view last_chars(std::string_view text, std::size_t count);

}  // namespace claude_text
