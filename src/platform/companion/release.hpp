// A companion program's signed release: the download runs on a named thread
// of its own, its signature is checked against the maker's key, and its
// outcome lands in the program's status record.
#pragma once

#include "platform/companion/record.hpp"
#include "platform/http.hpp"
#include "platform/json.hpp"
#include "platform/minisign.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::companion {

// Runs `download` on a thread named `thread_name` unless one runs already.
// The flag is cleared when the download ends (or could not start).
void start_fetch(FetchFlag& fetching, const std::string& thread_name, std::function<void()> download);

// The most a release manifest may weigh: a few entries of text.
inline constexpr std::uint64_t max_manifest_bytes = 1ull << 20;
// A manifest is small: a service that takes longer than this is failing,
// whatever time the program's download itself is given.
inline constexpr std::chrono::milliseconds manifest_timeout{std::chrono::seconds(30)};

// The texts a release manifest's failures are given, each the program's own.
struct ManifestTexts {
  std::string unreachable;  // the start of "couldn't reach {host} for {program}: {why}"
  std::string no_program;   // no entry for this computer's platform, or no version in it
  std::string odd_version;  // a version that isn't a short version text
  // The start of the failure when the manifest's body broke off or was too big.
  std::string unreadable;
};

// This computer's entry of a release manifest: the document's
// "platforms" member, under the platform key, with its text "version".
struct ReleaseEntry {
  std::string version;
  platform::json entry;  // the whole entry (an object), for the program's own members
};

// Fetches and reads the manifest at `url`, at most `max_manifest_bytes` of
// it within `manifest_timeout` (or the client's time limit when shorter). A failure to fetch it, an error status or a body that isn't JSON:
// `unreachable` and why; a body that broke off or is too big: `unreadable`
// and why. The version must be a short version text (see odd_version),
// judged before anything else is fetched.
std::expected<ReleaseEntry, std::string> fetch_release_entry(const platform::http::Client& client,
                                                             std::string_view url, std::string_view platform_key,
                                                             const ManifestTexts& texts);

// A member of `object` that is a text, else none.
std::optional<std::string> text_member(const platform::json& object, std::string_view key);

// Whether a text from a manifest could step out of the folder it names a file in.
bool odd_path_part(std::string_view text);

// The longest version a manifest may name.
inline constexpr std::size_t max_version_length = 64;

// Whether a manifest's version isn't a short version text: 1 to 64 letters,
// digits, ".", "-" and "+", not "." alone, no "..", and no ".part" or ".exe"
// ending (a name the program-file rule never finds again).
bool odd_version(std::string_view version);

// A release's signature, read and judged before any byte of its file is fetched.
struct VettedRelease {
  platform::minisign::PublicKey key;
  platform::minisign::Signature signature;
  long long signed_at = 0;  // the trusted comment's `timestamp:`
};

// What a release is judged against.
struct ReleaseTrust {
  std::string_view public_key;             // base64 of the maker's minisign key file
  std::optional<long long> installed_at;   // when the release installed now was signed, if known
  std::string_view program;                // "the exchange engine": the start of the failure texts
  std::string_view mismatch;               // the failure when the signature isn't the maker's key's
};

// The file a download address names: its last path part, without query or fragment.
std::string offered_file_name(std::string_view url);

// Any signature the maker ever made verifies, so the signature alone can't
// tell an old release (or another of the maker's files) from the one
// offered. Its trusted comment, which the maker's key covers too, must name
// the file offered at `url` (`file:`) and carry a `timestamp:` later than
// the release installed now. With nothing installed, or no time kept for it,
// any time is taken. Refused with a sentence before anything is fetched.
std::expected<VettedRelease, std::string> vet_release(const ReleaseTrust& trust, std::string_view signature,
                                                      std::string_view url);

// Checks the vetted signature over the bytes as they were downloaded.
std::expected<void, std::string> verify_vetted(const VettedRelease& release, std::string_view bytes,
                                               std::string_view mismatch_text);

// When the release of the program installed now in `folder` (files
// "{program_prefix}{version}") was signed, kept in a small file beside it;
// none when no program is installed or no time was kept (or it can't be read).
inline constexpr std::string_view release_time_file = "release-signed-at";
std::optional<long long> installed_release_time(const std::filesystem::path& folder, std::string_view program_prefix);
// Keeps it after an install (written to a temporary file and renamed).
std::expected<void, std::string> keep_release_time(const std::filesystem::path& folder, long long signed_at);

// Download progress shown in the status record (`fetch_total` once the
// answer starts, `fetched_bytes` as the body arrives).
template <class Status> platform::http::Progress progress_into(std::mutex& status_lock, Status& status) {
  platform::http::Progress progress;
  progress.started = [&status_lock, &status](std::optional<std::uint64_t> total) {
    std::lock_guard lock(status_lock);
    status.fetch_total = total;
  };
  progress.received = [&status_lock, &status](std::uint64_t received) {
    std::lock_guard lock(status_lock);
    status.fetched_bytes = received;
  };
  return progress;
}

// A finished download in the status record: the installed version, or the
// failure text, which stays quiet when a program is already installed (a
// failed update check changes nothing the member can use).
template <class Status>
void record_fetch_outcome(std::mutex& status_lock, Status& status,
                          const std::expected<std::string, std::string>& outcome) {
  std::lock_guard lock(status_lock);
  status.fetched_bytes.reset();
  status.fetch_total.reset();
  if (outcome) {
    status.version = *outcome;
    status.error.reset();
  } else if (!status.version) {
    status.error = outcome.error();
  }
}

}  // namespace platform::companion
