#include "node/node.hpp"

// Placeholder until the full-node manager lands: no rows, nothing stored.
struct FullNode {};

std::vector<NodeFolder> node_folders() { return {}; }

std::shared_ptr<FullNode> node_start_section(const shell::AppHandle&, const std::string&,
                                             const std::filesystem::path&) {
  return nullptr;
}

shell::json node_status(const shell::AppHandle&, const std::optional<std::string>&) {
  return {{"phase", "off"}};
}

std::expected<shell::json, std::string> node_set_enabled(const shell::AppHandle&,
                                                         const std::optional<std::string>& chain, bool) {
  return std::unexpected("the " + chain.value_or("ostravine") + " node isn't ready yet");
}

std::expected<shell::json, std::string> node_remove(const shell::AppHandle&,
                                                    const std::optional<std::string>& chain) {
  return std::unexpected("the " + chain.value_or("ostravine") + " node isn't ready yet");
}

void node_stop(FullNode&) {}
