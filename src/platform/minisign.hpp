// Minisign signature checks over libsodium: public-key and signature files
// as text, the legacy ("Ed") and prehashed ("ED", BLAKE2b-512) forms, the key
// id and the trusted comment's global signature.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " lead
  std::array<std::uint8_t, 64> global_signature{};
};

// A public-key file's text (comment line, key line), or the key line alone.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// A signature file's text: untrusted comment, signature, trusted comment,
// global signature, one per line.
std::expected<Signature, std::string> parse_signature(std::string_view text);

// Checks the key id and the trusted comment's global signature: the comment
// is the key holder's, whatever data the signature turns out to cover.
std::expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature);

// Checks the key id, the signature over `data` and the trusted comment.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view data);

// A field of a trusted comment: tab-separated "name:value" fields, as
// minisign and the usual release signers write them
// ("timestamp:1765000000\tfile:ostravine-1.2.gz"). None without one.
std::optional<std::string_view> comment_field(std::string_view trusted_comment, std::string_view name);

// The comment's `timestamp:` (seconds since 1970); none without a readable one.
std::optional<long long> signed_time(std::string_view trusted_comment);

// The key id as minisign prints it: upper-case hex of the little-endian number.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace platform::minisign
