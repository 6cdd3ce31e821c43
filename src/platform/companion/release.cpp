#include "platform/companion/release.hpp"

#include "platform/minisign.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/thread.hpp"

#include <climits>

namespace platform::companion {

bool may_start() { return !platform::exiting(); }

void start_fetch(FetchFlag& fetching, const std::string& thread_name, std::function<void()> download) {
  if (!fetching.begin()) return;
  // The flag outlives the thread: records are kept until the process ends.
  auto started = start_named_thread(thread_name, [&fetching, download = std::move(download)] {
    download();
    fetching.set(false);
  });
  // Without a thread no download runs; a later switch may try again.
  if (!started) fetching.set(false);
}

std::expected<void, std::string> verify_release(std::string_view public_key, std::string_view bytes,
                                                std::string_view signature, std::string_view mismatch_text) {
  auto key_text = decode_base64_text(public_key);
  if (!key_text) return std::unexpected(key_text.error());
  auto signature_text = decode_base64_text(signature);
  if (!signature_text) return std::unexpected(signature_text.error());
  auto key = minisign::parse_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto parsed = minisign::parse_signature(*signature_text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!minisign::verify(*key, *parsed, bytes)) return std::unexpected(std::string(mismatch_text));
  return {};
}

std::optional<std::string> text_member(const platform::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool odd_path_part(std::string_view text) {
  return text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos ||
         text.find("..") != std::string_view::npos;
}

bool odd_version(std::string_view version, std::string_view program_prefix) {
  // No version, or a lone dot, names no release a member could tell apart.
  if (version.empty() || version == ".") return true;
  constexpr std::size_t longest_file_name = NAME_MAX;
  if (program_prefix.size() + version.size() + std::string_view(".part").size() > longest_file_name) return true;
  if (odd_path_part(version)) return true;
  // A NUL or control character cuts or bends the file name; a ".part" or
  // ".exe" ending makes a name the program-file rule never finds again.
  for (const char c : version)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return version.ends_with(".part") || version.ends_with(".exe");
}

std::expected<ReleaseEntry, std::string> fetch_release_entry(const platform::http::Client& client,
                                                             std::string_view url, std::string_view platform_key,
                                                             std::string_view program_prefix,
                                                             const ManifestTexts& texts) {
  auto answer = client.get(url);
  if (!answer) return std::unexpected(texts.unreachable + answer.error().text);
  auto manifest = platform::json::parse(answer->body, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return std::unexpected(texts.unreachable + "the manifest isn't JSON");

  ReleaseEntry release;
  if (manifest.is_object()) {
    const auto platforms = manifest.find("platforms");
    if (platforms != manifest.end() && platforms->is_object()) {
      const auto found = platforms->find(platform_key);
      if (found != platforms->end() && found->is_object()) release.entry = std::move(*found);
    }
  }
  auto version = text_member(release.entry, "version");
  if (!version) return std::unexpected(texts.no_program);
  // The version becomes part of a file name in the program's folder.
  if (odd_version(*version, program_prefix)) return std::unexpected(texts.odd_version);
  release.version = std::move(*version);
  return release;
}

}  // namespace platform::companion
