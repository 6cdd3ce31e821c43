// The settings file of a companion program's folder: whether the member
// switched it on (and, for private messages, the display name).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The record of a module folder's "settings.json".
struct Settings {
  bool enabled = false;
  std::optional<std::string> name;  // private messages only
};

// Reads "<folder>/settings.json". Never fails: a missing or unreadable file,
// bad JSON, trailing text, a missing or non-boolean `enabled`, a `name` that
// is neither text nor null, or a key given twice all read as {false, none}.
Settings read_settings(const std::filesystem::path& folder);

// Full node and exchange: writes exactly {"enabled":true} or {"enabled":false}.
// Private messages: writes {"enabled":…,"name":…} (null when no name).
// The file is replaced atomically (temporary file, then rename). Failure: the
// system error's text.
std::expected<void, std::string> write_settings(const std::filesystem::path& folder, bool enabled);
std::expected<void, std::string> write_settings(const std::filesystem::path& folder, bool enabled,
                                                const std::optional<std::string>& name);

}  // namespace platform
