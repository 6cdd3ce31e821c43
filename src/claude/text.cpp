/*
 * Decodes UTF-8 one sequence at a time with a strict checker, and builds validation, lossy repair,
 * trimming and tail cutting on it. Validation and repair walk forward through decode. Trim and
 * last_chars walk backward with char_start, which finds a lead byte only by skipping continuation
 * bytes, so they need valid UTF-8 to stop on character boundaries.
 */
#include "claude/text.hpp"

#include <cstdint>

namespace claude_text {

namespace {

// Length of the well-formed sequence at the start of `s` (0: ill-formed),
// and its code point.
std::size_t decode(std::string_view s, char32_t& cp) {
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  // The bound is checked first, so a sequence cut off by the end of s fails instead of reading
  // past it.
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  std::uint8_t lead = b(0);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (!cont(i)) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Catches what the lead test lets through: overlong forms such as C0 80 (value 0, under min
  // 0x80), surrogates, and values past U+10FFFF from F4 90 or from leads F5 to F7.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Start of the character that ends just before `end` in valid UTF-8.
std::size_t char_start(std::string_view text, std::size_t end) {
  // end must be above 0; trim calls this only on non-empty text and last_chars only while start >
  // 0.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  char32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = decode(text.substr(i), cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = decode(bytes.substr(i), cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // One byte is replaced per failure, so a cut-off E2 82 at the end becomes two U+FFFD, the
      // second for the lone continuation byte.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  char32_t cp;
  while (!text.empty()) {
    std::size_t n = decode(text, cp);
    if (n == 0 || !white_space(cp)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = char_start(text, text.size());
    if (decode(text.substr(start), cp) == 0 || !white_space(cp)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string_view last_chars(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  for (; count > 0 && start > 0; --count) start = char_start(text, start);
  return text.substr(start);
}

}  // namespace claude_text
