// Signature checks with real minisign signatures, SHA-256 and gunzip.
#include "platform/text.hpp"
#include "fake_http.hpp"
#include "platform/digest.hpp"
#include "platform/gzip.hpp"
#include "platform/minisign.hpp"
#include "platform/services.hpp"

#include <gtest/gtest.h>

namespace ms = platform::minisign;

namespace {

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& text, int index, const std::string& line) {
  // Builds the result one line at a time and gives every written line a trailing newline,
  // including a last line that had none. An index past the last line changes nothing but that
  // newline. For example, "a\nb" with index 1 and "c" gives "a\nc\n".
  std::string out;
  std::size_t at = 0;
  for (int i = 0; at < text.size(); ++i) {
    std::size_t end = text.find('\n', at);
    std::string current = text.substr(at, end - at);
    out += (i == index ? line : current) + "\n";
    // When no newline is left, the substr above took the rest of the text, and moving to the end
    // stops the loop.
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

std::string line_of(const std::string& text, int index) {
  std::size_t at = 0;
  // Each step moves just past the next newline, so `index` steps land on the start of line
  // `index`.
  for (int i = 0; i < index; ++i) at = text.find('\n', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

// The key is parsed before the signature, so a case that breaks both reports the key's error.
// Verification runs only when both parse.
std::expected<void, std::string> check(const std::string& key_text, const std::string& signature_text,
                                       std::string_view data) {
  auto key = ms::parse_public_key(key_text);
  if (!key) return std::unexpected(key.error());
  auto signature = ms::parse_signature(signature_text);
  if (!signature) return std::unexpected(signature.error());
  return ms::verify(*key, *signature, data);
}

}  // namespace

// Each case differs from the accepted "prehashed" case in one input, so the expected error prefix
// names the single check that fails.
TEST(Minisign, VerificationTable) {
  const std::string data = "the program, still compressed\n";
  const auto ours = fake_http::Signer::test_key();
  const auto other = fake_http::Signer::fresh();
  const std::string key = ours.public_key_text();
  const std::string prehashed = ours.sign(data);
  const std::string legacy = ours.sign(data, /*legacy=*/true);
  std::string flipped = data;
  // Flips the low bit of byte 3. That byte is the space after "the", so it becomes '!' and the
  // data's length is unchanged.
  flipped[3] ^= 0x01;
  std::string bad_base64 = line_of(prehashed, 1);
  // '*' is outside the base64 alphabet, so only the decoding step can reject this line.
  bad_base64[10] = '*';

  struct Case {
    const char* name;
    std::string key, signature, data;
    // An empty error means the case must be accepted.
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"prehashed", key, prehashed, data, ""},
      {"legacy", key, legacy, data, ""},
      {"key line alone", line_of(key, 1), prehashed, data, ""},
      {"crlf line ends", key, with_line(prehashed, 0, "untrusted comment: x\r"), data, ""},
      {"another key", key, other.sign(data), data, "the signature was made with another key"},
      {"one changed byte", key, prehashed, flipped, "the signature doesn't match the data"},
      {"one changed byte, legacy", key, legacy, flipped, "the signature doesn't match the data"},
      {"changed trusted comment", key, with_line(prehashed, 2, "trusted comment: timestamp:1\tfile:other"), data,
       "the signature's trusted comment doesn't match"},
      {"bad base64 in the signature", key, with_line(prehashed, 1, bad_base64), data,
       "the signature line isn't valid base64 of a minisign signature"},
      {"bad base64 in the key", with_line(key, 1, "RW*" + line_of(key, 1).substr(3)), prehashed, data,
       "the public key isn't a minisign public key"},
      {"not a signature file", key, "hello\n", data, "the signature isn't a minisign signature"},
      {"no trusted comment", key, with_line(prehashed, 2, "comment: x"), data, "the signature has no trusted comment"},
  };
  // SCOPED_TRACE puts the case's name on any failure inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = check(c.key, c.signature, c.data);
    if (c.error.empty()) {
      EXPECT_TRUE(outcome.has_value()) << outcome.error();
    } else {
      // This is an ASSERT so that error() is read only when there is an error.
      ASSERT_FALSE(outcome.has_value());
      // Only the prefix is compared, so the message may carry detail after it.
      EXPECT_TRUE(outcome.error().starts_with(c.error)) << outcome.error();
    }
  }
}

// Checks the fields that parsing fills in. The sign call with `true` makes a legacy, non-prehashed
// signature.
TEST(Minisign, PrehashedFlagAndKeyIdAreRead) {
  const auto ours = fake_http::Signer::test_key();
  auto signature = ms::parse_signature(ours.sign("x"));
  auto legacy = ms::parse_signature(ours.sign("x", true));
  auto key = ms::parse_public_key(ours.public_key_text());
  ASSERT_TRUE(signature && legacy && key);
  EXPECT_TRUE(signature->prehashed);
  EXPECT_FALSE(legacy->prehashed);
  // The trusted comment is stored without its "trusted comment: " label.
  EXPECT_EQ(signature->trusted_comment, "timestamp:0\tfile:fixture");
  // The id minisign printed in the key's comment line.
  EXPECT_EQ(ms::key_id_text(key->key_id), "527CED35DB5734D");
}

// The key a test build carries decodes through the program's own base64 step
// and accepts what the tests sign, as a manifest's signature arrives.
TEST(Minisign, BuiltInTestKeyVerifiesManifestSignatures) {
  const std::string data = "payload";
  // The built-in key is base64 of the whole key file, comment line included. It decodes to text
  // that parse_public_key takes as a file would be.
  auto key_text = platform::decode_base64_text(services::maker_public_key);
  ASSERT_TRUE(key_text) << key_text.error();
  // sign_base64 wraps the signature file the way a manifest carries it, so it must be decoded
  // before checking.
  auto signature_text = platform::decode_base64_text(fake_http::Signer::test_key().sign_base64(data));
  ASSERT_TRUE(signature_text) << signature_text.error();
  EXPECT_TRUE(check(*key_text, *signature_text, data));
  // Pins the length of the encoded key text.
  EXPECT_EQ(services::maker_public_key.size(), 152u);
}

TEST(Digest, Sha256AsLowerCaseHex) {
  // The digest comes back as 64 lowercase hex characters. The empty input still has a fixed
  // digest.
  EXPECT_EQ(platform::digest_text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(platform::digest_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Gzip, UnpacksAndRefusesBrokenData) {
  // Fills 600 KiB with bytes cycling through 251 values in steps of 7919. For example, byte 1 is
  // 7919 % 251 = 138.
  std::string big(600 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  auto packed = fake_http::gzip(big);
  auto unpacked = platform::gunzip(packed);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(*unpacked, big);

  // Members in a row are one file; whatever follows the last must be gzip too.
  auto two = platform::gunzip(fake_http::gzip("first ") + fake_http::gzip("second"));
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(*two, "first second");

  std::string corrupt = packed;
  // XOR with 0x55 changes bits in the middle of the compressed bytes, and unpacking must refuse
  // the result.
  corrupt[corrupt.size() / 2] ^= 0x55;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // "truncated second member" keeps a whole valid first member, so the failure can only come from
  // the incomplete data that follows it.
  const Case broken[] = {
      {"empty", ""},
      {"not gzip", "plain text, not gzip"},
      {"truncated", packed.substr(0, packed.size() / 2)},
      {"corrupt", corrupt},
      {"trailing text", packed + "trailing"},
      {"truncated second member", packed + packed.substr(0, 20)},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    auto outcome = platform::gunzip(c.bytes);
    // This is an ASSERT so that error() is read only after a failure.
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().starts_with("the gzip data")) << outcome.error();
  }
}
