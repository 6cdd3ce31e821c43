#include "app/secrets.hpp"

namespace {

// The exchange engine's password lives in the same store; the pages must
// neither read nor replace it.
constexpr std::string_view engine_password_name = "exchange.app-password";

// The largest value kept: keys, tokens and wallet words are a few hundred
// bytes at most.
constexpr std::size_t largest_secret_value = 64 * 1024;

// True when `name` holds a control character (C0, DEL, C1) or a direction
// mark, override or isolate: such a name can pass for a kept one, and the
// store would end a name at a NUL.
bool has_hidden_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto at = [&](std::size_t k) { return i + k < name.size() ? static_cast<unsigned char>(name[i + k]) : 0u; };
    const unsigned first = at(0), second = at(1), third = at(2);
    if (first < 0x20 || first == 0x7f) return true;
    if (first == 0xc2 && second >= 0x80 && second <= 0x9f) return true;  // U+0080-U+009F
    if (first == 0xd8 && second == 0x9c) return true;                     // U+061C
    if (first != 0xe2) continue;
    if (second == 0x80 && (third == 0x8e || third == 0x8f)) return true;  // U+200E, U+200F
    if (second == 0x80 && third >= 0xaa && third <= 0xae) return true;    // U+202A-U+202E
    if (second == 0x81 && third >= 0xa6 && third <= 0xa9) return true;    // U+2066-U+2069
  }
  return false;
}

}  // namespace

SecretBackend& secret_backend() {
  static SecretBackend backend;
  return backend;
}

std::expected<secret_store::Entry, std::string> check_secret_name(const shell::Config& config, std::string_view name) {
  if (name.empty() || name.size() > 120) return std::unexpected("a secret needs a name of up to 120 characters");
  if (has_hidden_character(name))
    return std::unexpected("a secret's name can't hold control characters or direction marks");
  if (name == engine_password_name) return std::unexpected("that secret belongs to the exchange engine");
  return secret_store::Entry{config.identifier, std::string(name)};
}

std::expected<void, std::string> secret_set(const shell::Config& config, std::string_view name, std::string_view value) {
  auto entry = check_secret_name(config, name);
  if (!entry) return std::unexpected(entry.error());
  if (value.size() > largest_secret_value) return std::unexpected("a secret's value can be at most 64 KiB");
  if (auto stored = secret_backend().set(*entry, value); !stored) return std::unexpected(stored.error().text);
  return {};
}

std::expected<std::optional<std::string>, std::string> secret_get(const shell::Config& config, std::string_view name) {
  auto entry = check_secret_name(config, name);
  if (!entry) return std::unexpected(entry.error());
  auto value = secret_backend().get(*entry);
  if (value) return std::optional<std::string>(std::move(*value));
  if (value.error().kind == secret_store::ErrorKind::NoEntry) return std::optional<std::string>();
  return std::unexpected(value.error().text);
}

std::expected<void, std::string> secret_delete(const shell::Config& config, std::string_view name) {
  auto entry = check_secret_name(config, name);
  if (!entry) return std::unexpected(entry.error());
  auto removed = secret_backend().remove(*entry);
  if (!removed && removed.error().kind != secret_store::ErrorKind::NoEntry) return std::unexpected(removed.error().text);
  return {};
}
