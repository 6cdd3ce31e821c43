// Self-update: asks the update service whether a newer signed build exists,
// downloads it, checks its minisign signature under the built-in key and puts
// it in place of the running program. The window's thread never runs these:
// each call blocks on the network or the disk.
//
// The update service answers GET {endpoint} with
//   204                     no update for this edition, platform and channel
//   200 {"version", "notes", "pub_date", "url", "signature"}
// where `signature` is the base64 of a minisign signature file of the bytes
// at `url`. The request carries the page's `X-Update-Channel` header.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::updater {

struct Offer {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // base64 of a minisign signature file
};

// The endpoint template with {{target}}, {{arch}} and {{current_version}} filled in.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version);

// True when `candidate` is a greater semantic version than `current`
// (pre-releases rank below their release; build metadata is ignored).
// A text that isn't a semantic version is never greater.
bool is_newer(std::string_view candidate, std::string_view current);

// Asks each endpoint in turn; none when the service has nothing newer than
// `current_version`. Only the given headers go with the request.
std::expected<std::optional<Offer>, std::string> check(const std::vector<std::string>& endpoints,
                                                       std::string_view current_version,
                                                       const std::map<std::string, std::string>& headers);

// Download events, in order: started (the announced length, if any), one
// chunk per piece of the body, finished once the bytes are verified.
struct Events {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
  std::function<void()> finished;
};

// The most an update may weigh.
inline constexpr std::uint64_t max_update_bytes = 512ull << 20;

// Downloads the offer's file and checks its signature under `pubkey` (base64
// of a minisign public-key file). Nothing is written to disk.
std::expected<std::string, std::string> download(const Offer& offer, std::string_view pubkey, const Events& events);

// Puts `bytes` in place of the program file at `target`: a temporary file in
// the same folder, flushed, given the old file's mode, renamed over it. On
// failure the old program is untouched.
std::expected<void, std::string> install(const std::filesystem::path& target, std::string_view bytes);

// The running program's own file.
std::filesystem::path running_program();

}  // namespace shell::updater
