// The chain specifications built into the program, passed on byte for byte:
// the maker's chain and the relay chains and parachains of the pages' networks.
#pragma once

#include <optional>
#include <string_view>

// The maker's chain ("Solo chain"): started by the light client here, and the
// `spec.json` of the maker's full node.
std::string_view solo_chain_spec();
inline std::string_view maker_chain_spec() { return solo_chain_spec(); }

std::string_view paseo_spec();
std::string_view kusama_spec();
std::string_view asset_hub_paseo_spec();
std::string_view asset_hub_kusama_spec();
std::string_view kreivo_spec();

// Relay text by the hub's relay name ("paseo", "kusama"), compared exactly.
std::optional<std::string_view> relay_spec(std::string_view relay);

struct NetworkEntry {
  std::string_view net;
  std::string_view relay;  // the relay name
  std::string_view spec;   // the parachain's text
};

// The pages' network by its exact name ("paseo", "kusama", "kreivo").
std::optional<NetworkEntry> network_table(std::string_view net);
