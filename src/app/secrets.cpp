#include "app/secrets.hpp"

namespace {

// The exchange engine's password lives in the same store; the pages must
// neither read nor replace it.
constexpr std::string_view engine_password_name = "exchange.app-password";

}  // namespace

SecretBackend& secret_backend() {
  static SecretBackend backend;
  return backend;
}

std::expected<secret_store::Entry, std::string> check_secret_name(const shell::Config& config, std::string_view name) {
  if (name.empty() || name.size() > 120) return std::unexpected("a secret needs a name of up to 120 characters");
  if (name == engine_password_name) return std::unexpected("that secret belongs to the exchange engine");
  return secret_store::Entry{config.identifier, std::string(name)};
}

std::expected<void, std::string> secret_set(const shell::Config& config, std::string_view name, std::string_view value) {
  auto entry = check_secret_name(config, name);
  if (!entry) return std::unexpected(entry.error());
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
