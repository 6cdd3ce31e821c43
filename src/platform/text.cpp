/*
 * Holds a UTF-8 scanner and a strict base64 decoder. find_utf8_fault reports the first bad
 * sequence from a given offset. lossy_utf8 calls it repeatedly to replace each bad sequence, and
 * decode_base64_text calls it once to turn the first one into an error text. decode_base64 checks
 * its input in a fixed order so that the same bad input always yields the same message.
 */
#include "platform/text.hpp"

#include <cstdint>
#include <optional>

namespace platform {

namespace {

// The first UTF-8 fault of `bytes` from `from` on: where the faulty character
// starts and how many bytes of it are wrong (0 when the text simply ends in
// the middle of a character). None when the rest is valid.
struct Utf8Fault {
  std::size_t index;
  std::size_t length;
};

// Lead bytes C2–DF start 2-byte characters, E0–EF 3-byte and F0–F4 4-byte; any other byte of 0x80
// or more is a one-byte fault. The second-byte ranges reject overlong forms (E0 needs A0 or more,
// F0 needs 90 or more), surrogates (ED needs 9F or less) and values past U+10FFFF (F4 needs 8F or
// less).
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes, std::size_t from = 0) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  std::size_t i = from;
  while (i < bytes.size()) {
    const unsigned char first = at(i);
    if (first < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    std::size_t width = 0;
    if (first >= 0xC2 && first <= 0xDF) width = 2;
    else if (first >= 0xE0 && first <= 0xEF) width = 3;
    else if (first >= 0xF0 && first <= 0xF4) width = 4;
    else return Utf8Fault{start, 1};
    // A lead byte at the very end is an incomplete character, so the length is 0.
    if (start + 1 >= bytes.size()) return Utf8Fault{start, 0};
    const unsigned char second = at(start + 1);
    bool second_ok = continuation(second);
    if (width == 3) {
      second_ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                  (first >= 0xE1 && first <= 0xEC && second >= 0x80 && second <= 0xBF) ||
                  (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                  (first >= 0xEE && second >= 0x80 && second <= 0xBF);
    } else if (width == 4) {
      second_ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                  (first >= 0xF1 && first <= 0xF3 && second >= 0x80 && second <= 0xBF) ||
                  (first == 0xF4 && second >= 0x80 && second <= 0x8F);
    }
    if (!second_ok) return Utf8Fault{start, 1};
    for (std::size_t k = 2; k < width; ++k) {
      if (start + k >= bytes.size()) return Utf8Fault{start, 0};
      // The fault length counts the lead byte and the valid continuations before the break. For
      // example, F0 9F 41 gives length 2, and scanning resumes at the 41.
      if (!continuation(at(start + k))) return Utf8Fault{start, k};
    }
    i = start + width;
  }
  return std::nullopt;
}

}  // namespace

// Copies each valid run, then adds one U+FFFD per fault and skips the faulty bytes. A fault of
// length 0 is a truncated tail, so one replacement ends the text. For example, E2 41 becomes
// U+FFFD followed by "A".
std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  std::size_t from = 0;
  while (const auto fault = find_utf8_fault(bytes, from)) {
    text.append(bytes.substr(from, fault->index - from));
    text.append("\xEF\xBF\xBD");
    if (fault->length == 0) return text;
    from = fault->index + fault->length;
  }
  text.append(bytes.substr(from));
  return text;
}

namespace {

// A sentinel outside 0–63, so it can never be confused with a real symbol value.
constexpr unsigned char invalid_symbol = 0xFF;

unsigned char base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return invalid_symbol;
}

std::string invalid_symbol_text(std::size_t offset, unsigned char symbol) {
  return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}

// Standard alphabet, canonical padding, no trailing bits. The faults are
// looked for in the same order as the usual decoders report them: a stray
// last byte first (a trailing line break), then every complete group before
// the last, then the last group.
std::expected<std::string, std::string> decode_base64(std::string_view input) {
  // body covers every complete group except the last: a length of 8 gives 4, a length of 10 gives
  // 8, and a length of 4 or less gives 0. The last group is checked separately for padding and
  // trailing bits.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(input[i]); };
  const std::size_t remainder = input.size() % 4;
  // A stray final byte, such as a trailing line break, is reported before any other fault, at its
  // own offset.
  if (remainder == 1) {
    const unsigned char last = byte(input.size() - 1);
    if (last != '=' && base64_value(last) == invalid_symbol) return std::unexpected(invalid_symbol_text(input.size() - 1, last));
  }
  const std::size_t body = input.size() < 4 ? 0 : input.size() - (remainder == 0 ? 4 : remainder);

  std::string out;
  out.reserve(input.size() / 4 * 3 + 3);
  // Each group of four symbols carries 24 bits, which become 3 bytes. A '=' here counts as an
  // invalid symbol.
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const unsigned char value = base64_value(byte(i + k));
      if (value == invalid_symbol) return std::unexpected(invalid_symbol_text(i + k, byte(i + k)));
      group = group << 6 | value;
    }
    out.push_back(static_cast<char>(group >> 16));
    out.push_back(static_cast<char>(group >> 8));
    out.push_back(static_cast<char>(group));
  }

  unsigned char symbols[4] = {0, 0, 0, 0};
  std::size_t count = 0, padding = 0, first_padding = 0;
  unsigned char last_symbol = 0;
  for (std::size_t i = body; i < input.size(); ++i) {
    const unsigned char c = byte(i);
    if (c == '=') {
      // '=' in the first or second position of the last group is invalid, because at least two
      // symbols are needed to make one byte.
      if (i - body < 2) return std::unexpected(invalid_symbol_text(i, c));
      if (padding == 0) first_padding = i;
      ++padding;
      continue;
    }
    // A symbol after padding is reported at the offset of the first '=', not at its own offset.
    if (padding > 0) return std::unexpected(invalid_symbol_text(first_padding, '='));
    const unsigned char value = base64_value(c);
    if (value == invalid_symbol) return std::unexpected(invalid_symbol_text(i, c));
    last_symbol = c;
    symbols[count++] = value;
  }
  // Empty input decodes to an empty string. A single symbol after the body is too short: "QUJDR"
  // gives "Invalid input length: 5".
  if (!input.empty() && count < 2) return std::unexpected("Invalid input length: " + std::to_string(body + count));
  // Padding must fill the group to four characters. "QQ==" passes, but both "QQ" and "QQ=" give
  // "Invalid padding".
  if ((padding + count) % 4 != 0) return std::unexpected(std::string("Invalid padding"));

  // Two symbols give 1 byte, three give 2 and four give 3.
  const std::size_t bytes = count * 6 / 8;
  const std::uint32_t packed = std::uint32_t(symbols[0]) << 26 | std::uint32_t(symbols[1]) << 20 |
                               std::uint32_t(symbols[2]) << 14 | std::uint32_t(symbols[3]) << 8;
  // Marks the bits that lie past the decoded bytes, which must be zero. In "QR==", the symbol R
  // sets a bit in the low 24 bits, so the text is "Invalid last symbol 82, offset 1.".
  const std::uint32_t unused = bytes == 0 ? ~0u : ~0u >> (bytes * 8);
  if (count > 0 && (packed & unused) != 0)
    return std::unexpected("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                           std::to_string(body + count - 1) + ".");
  for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<char>(packed >> (24 - 8 * k)));
  return out;
}

}  // namespace

// Only the ends are trimmed: white space inside the text stays in the input and is rejected as an
// invalid symbol. For example, " QQ==\n" decodes to "A".
std::expected<std::string, std::string> decode_base64_text(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  auto decoded = decode_base64(text);
  if (!decoded) return decoded;
  // A fault of length 0 means the text ends inside a character; any other length is reported as a
  // count of bad bytes.
  if (const auto fault = find_utf8_fault(*decoded)) {
    if (fault->length == 0)
      return std::unexpected("incomplete utf-8 byte sequence from index " + std::to_string(fault->index));
    return std::unexpected("invalid utf-8 sequence of " + std::to_string(fault->length) + " bytes from index " +
                           std::to_string(fault->index));
  }
  return decoded;
}

}  // namespace platform
