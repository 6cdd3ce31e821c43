// A companion program's signed release: the download runs on a named thread
// of its own, its signature is checked against the maker's key, and its
// outcome lands in the program's status record.
#pragma once

#include "platform/companion/record.hpp"
#include "platform/http.hpp"
#include "platform/json.hpp"

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::companion {

// Runs `download` on a thread named `thread_name` unless one runs already.
// The flag is cleared when the download ends (or could not start).
void start_fetch(FetchFlag& fetching, const std::string& thread_name, std::function<void()> download);

// The texts a release manifest's failures are given, each the program's own.
struct ManifestTexts {
  std::string unreachable;  // the start of "couldn't reach {host} for {program}: {why}"
  std::string no_program;   // no entry for this computer's platform, or no version in it
  std::string odd_version;  // a version that can't be part of a file name
};

// This computer's entry of a release manifest: the document's
// "platforms" member, under the platform key, with its text "version".
struct ReleaseEntry {
  std::string version;
  platform::json entry;  // the whole entry (an object), for the program's own members
};

// Fetches and reads the manifest at `url`. A failure to fetch it, an error
// status or a body that isn't JSON: `unreachable` and why. The version must
// name a program file "{program_prefix}{version}" (see odd_version).
std::expected<ReleaseEntry, std::string> fetch_release_entry(const platform::http::Client& client,
                                                             std::string_view url, std::string_view platform_key,
                                                             std::string_view program_prefix,
                                                             const ManifestTexts& texts);

// A member of `object` that is a text, else none.
std::optional<std::string> text_member(const platform::json& object, std::string_view key);

// Whether a text from a manifest could step out of the folder it names a file in.
bool odd_path_part(std::string_view text);

// Whether a manifest's version can't name an installed program file
// "{program_prefix}{version}": empty or ".", an odd path part, a control
// character, a ".part" or ".exe" ending, or so long that the file's
// temporary ".part" name is longer than a file name may be.
bool odd_version(std::string_view version, std::string_view program_prefix);

// Checks a minisign signature (base64 of the signature file) over the bytes
// as they were downloaded, with the maker's key (base64 of the key file).
// `mismatch_text` is the failure when the signature is not the key's.
std::expected<void, std::string> verify_release(std::string_view public_key, std::string_view bytes,
                                                std::string_view signature, std::string_view mismatch_text);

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
