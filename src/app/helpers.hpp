// Small helpers shared by the modules that supervise companion programs (full
// nodes, exchange, private messages): the per-module settings file, installed
// program files, a free local port and base64-wrapped minisign texts.
// Plain functions without shared state; callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// `text` without its trailing ".exe", removed repeatedly ("a.exe.exe" -> "a").
std::string trim_exe_suffix(std::string_view text);

// The version of the newest program file "<prefix><version>" in `folder`
// (".exe" trimmed, ".part" downloads ignored): latest modification time,
// then the greater version text byte by byte. None when nothing is installed.
// The version may be empty (a file named exactly as the prefix).
std::optional<std::string> installed_program(const std::filesystem::path& folder, std::string_view prefix);

// A TCP port on 127.0.0.1 that was free a moment ago: bound as port 0,
// listened on, read and closed again. Failure: the system error's text;
// callers report `no_free_port_text` to the user.
std::expected<std::uint16_t, std::string> free_port();
inline constexpr std::string_view no_free_port_text = "no free port on this computer";

// Decodes a base64 text (white space at both ends ignored, canonical "="
// padding, zero trailing bits) that must hold UTF-8. Failure texts:
// "Invalid symbol {byte}, offset {i}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {i}.", "Invalid padding",
// "invalid utf-8 sequence of {n} bytes from index {i}",
// "incomplete utf-8 byte sequence from index {i}".
std::expected<std::string, std::string> decode_base64_text(std::string_view text);
