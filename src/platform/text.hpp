// Text checks shared by the companion programs' downloads: base64-wrapped
// minisign texts and file names read as UTF-8.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform {

// Decodes a base64 text (white space at both ends ignored, canonical "="
// padding, zero trailing bits) that must hold UTF-8. Failure texts:
// "Invalid symbol {byte}, offset {i}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {i}.", "Invalid padding",
// "invalid utf-8 sequence of {n} bytes from index {i}",
// "incomplete utf-8 byte sequence from index {i}".
std::expected<std::string, std::string> decode_base64_text(std::string_view text);

// The bytes as text: every invalid UTF-8 sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace platform
