// STAND-IN SPECIFICATIONS. The published texts of the maker's chain and of
// Kreivo are not available to this build, so both are made here from the
// fields we know (names, ids, relay link, para id, properties, and the
// maker's boot node, which is the build's, from identity.json). Everything
// else below is a placeholder to be replaced by the published texts: the
// maker's genesis storage (no runtime: a light client refuses the chain until
// the real text is in), and Kreivo's boot nodes and state root. The boot
// node's peer id in the table is a placeholder too.
#include "chain/specs.hpp"

#include "platform/identity.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace {

using ordered = nlohmann::ordered_json;

// One line, a blank after every comma and colon, no final line break.
void write_spaced(const ordered& value, std::string& out) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ", ";
      first = false;
      out += ordered(key).dump();
      out += ": ";
      write_spaced(item, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ", ";
      write_spaced(value[i], out);
    }
    out += ']';
  } else {
    out += value.dump();
  }
}

std::string make_solo_chain_spec() {
  ordered spec = {
      {"name", "Solo chain"},
      {"id", "solo_chain"},
      {"chainType", "Live"},
      {"bootNodes", ordered::array({std::string(identity::maker_chain_boot_node)})},
      {"telemetryEndpoints", nullptr},
      {"protocolId", nullptr},
      {"properties", {{"ss58Format", 42}, {"tokenDecimals", 12}, {"tokenSymbol", "OVT"}}},
      {"codeSubstitutes", ordered::object()},
      {"genesis", {{"raw", {{"top", {{"0x3a636f6465", "0x"}}}, {"childrenDefault", ordered::object()}}}}},
  };
  std::string out;
  write_spaced(spec, out);
  return out;
}

std::string make_kreivo_spec() {
  ordered spec = {
      {"name", "Kreivo"},
      {"id", "kreivo"},
      {"chainType", "Live"},
      {"bootNodes", ordered::array()},
      {"telemetryEndpoints", nullptr},
      {"protocolId", nullptr},
      {"properties", {{"ss58Format", 2}, {"tokenDecimals", 12}, {"tokenSymbol", "KSM"}}},
      {"relay_chain", "ksmcc3"},
      {"para_id", 2281},
      {"codeSubstitutes", ordered::object()},
      {"genesis", {{"stateRootHash", "0x" + std::string(64, '0')}}},
  };
  return spec.dump(2) + "\n";
}

}  // namespace

std::string_view solo_chain_spec() {
  static const std::string text = make_solo_chain_spec();
  return text;
}

std::string_view kreivo_spec() {
  static const std::string text = make_kreivo_spec();
  return text;
}
