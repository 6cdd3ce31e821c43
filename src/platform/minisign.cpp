/*
 * Reads minisign public-key and signature files and checks signatures with libsodium.
 * parse_public_key and parse_signature split the text with split_lines, base64-decode the key and
 * signature lines with decode, and copy the fixed-size fields into PublicKey and Signature. verify
 * and verify_trusted_comment each start with check_key_id, which also initialises libsodium,
 * before any Ed25519 check. verify checks the data signature first, over the data itself or its
 * BLAKE2b hash, and then the trusted comment. comment_field, signed_time and key_id_text read
 * values out of the parsed results for display or policy.
 */
#include "platform/minisign.hpp"

#include <sodium.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

namespace platform::minisign {

namespace {

constexpr std::string_view untrusted_lead = "untrusted comment:";
constexpr std::string_view trusted_lead = "trusted comment: ";

// Lines at "\n" with a "\r" before it dropped; empty lines at the end removed.
std::vector<std::string_view> split_lines(std::string_view text) {
  // Example: "a\r\nb\n\n" gives "a", "b", "" and the trailing blank is popped, leaving two lines;
  // lines holding only spaces or tabs at the end are popped too.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string_view::npos) lines.pop_back();
  return lines;
}

std::string_view trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Standard base64 with padding; the whole text must decode to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text, std::size_t size) {
  // out gets room beyond `size`, and the `length != size` test below rejects text that decodes to
  // any other byte count.
  std::vector<std::uint8_t> out(size + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // `end` must reach the end of the text, so trailing characters that are not base64 fail instead
  // of being ignored.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  auto lines = split_lines(text);
  std::size_t at = 0;
  while (at < lines.size() && trim(lines[at]).empty()) ++at;
  if (at < lines.size() && lines[at].starts_with(untrusted_lead)) ++at;
  if (at >= lines.size()) return std::unexpected(std::string("the public key has no key line"));
  // 42 bytes: the two algorithm letters, the 8-byte key id, then the 32-byte Ed25519 key.
  auto raw = decode(trim(lines[at]), 2 + 8 + 32);
  if (!raw) return std::unexpected(std::string("the public key isn't a minisign public key"));
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return std::unexpected(std::string("the public key is for an algorithm other than Ed25519"));
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() < 4 || !lines[0].starts_with(untrusted_lead)) {
    return std::unexpected(std::string("the signature isn't a minisign signature"));
  }
  // 74 bytes: two algorithm letters, 8-byte key id, 64-byte signature; lines past the fourth are
  // ignored.
  auto raw = decode(trim(lines[1]), 2 + 8 + 64);
  if (!raw) return std::unexpected(std::string("the signature line isn't valid base64 of a minisign signature"));
  Signature signature;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    signature.prehashed = false;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    signature.prehashed = true;
  } else {
    return std::unexpected(std::string("the signature uses an unknown algorithm"));
  }
  std::memcpy(signature.key_id.data(), raw->data() + 2, 8);
  std::memcpy(signature.signature.data(), raw->data() + 10, 64);
  if (!lines[2].starts_with(trusted_lead)) {
    return std::unexpected(std::string("the signature has no trusted comment"));
  }
  // Kept untrimmed: these exact bytes are what the global signature covers, so any change would
  // make verify_trusted_comment fail.
  signature.trusted_comment = std::string(lines[2].substr(trusted_lead.size()));
  auto global = decode(trim(lines[3]), 64);
  if (!global) return std::unexpected(std::string("the trusted comment's signature isn't valid base64"));
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

namespace {

std::expected<void, std::string> check_key_id(const PublicKey& key, const Signature& signature) {
  // sodium_init returns 1 when already initialised, so only a negative result is a failure and
  // calling it on every check costs little.
  if (sodium_init() < 0) return std::unexpected(std::string("the signature checker couldn't start"));
  if (signature.key_id != key.key_id) {
    return std::unexpected("the signature was made with another key (" + key_id_text(signature.key_id) +
                           ", not " + key_id_text(key.key_id) + ")");
  }
  return {};
}

}  // namespace

std::expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature) {
  if (auto same = check_key_id(key, signature); !same) return same;
  // The global signature covers the signature and the trusted comment, so the
  // comment can't be swapped.
  std::string covered(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  // Covered bytes are the 64 signature bytes followed directly by the comment, with no separator.
  covered += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string("the signature's trusted comment doesn't match"));
  }
  return {};
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view data) {
  if (auto same = check_key_id(key, signature); !same) return same;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int checked;
  if (signature.prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    // Unkeyed BLAKE2b with the 64-byte maximum output; that hash is what an "ED" signature signs.
    crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(), key.key.data());
  }
  if (checked != 0) return std::unexpected(std::string("the signature doesn't match the data"));
  // The trusted comment is checked only after the data matches, so one success covers both.
  return verify_trusted_comment(key, signature);
}

std::optional<std::string_view> comment_field(std::string_view trusted_comment, std::string_view name) {
  while (true) {
    const auto tab = trusted_comment.find('\t');
    std::string_view field = trusted_comment.substr(0, tab);
    // The ':' must come right after the name, so "files:x" does not match "file"; "file:" with
    // nothing after it gives an empty value. Example: in "timestamp:1\tfile:a.gz", "file" skips
    // the first field and returns "a.gz".
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
      return field.substr(name.size() + 1);
    if (tab == std::string_view::npos) return std::nullopt;
    trusted_comment.remove_prefix(tab + 1);
  }
}

std::optional<long long> signed_time(std::string_view trusted_comment) {
  auto field = comment_field(trusted_comment, "timestamp");
  // Digits only, so a sign, spaces or an empty value give none.
  if (!field || field->empty() || field->find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  long long value = 0;
  auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), value);
  // A number too large for long long makes from_chars report an error, which gives none.
  if (error != std::errc{} || end != field->data() + field->size()) return std::nullopt;
  return value;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  std::uint64_t number = 0;
  // Byte 7 is shifted in first and byte 0 last, so bytes 0x01, 0x02, then zeros give 0x0201,
  // printed "201".
  for (int i = 7; i >= 0; --i) number = (number << 8) | key_id[static_cast<std::size_t>(i)];
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  // The do-while writes at least one digit; leading zeros are never printed.
  do {
    text.insert(text.begin(), digits[number & 0x0f]);
    number >>= 4;
  } while (number != 0);
  return text;
}

}  // namespace platform::minisign
