/*
 * Maps the hub's relay and network names, compared exactly, to built-in chain specification texts,
 * and gives nullopt for any other name. The Paseo and Kusama relay texts and their asset hub texts
 * are files embedded in the light client. "kreivo" uses the kusama relay with kreivo_spec, which
 * is defined elsewhere.
 */
#include "chain/specs.hpp"

#include "platform/light_client/embedded.hpp"

// The public texts ship with the light client (see tools/light-client).
std::string_view paseo_spec() { return light_client::embedded_file("paseo.json"); }
std::string_view kusama_spec() { return light_client::embedded_file("kusama.json"); }
std::string_view asset_hub_paseo_spec() { return light_client::embedded_file("asset-hub-paseo.json"); }
std::string_view asset_hub_kusama_spec() { return light_client::embedded_file("asset-hub-kusama.json"); }

std::optional<std::string_view> relay_spec(std::string_view relay) {
  if (relay == "paseo") return paseo_spec();
  if (relay == "kusama") return kusama_spec();
  return std::nullopt;
}

std::optional<NetworkEntry> network_table(std::string_view net) {
  if (net == "paseo") return NetworkEntry{"paseo", "paseo", asset_hub_paseo_spec()};
  if (net == "kusama") return NetworkEntry{"kusama", "kusama", asset_hub_kusama_spec()};
  if (net == "kreivo") return NetworkEntry{"kreivo", "kusama", kreivo_spec()};
  return std::nullopt;
}
