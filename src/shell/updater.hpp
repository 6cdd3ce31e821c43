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
//
// Nothing in the answer but the signature is trusted: a replayed older
// release is signed too, and `version` is whatever the answer says. So an
// offer is taken only when its signature is the maker's and the signature's
// trusted comment carries a `timestamp:` later than this build was made: a
// release signed before this build is older than it. The file must come over
// HTTPS (a test build also fetches its stand-in over loopback HTTP).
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

// What an offer is checked against: the maker's key (base64 of a minisign
// public-key file) and when the running build was made (seconds since 1970).
struct Trust {
  std::string pubkey;
  long long built_at = 0;
};

// The `timestamp:` field of a minisign trusted comment (tab-separated
// fields, as minisign and the usual release signers write it); none without one.
std::optional<long long> signed_time(std::string_view trusted_comment);

// Whether an update may be fetched from `url`: HTTPS only, and in a test
// build plain HTTP to this computer.
bool allowed_url(std::string_view url);

// Refuses an offer before any byte of its file is fetched: an address other
// than HTTPS, a signature that isn't the maker's, or one whose signed time
// isn't later than `trust.built_at`.
std::expected<void, std::string> vet(const Offer& offer, const Trust& trust);

// The endpoint template with {{target}}, {{arch}} and {{current_version}} filled in.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version);

// True when `candidate` is a greater semantic version than `current`
// (pre-releases rank below their release; build metadata is ignored).
// A text that isn't a semantic version is never greater.
bool is_newer(std::string_view candidate, std::string_view current);

// Asks each endpoint in turn; none when the service has nothing newer than
// `current_version`. An offer that fails `vet` is a failure. Only the given
// headers go with the request.
std::expected<std::optional<Offer>, std::string> check(const std::vector<std::string>& endpoints,
                                                       std::string_view current_version,
                                                       const std::map<std::string, std::string>& headers,
                                                       const Trust& trust);

// Download events, in order: started (the announced length, if any), one
// chunk per piece of the body, and finished once the whole step is done:
// after the install when installing, so nothing claims a restart that won't come.
struct Events {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
  std::function<void()> finished;
};

// The most an update may weigh.
inline constexpr std::uint64_t max_update_bytes = 512ull << 20;

// Vets the offer, downloads its file and checks its signature. Nothing is
// written to disk; `events.finished` is left to the caller.
std::expected<std::string, std::string> download(const Offer& offer, const Trust& trust, const Events& events);

// Whether an update can be put in place of `target`, found out before
// anything is downloaded: the program file is there and its folder takes a
// new file. Temporary files a dead install left there are removed first.
std::expected<void, std::string> prepare_install(const std::filesystem::path& target);

// Puts `bytes` in place of the program file at `target`: a temporary file in
// the same folder, flushed, given the old file's mode, renamed over it. On
// failure the old program is untouched.
std::expected<void, std::string> install(const std::filesystem::path& target, std::string_view bytes);

// prepare_install, download, install; `events.finished` once installed.
std::expected<void, std::string> download_and_install(const Offer& offer, const Trust& trust,
                                                      const std::filesystem::path& target, const Events& events);

// The running program's own file.
std::filesystem::path running_program();

}  // namespace shell::updater
