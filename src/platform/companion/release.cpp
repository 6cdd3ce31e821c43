/*
 * Judges a companion program's release before and after its download. fetch_release_entry reads
 * this platform's manifest entry and refuses versions that could be bad file names. vet_release
 * reads the maker's signature and holds its trusted comment to the file offered and to the signing
 * time of the installed release. verify_vetted then checks the downloaded bytes against that
 * signature, and keep_release_time stores the time that installed_release_time reads back for the
 * next vet_release. start_fetch runs a download on its own thread, behind a FetchFlag that allows
 * one at a time.
 */
#include "platform/companion/release.hpp"

#include "platform/files.hpp"
#include "platform/install.hpp"
#include "platform/minisign.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/thread.hpp"

#include <algorithm>
#include <charconv>

namespace platform::companion {

bool may_start() { return !platform::exiting(); }

void start_fetch(FetchFlag& fetching, const std::string& thread_name, std::function<void()> download) {
  // begin checks and sets the flag under one lock, so a second call while a download runs starts
  // nothing.
  if (!fetching.begin()) return;
  // The flag outlives the thread: records are kept until the process ends.
  auto started = start_named_thread(thread_name, [&fetching, download = std::move(download)] {
    download();
    // Cleared only after the download returns, so the next start_fetch may run.
    fetching.set(false);
  });
  // Without a thread no download runs; a later switch may try again.
  if (!started) fetching.set(false);
}

namespace {

struct Signed {
  minisign::PublicKey key;
  minisign::Signature signature;
};

// The maker's key and a signature, each from the base64 of its minisign file.
std::expected<Signed, std::string> read_signed(std::string_view public_key, std::string_view signature) {
  // Each step's failure is returned in turn: key text, signature text, parsed key, parsed
  // signature.
  auto key_text = decode_base64_text(public_key);
  if (!key_text) return std::unexpected(key_text.error());
  auto signature_text = decode_base64_text(signature);
  if (!signature_text) return std::unexpected(signature_text.error());
  auto key = minisign::parse_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto parsed = minisign::parse_signature(*signature_text);
  if (!parsed) return std::unexpected(parsed.error());
  return Signed{*key, std::move(*parsed)};
}

}  // namespace

std::string offered_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  if (auto slash = url.rfind('/'); slash != std::string_view::npos) url.remove_prefix(slash + 1);
  return std::string(url);
}

std::expected<VettedRelease, std::string> vet_release(const ReleaseTrust& trust, std::string_view signature,
                                                      std::string_view url) {
  auto read = read_signed(trust.public_key, signature);
  if (!read) return std::unexpected(read.error());
  // The comment is read only once the maker's key is known to cover it.
  if (!minisign::verify_trusted_comment(read->key, read->signature)) return std::unexpected(std::string(trust.mismatch));
  const minisign::Signature& parsed = read->signature;

  const std::string program(trust.program);
  const std::string offered = offered_file_name(url);
  // The file: field must equal the offered name exactly; a signature for another of the maker's
  // files stops here.
  const auto named = minisign::comment_field(parsed.trusted_comment, "file");
  if (!named) return std::unexpected(program + "'s signature doesn't name the file it was made for");
  if (*named != offered)
    return std::unexpected(program + "'s signature was made for another file (" + lossy_utf8(*named) + "), not " +
                           offered);
  const auto signed_at = minisign::signed_time(parsed.trusted_comment);
  if (!signed_at) return std::unexpected(program + "'s signature doesn't say when it was made");
  // Equal times are refused too, so the same signed release offered again isn't taken as newer;
  // without installed_at any time passes.
  if (trust.installed_at && *signed_at <= *trust.installed_at)
    return std::unexpected(program + " on offer was signed no later than the release installed now, so it isn't newer");
  return VettedRelease{read->key, std::move(read->signature), *signed_at};
}

std::expected<void, std::string> verify_vetted(const VettedRelease& release, std::string_view bytes,
                                               std::string_view mismatch_text) {
  // Checks the whole downloaded body against the signature and key kept from vet_release.
  if (!minisign::verify(release.key, release.signature, bytes)) return std::unexpected(std::string(mismatch_text));
  return {};
}

std::optional<long long> installed_release_time(const std::filesystem::path& folder, std::string_view program_prefix) {
  // A time file left beside a removed program is ignored, so it can't hold back a fresh install.
  if (!installed_program(folder, program_prefix)) return std::nullopt;
  auto text = read_file(folder / release_time_file);
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  while (digits.ends_with('\n')) digits.remove_suffix(1);
  long long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be digits of a value of zero or more: "42\n" gives 42; "", "4x" and "-5"
  // give none.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || value < 0) return std::nullopt;
  return value;
}

std::expected<void, std::string> keep_release_time(const std::filesystem::path& folder, long long signed_at) {
  return replace_file(folder / release_time_file, std::to_string(signed_at) + "\n");
}

std::optional<std::string> text_member(const platform::json& object, std::string_view key) {
  // A null or non-object value gives none; fetch_release_entry relies on this when no platform
  // entry was found.
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool odd_path_part(std::string_view text) {
  return text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos ||
         text.find("..") != std::string_view::npos;
}

bool odd_version(std::string_view version) {
  // "." alone would name the program's folder itself.
  if (version.empty() || version.size() > max_version_length || version == ".") return true;
  for (const char c : version) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-' || c == '+';
    if (!allowed) return true;
  }
  // ".." could step out of the folder; a ".part" or ".exe" ending makes a
  // name the program-file rule never finds again.
  return version.find("..") != std::string_view::npos || version.ends_with(".part") || version.ends_with(".exe");
}

std::expected<ReleaseEntry, std::string> fetch_release_entry(const platform::http::Client& client,
                                                             std::string_view url, std::string_view platform_key,
                                                             const ManifestTexts& texts) {
  // A client limit of zero or less is passed over; otherwise the shorter applies: a 10 s client
  // gives 10 s, a 60 s client gives 30 s.
  const auto client_limit = client.options().timeout;
  const auto timeout = client_limit.count() > 0 ? std::min(client_limit, std::chrono::milliseconds(manifest_timeout))
                                                : std::chrono::milliseconds(manifest_timeout);
  auto answer = client.send({.url = std::string(url), .max_body = max_manifest_bytes, .timeout = timeout});
  if (!answer) {
    if (answer.error().stage == platform::http::Error::Stage::Body)
      return std::unexpected(texts.unreadable + answer.error().text);
    return std::unexpected(texts.unreachable + answer.error().text);
  }
  // Parsed without exceptions: a body that isn't JSON comes back as a discarded value.
  auto manifest = platform::json::parse(answer->body, nullptr, /*allow_exceptions=*/false);
  // Frees the body's memory, up to 1 MiB, while the parsed document is kept.
  std::string().swap(answer->body);
  if (manifest.is_discarded()) {
    platform::http::Client::note_unreadable(url);
    return std::unexpected(texts.unreachable + "the manifest isn't JSON");
  }

  ReleaseEntry release;
  // A missing or wrong-typed "platforms" or platform member leaves entry null, so the version read
  // below finds nothing and the no_program text is returned.
  if (manifest.is_object()) {
    const auto platforms = manifest.find("platforms");
    if (platforms != manifest.end() && platforms->is_object()) {
      const auto found = platforms->find(platform_key);
      if (found != platforms->end() && found->is_object()) release.entry = std::move(*found);
    }
  }
  auto version = text_member(release.entry, "version");
  // An entry with no version, or a version that isn't text, counts as no program for this
  // platform.
  if (!version) return std::unexpected(texts.no_program);
  // The version becomes part of a file name in the program's folder.
  if (odd_version(*version)) return std::unexpected(texts.odd_version);
  release.version = std::move(*version);
  return release;
}

}  // namespace platform::companion
