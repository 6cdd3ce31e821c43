// SHA-256 digests for pinned downloads.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits, two per byte.
std::string digest_text(std::string_view bytes);

}  // namespace platform
