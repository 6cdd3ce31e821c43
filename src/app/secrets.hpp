// The pages' named secrets in the desktop secret store, kept under the
// application identifier.
#pragma once

#include "platform/secret_store.hpp"
#include "shell/shell.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The store the secret commands go to: the desktop's, unless a test puts a
// stand-in here (before any command runs).
struct SecretBackend {
  std::function<std::expected<void, secret_store::Error>(const secret_store::Entry&, std::string_view)> set =
      secret_store::set_password;
  std::function<std::expected<std::string, secret_store::Error>(const secret_store::Entry&)> get =
      secret_store::get_password;
  std::function<std::expected<void, secret_store::Error>(const secret_store::Entry&)> remove =
      secret_store::delete_password;
};
SecretBackend& secret_backend();

// The entry for (identifier, name), or the text the page sees: names are 1 to
// 120 bytes without control characters or direction marks, and the exchange
// engine's own password is not the pages' to touch.
std::expected<secret_store::Entry, std::string> check_secret_name(const shell::Config& config, std::string_view name);

// Values are at most 64 KiB.
std::expected<void, std::string> secret_set(const shell::Config& config, std::string_view name, std::string_view value);
// None when nothing is stored under the name.
std::expected<std::optional<std::string>, std::string> secret_get(const shell::Config& config, std::string_view name);
// Success also when nothing was stored.
std::expected<void, std::string> secret_delete(const shell::Config& config, std::string_view name);
