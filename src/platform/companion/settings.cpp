/*
 * Reads and writes the settings.json record in a folder. Reading loads the whole file and parses
 * it with a callback that flags any repeated top-level key. Every failure to read or parse gives a
 * default Settings. Writing builds the exact record text and passes it to replace_settings_file.
 * That function writes a temporary file with a unique name, syncs it to disk and renames it over
 * the old file.
 */
#include "platform/companion/settings.hpp"

#include "platform/files.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {

namespace {

namespace fs = std::filesystem;

// Parses the settings record; any deviation from it is "not enabled".
std::optional<Settings> parse_settings(const std::string& text) {
  using nlohmann::json;
  // The reader keeps the last of repeated keys; a repeated top-level key must
  // make the file unreadable instead, so watch the keys as they are parsed.
  bool repeated = false;
  std::set<std::string> keys;
  const json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    // Depth 1 means keys of the top-level object. set::insert returns false for a key it already
    // holds, so {"enabled":true,"enabled":false} sets `repeated` on the second "enabled".
    if (event == json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  // With exceptions off, bad JSON or text after the value gives a discarded value instead of
  // throwing.
  const json value = json::parse(text, watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated || !value.is_object()) return std::nullopt;
  const auto enabled = value.find("enabled");
  if (enabled == value.end() || !enabled->is_boolean()) return std::nullopt;
  // Keys other than "enabled" and "name" are ignored. `name` stays empty unless it is present and
  // is text.
  Settings settings{.enabled = enabled->get<bool>(), .name = std::nullopt};
  if (const auto name = value.find("name"); name != value.end()) {
    // A null name leaves `name` empty. Any other type, such as 5, rejects the whole record.
    if (name->is_string()) settings.name = name->get<std::string>();
    else if (!name->is_null()) return std::nullopt;
  }
  return settings;
}

std::expected<void, std::string> replace_settings_file(const fs::path& path, const std::string& bytes) {
  // A reader (a module tick) must never meet a half-written file, so write a
  // temporary file beside it and rename it over the old one.
  static std::atomic<unsigned> counter{0};
  fs::path temp = path;
  // The pid and the counter make the temporary name unique across processes and threads, for
  // example "settings.json.1234.0.tmp". O_EXCL then refuses any file that already exists.
  temp += "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // An interrupted write wrote nothing, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(system_error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  // The data is synced before the rename, so the new name never points at data not yet on disk.
  if (::fdatasync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(system_error_text(error));
  }
  // rename replaces the target in one step within the same directory.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(system_error_text(error));
  }
  return {};
}

}  // namespace

Settings read_settings(const std::filesystem::path& folder) {
  std::ifstream file(folder / "settings.json", std::ios::binary);
  // A missing or unopenable file means switched off with no name.
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  // bad() means the read itself failed, as opposed to the file simply ending.
  if (file.bad()) return {};
  return parse_settings(text.str()).value_or(Settings{});
}

std::expected<void, std::string> write_settings(const std::filesystem::path& folder, bool enabled) {
  return replace_settings_file(folder / "settings.json", enabled ? R"({"enabled":true})" : R"({"enabled":false})");
}

std::expected<void, std::string> write_settings(const std::filesystem::path& folder, bool enabled,
                                                const std::optional<std::string>& name) {
  nlohmann::ordered_json record;
  record["enabled"] = enabled;
  // ordered_json keeps "enabled" first. A missing name is written as an explicit null.
  record["name"] = name ? nlohmann::ordered_json(*name) : nlohmann::ordered_json(nullptr);
  // error_handler_t::replace writes invalid UTF-8 in the name as U+FFFD instead of throwing.
  return replace_settings_file(folder / "settings.json",
                      record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace platform
