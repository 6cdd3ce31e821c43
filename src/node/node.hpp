// Full-node manager: the built-in node table, one record per row, the
// supervisor threads and the node commands.
#pragma once

#include "shell/shell.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct FullNode;

struct NodeState {
  std::mutex lock;  // taken before any node's own locks
  std::map<std::string, std::shared_ptr<FullNode>> nodes;
};

struct NodeFolder {
  std::string id;      // row id: "ostravine", "kreivo", "asset-hub"
  std::string folder;  // folder name under the data folder
};

// The rows of the node table, in table order.
std::vector<NodeFolder> node_folders();

// Set-up section for one row; the caller holds NodeState's lock and stores
// the record under the row id. `folder` exists (or could not be made).
std::shared_ptr<FullNode> node_start_section(const shell::AppHandle& app, const std::string& id,
                                             const std::filesystem::path& folder);

shell::json node_status(const shell::AppHandle& app, const std::optional<std::string>& chain);
std::expected<shell::json, std::string> node_set_enabled(const shell::AppHandle& app,
                                                         const std::optional<std::string>& chain,
                                                         bool enabled);
std::expected<shell::json, std::string> node_remove(const shell::AppHandle& app,
                                                    const std::optional<std::string>& chain);

// Exit: stops the node's program and keeps it stopped.
void node_stop(FullNode& node);
