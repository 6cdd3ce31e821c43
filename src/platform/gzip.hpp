// Gzip reading in memory over zlib.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Unpacks one gzip stream whole; bytes after its end are ignored. The text
// of a failure says what is wrong with the data.
std::expected<std::string, std::string> gunzip(std::string_view bytes);

// The same, handing the unpacked bytes to `sink` piece by piece (at most
// 256 KiB each) instead of keeping them; a sink's failure ends it with that text.
std::expected<void, std::string> gunzip_into(
    std::string_view bytes, const std::function<std::expected<void, std::string>(std::string_view piece)>& sink);

}  // namespace platform
