/*
 * Hashes the bytes with libsodium SHA-256 and spells the 32-byte result as 64 lower-case hex
 * digits.
 */
#include "platform/digest.hpp"

#include <sodium.h>

namespace platform {

std::string digest_text(std::string_view bytes) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * sizeof hash);
  for (unsigned char b : hash) {
    // High nibble first, so byte 0xa7 gives "a" then "7".
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0x0f]);
  }
  return text;
}

}  // namespace platform
