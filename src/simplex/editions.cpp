#include "simplex/core.hpp"

#include "platform/services.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Relays and the partner's key are stand-ins until the real values are known.
constexpr std::string_view maker_relay_fingerprint = "xsWhHE6MbVCyrtDa89T08r_b-YKLIeeihdknvQjj41c=";
constexpr std::string_view maker_relay_host = "smp.ostravine.app";
constexpr std::string_view partner_relay_fingerprint = "s9N0T45yI6PCFRLi5o_n-f-wjCV848MPvW5o90VfVrU=";
constexpr std::string_view partner_relay_host = "smp.tovrin.app";
constexpr std::string_view partner_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTcwOUQzRDRFNDVDMkU0MwpSV1JETGx6azFOTUpsOHBCSWl6Rmc4cXpV"
    "ZFN3NHZrcDFTRjJWazZxbUZ1YUtGWEpvMzhCNklDQwo=";
#ifdef VANTLE_TEST_BUILD
// A test build's pages reach the local stand-ins for the web services over
// plain http, so invites are posted to those same origins.
constexpr std::string_view invite_scheme = "http://";
constexpr std::string_view partner_second_origin = "http://127.0.0.1:47803";
#else
constexpr std::string_view invite_scheme = "https://";
constexpr std::string_view partner_second_origin = "https://app.tovrin.app";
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

std::string simplex_trim(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(space);
  return std::string(text.substr(first, last - first + 1));
}

std::optional<SimplexEdition> simplex_edition_for(std::string_view identifier) {
  if (identifier == simplex_default_identifier) {
    const std::string host(services::maker_web_host);
    return make_edition("Ostravine", host, services::maker_public_key, maker_relay_fingerprint, maker_relay_host,
                        {std::string(invite_scheme) + host});
  }
  if (identifier == simplex_partner_identifier) {
    const std::string host(services::partner_web_host);
    return make_edition("Tovrin", host, partner_public_key, partner_relay_fingerprint, partner_relay_host,
                        {std::string(partner_second_origin), std::string(invite_scheme) + host});
  }
  return std::nullopt;
}

std::optional<std::string> simplex_relay_setting(const std::filesystem::path& folder) {
  if (const char* value = std::getenv(std::string(simplex_relay_env).c_str()); value && *value) return value;
  std::ifstream file(folder / simplex_relay_file, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  std::string value = simplex_trim(text.str());
  if (value.empty()) return std::nullopt;
  return value;
}

std::pair<std::string, bool> simplex_relay_address(const SimplexEdition& edition) {
  if (edition.relay_address_with_password) {
    const std::string address = simplex_trim(*edition.relay_address_with_password);
    const std::string head = "smp://" + edition.relay_fingerprint + ":";
    const std::string tail = "@" + edition.relay_host;
    if (address.starts_with(head) && address.ends_with(tail))
      return {address, true};
  }
  return {edition.relay_address, false};
}
