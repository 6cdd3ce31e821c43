/*
 * Checks page commands against a sorted allow list for one window, makes random keys, and answers
 * questions about our page addresses and file types. CommandAccess sorts its list once when built
 * so that allows can binary-search it; any window other than its own is refused. make_invoke_key
 * draws 16 random bytes and encodes them as 20 characters.
 */
#include "shell/shell.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace shell {

CommandAccess::CommandAccess(std::string window, std::vector<std::string> allowed)
    : window_(std::move(window)), allowed_(std::move(allowed)) {
  // binary_search in allows needs this order; duplicate names do no harm.
  std::sort(allowed_.begin(), allowed_.end());
}

bool CommandAccess::allows(std::string_view window, std::string_view command) const {
  if (window != window_) return false;
  // Both sides become string_view, so a std::string entry and the command compare in either
  // argument order.
  return std::binary_search(allowed_.begin(), allowed_.end(), command,
                            [](auto a, auto b) { return std::string_view(a) < std::string_view(b); });
}

std::string z85_encode(std::span<const unsigned char> bytes) {
  static constexpr char alphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string out;
  // Only whole 4-byte groups are encoded: 16 bytes give 4 groups and 20 characters, and 1 to 3
  // trailing bytes would be dropped.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t(bytes[i]) << 24) | (std::uint32_t(bytes[i + 1]) << 16) |
                          (std::uint32_t(bytes[i + 2]) << 8) | bytes[i + 3];
    char chunk[5];
    // Digits fill from the end, so the most significant comes first: a value of 85 gives "00010".
    for (int j = 4; j >= 0; --j) {
      chunk[j] = alphabet[value % 85];
      value /= 85;
    }
    out.append(chunk, 5);
  }
  return out;
}

std::array<unsigned char, 16> random_16_bytes() {
  // Only a negative result is a failure; a repeated call still reports success.
  if (sodium_init() < 0) fatal("the random source is not available");
  std::array<unsigned char, 16> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

std::string make_invoke_key() { return z85_encode(random_16_bytes()); }

std::string page_origin(std::string_view scheme) { return std::string(scheme) + "://localhost"; }

bool is_own_page(std::string_view scheme, std::string_view uri) {
  return !scheme.empty() && uri.starts_with(page_origin(scheme) + "/");
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},        {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".webp", "image/webp"},      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},      {".wasm", "application/wasm"}, {".woff2", "font/woff2"},
      {".txt", "text/plain"},        {".map", "application/json"},
  };
  // Suffixes are tried in table order and the first match wins; a path with no known suffix falls
  // through to octet-stream.
  for (auto [ext, type] : types)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

}  // namespace shell
