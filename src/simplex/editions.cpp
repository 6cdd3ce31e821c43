/*
 * Builds the record for each known edition of private messages and works out which relay address
 * the program is given. simplex_edition_for maps an application identifier to an edition through
 * make_edition, which derives the manifest, download and passwordless relay addresses from the
 * host and fingerprint. simplex_relay_setting reads the relay address with its password from the
 * environment, then a file, then a built-in default. simplex_relay_refusal checks that address
 * against the edition, and simplex_relay_address picks it only when the check passes.
 */
#include "simplex/core.hpp"

#include "platform/identity.hpp"
#include "platform/services.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

#ifdef VANTLE_TEST_BUILD
// A test build's pages reach the local stand-ins for the web services over
// plain http, so invites are posted to those same origins.
constexpr std::string_view invite_scheme = "http://";
#else
constexpr std::string_view invite_scheme = "https://";
#endif

SimplexEdition make_edition(std::string_view brand, std::string_view web_host, std::string_view public_key,
                            std::string_view fingerprint, std::string_view relay_host,
                            std::vector<std::string> invite_bases) {
  SimplexEdition edition;
  edition.brand = brand;
  edition.web_host = web_host;
  edition.manifest_url = "https://" + edition.web_host + "/app/simplex/latest.json";
  edition.download_prefix = "https://" + edition.web_host + "/app/simplex/";
  edition.public_key = public_key;
  edition.relay_fingerprint = fingerprint;
  edition.relay_host = relay_host;
  edition.relay_address = "smp://" + edition.relay_fingerprint + "@" + edition.relay_host;
  edition.invite_bases = std::move(invite_bases);
  return edition;
}

}  // namespace

// Strips the listed whitespace from both ends, so " a b\n" gives "a b". Empty or all-whitespace
// text gives an empty string.
std::string simplex_trim(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(space);
  return std::string(text.substr(first, last - first + 1));
}

// Unknown identifiers give none. The partner edition takes two invite bases: its second origin as
// given, and its web host behind invite_scheme.
std::optional<SimplexEdition> simplex_edition_for(std::string_view identifier) {
  if (identifier == simplex_default_identifier) {
    const std::string host(services::maker_web_host);
    return make_edition(identity::default_product_name, host, services::maker_public_key,
                        identity::default_relay_fingerprint, identity::default_relay_host, {std::string(invite_scheme) + host});
  }
  if (identifier == simplex_partner_identifier) {
    const std::string host(services::partner_web_host);
    return make_edition(identity::partner_product_name, host, identity::partner_public_key,
                        identity::partner_relay_fingerprint, identity::partner_relay_host,
                        {std::string(identity::partner_second_origin), std::string(invite_scheme) + host});
  }
  return std::nullopt;
}

std::string simplex_default_relay_setting() {
  return "smp://" + std::string(identity::default_relay_fingerprint) + ":" +
         std::string(identity::default_relay_password) + "@" + std::string(identity::default_relay_host);
}

std::string simplex_relay_setting(const std::filesystem::path& folder) {
  // A set, non-empty environment variable wins and is returned untrimmed. The file's text is
  // trimmed, and a missing or blank file falls back to the default.
  if (const char* value = std::getenv(std::string(simplex_relay_env).c_str()); value && *value) return value;
  std::ifstream file(folder / simplex_relay_file, std::ios::binary);
  if (!file) return simplex_default_relay_setting();
  std::ostringstream text;
  text << file.rdbuf();
  std::string value = simplex_trim(text.str());
  if (value.empty()) return simplex_default_relay_setting();
  return value;
}

std::optional<std::string> simplex_relay_refusal(const SimplexEdition& edition) {
  if (!edition.relay_address_with_password) return std::nullopt;
  const std::string address = simplex_trim(*edition.relay_address_with_password);
  const std::string head = "smp://" + edition.relay_fingerprint + ":";
  const std::string tail = "@" + edition.relay_host;
  if (address.size() < head.size() + tail.size() || !address.starts_with(head) || !address.ends_with(tail))
    return "The relay address set for private messages isn't one for " + edition.relay_host +
           ", so new conversations are off.";
  // The relay's passwords are 28 letters and digits; anything else (empty,
  // short, a control character, an "@") would reach the relay bent.
  const std::string_view password =
      std::string_view(address).substr(head.size(), address.size() - head.size() - tail.size());
  const bool plain = password.size() == 28 && std::ranges::all_of(password, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  if (!plain) return std::string("The relay password set for private messages isn't 28 letters and digits, so new conversations are off.");
  return std::nullopt;
}

// The bool says whether the passworded address is used, and simplex_make_core stores it as
// can_connect. Otherwise the edition's passwordless address is returned.
std::pair<std::string, bool> simplex_relay_address(const SimplexEdition& edition) {
  if (edition.relay_address_with_password && !simplex_relay_refusal(edition))
    return {simplex_trim(*edition.relay_address_with_password), true};
  return {edition.relay_address, false};
}
