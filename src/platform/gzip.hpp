// Gzip reading in memory over zlib.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform {

// Unpacks one gzip stream whole; bytes after its end are ignored. The text
// of a failure says what is wrong with the data.
std::expected<std::string, std::string> gunzip(std::string_view bytes);

}  // namespace platform
