// The built-in chain specifications and their lookups.
#include "chain/specs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

// Each built-in spec parses as JSON with the expected name, id, chain type and token properties.
// Parachains also name their relay by its spec id and carry a para_id.
TEST(ChainSpecs, NamesIdsRelaysAndProperties) {
  struct Case {
    std::string_view text;
    const char* name;
    const char* id;
    json relay_chain;
    json para_id;
    json properties;
  };
  // Kusama's spec id is "ksmcc3", and both Kusama parachains name that id as their relay. Paseo's
  // parachain names "paseo".
  const Case cases[] = {
      {solo_chain_spec(), "Solo chain", "solo_chain", nullptr, nullptr,
       {{"ss58Format", 42}, {"tokenDecimals", 12}, {"tokenSymbol", "OVT"}}},
      {paseo_spec(), "Paseo", "paseo", nullptr, nullptr,
       {{"ss58Format", 42}, {"tokenDecimals", 10}, {"tokenSymbol", "PAS"}}},
      {kusama_spec(), "Kusama", "ksmcc3", nullptr, nullptr,
       {{"ss58Format", 2}, {"tokenDecimals", 12}, {"tokenSymbol", "KSM"}}},
      {asset_hub_paseo_spec(), "Paseo Asset Hub", "asset-hub-paseo", "paseo", 1000,
       {{"ss58Format", 42}, {"tokenDecimals", 10}, {"tokenSymbol", "PAS"}}},
      {asset_hub_kusama_spec(), "Kusama Asset Hub", "asset-hub-kusama", "ksmcc3", 1000,
       {{"ss58Format", 2}, {"tokenDecimals", 12}, {"tokenSymbol", "KSM"}}},
      {kreivo_spec(), "Kreivo", "kreivo", "ksmcc3", 2281,
       {{"ss58Format", 2}, {"tokenDecimals", 12}, {"tokenSymbol", "KSM"}}},
  };
  for (const auto& c : cases) {
    json spec = json::parse(c.text);
    EXPECT_EQ(spec["name"], c.name);
    EXPECT_EQ(spec["id"], c.id);
    EXPECT_EQ(spec["chainType"], "Live");
    // value() with a null default turns an absent key into null, so the relays match their nullptr
    // expectations.
    EXPECT_EQ(spec.value("relay_chain", json()), c.relay_chain) << c.id;
    EXPECT_EQ(spec.value("para_id", json()), c.para_id) << c.id;
    EXPECT_EQ(spec["properties"], c.properties) << c.id;
  }
  // The relays carry a checkpoint to start from.
  EXPECT_TRUE(json::parse(paseo_spec()).contains("lightSyncState"));
  EXPECT_TRUE(json::parse(kusama_spec()).contains("lightSyncState"));
}

// The solo chain's text is a single line with a space after each colon and comma, as the
// starts_with check pins. Unlike it, the paseo text ends in a newline.
TEST(ChainSpecs, TheMakersTextIsOneSpacedLine) {
  std::string_view text = solo_chain_spec();
  EXPECT_EQ(text.find('\n'), std::string_view::npos);
  EXPECT_TRUE(text.starts_with(R"({"name": "Solo chain", "id": "solo_chain", )"));
  EXPECT_TRUE(text.ends_with("}"));
  json spec = json::parse(text);
  EXPECT_EQ(spec["telemetryEndpoints"], nullptr);
  EXPECT_EQ(spec["codeSubstitutes"], json::object());
  ASSERT_EQ(spec["bootNodes"].size(), 1u);
  // Only part of the single boot node address is checked: its port and transport segment and the
  // start of its peer id.
  EXPECT_NE(spec["bootNodes"][0].get<std::string>().find("/tcp/30334/ws/p2p/12D3KooW"), std::string::npos);
  EXPECT_TRUE(spec["genesis"]["raw"].contains("top"));
  EXPECT_EQ(spec["genesis"]["raw"]["childrenDefault"], json::object());
  EXPECT_TRUE(paseo_spec().ends_with("}\n"));
}

// relay_spec is keyed by network name, not spec id, so "ksmcc3" finds nothing, and case matters.
TEST(ChainSpecs, LookupsByExactName) {
  EXPECT_EQ(relay_spec("paseo"), paseo_spec());
  EXPECT_EQ(relay_spec("kusama"), kusama_spec());
  EXPECT_EQ(relay_spec("ksmcc3"), std::nullopt);
  EXPECT_EQ(relay_spec("Kusama"), std::nullopt);

  struct Case {
    const char* net;
    const char* relay;
  };
  // kreivo runs on the kusama relay, while paseo and kusama each sit on the relay of the same
  // name.
  for (auto [net, relay] : {Case{"paseo", "paseo"}, Case{"kusama", "kusama"}, Case{"kreivo", "kusama"}}) {
    auto entry = network_table(net);
    ASSERT_TRUE(entry) << net;
    EXPECT_EQ(entry->net, net);
    EXPECT_EQ(entry->relay, relay);
  }
  // A network entry's spec is its parachain's spec, so paseo maps to the Paseo asset hub spec.
  EXPECT_EQ(network_table("kreivo")->spec, kreivo_spec());
  EXPECT_EQ(network_table("paseo")->spec, asset_hub_paseo_spec());
  // Matching is exact: no case folding, no trimming, and nothing is found for the empty string.
  for (const char* missing : {"Paseo", "", "polkadot", "kusama "}) EXPECT_FALSE(network_table(missing)) << missing;
}
