// Small file helpers whose failures read as the system's own text.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The system's text for an errno value ("No such file or directory").
std::string system_error_text(int errnum);

// The whole file as bytes.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes all bytes (no temporary file).
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes,
                                            mode_t mode = 0666);

// Writes the bytes to `path` + ".tmp" (made anew with `mode`, less the umask),
// flushes it to disk and renames it onto `path`, so a reader never meets a
// half-written file.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              mode_t mode = 0644);

}  // namespace platform
