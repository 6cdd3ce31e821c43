// Installing a downloaded program: a temporary ".part" file, mode 0755, a
// rename onto the final name, then removal of the older files.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class PartName {
  Append,            // "bisonw-1.0" -> "bisonw-1.0.part"
  ReplaceExtension,  // "simplex-chat-6.4.2" -> "simplex-chat-6.4.part"; no dot: ".part" appended
};

// The temporary name a download of `target` is written to.
std::filesystem::path part_path(const std::filesystem::path& target, PartName how);

// Writes the bytes to the temporary name, flushes them, sets mode 0755 and
// renames onto `target` (replacing it). On failure the system's text; the
// temporary file may be left behind and is never taken for a program.
std::expected<void, std::string> install_program(const std::filesystem::path& target, std::string_view bytes,
                                                 PartName how);

// The same with the content written by `write` into the open temporary file;
// when `write` fails the temporary file is removed.
using WriteContent = std::function<std::expected<void, std::string>(int fd)>;
std::expected<void, std::string> install_program(const std::filesystem::path& target, PartName how,
                                                 const WriteContent& write);

// Removes every entry of `folder` whose name starts with `prefix` and is not
// exactly `keep` (older versions, leftover ".part" files). Failures are ignored.
// `text` without its trailing ".exe", removed repeatedly ("a.exe.exe" -> "a").
std::string trim_exe_suffix(std::string_view text);

// The version of the newest program file "<prefix><version>" in `folder`
// (".exe" trimmed, ".part" downloads ignored): latest modification time,
// then the greater version text byte by byte. None when nothing is installed.
// The version may be empty (a file named exactly as the prefix).
std::optional<std::string> installed_program(const std::filesystem::path& folder, std::string_view prefix);

void remove_other_versions(const std::filesystem::path& folder, std::string_view prefix, std::string_view keep);

}  // namespace platform
