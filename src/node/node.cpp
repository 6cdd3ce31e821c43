/*
 * Builds the per-row full-node records and answers the node commands against them. node_setup
 * makes each record and seeds its status from the settings switch and the installed program; when
 * switched on it starts the download, and when asked it starts a named supervisor thread.
 * node_start_section does the same from a table row and the default environment. Commands find a
 * record through node_lookup under NodeState's lock, then work only under the record's own status
 * lock. Every answer is node_status_json over a locked snapshot. Switching on or off writes the
 * switch first and then runs one command tick on the calling thread.
 */
#include "node/node.hpp"

#include "platform/companion/settings.hpp"
#include "platform/install.hpp"
#include "platform/services.hpp"
#include "platform/thread.hpp"

#include <system_error>
#include <thread>

namespace fs = std::filesystem;

// Only the host, manifest URL, download prefix, key and spec are filled here. The platform key,
// power root, timeouts and certificate file keep the struct's defaults.
NodeEnv default_node_env(std::string maker_spec) {
  NodeEnv env;
  env.maker_host = std::string(services::maker_web_host);
  env.manifest_url = node_manifest_url();
  env.download_prefix = node_download_prefix();
  env.public_key = std::string(services::maker_public_key);
  env.maker_spec = std::move(maker_spec);
  return env;
}

namespace {

using platform::optional_json;

}  // namespace

// Every key is written on each call. Optional fields go through optional_json, so a key is present
// even before the node has reported that value.
platform::json node_status_json(const NodeStatus& status) {
  platform::json out = platform::json::object();
  out["enabled"] = status.enabled;
  out["phase"] = status.phase;
  out["version"] = optional_json(status.version);
  out["fetchedBytes"] = optional_json(status.fetched_bytes);
  out["fetchTotal"] = optional_json(status.fetch_total);
  out["best"] = optional_json(status.best);
  out["highest"] = optional_json(status.highest);
  out["peers"] = optional_json(status.peers);
  out["diskBytes"] = optional_json(status.disk_bytes);
  out["onMains"] = status.on_mains;
  out["error"] = optional_json(status.error);
  return out;
}

// Copies only the id and folder name of each table row, keeping table order.
std::vector<NodeFolder> node_folders() {
  std::vector<NodeFolder> folders;
  for (const auto& row : full_node_table()) folders.push_back({row.id, row.folder});
  return folders;
}

// Reads the settings file on every call, with nothing cached, so a switch written by
// node_apply_enabled is seen at once.
bool node_read_enabled(const FullNode& node) { return platform::read_settings(node.folder).enabled; }

// The returned string becomes the status version. start_program joins the row's prefix and this
// version to name the program it runs.
std::optional<std::string> node_find_program(const FullNode& node) {
  return platform::installed_program(node.folder, node.row.program_prefix);
}

// The status is copied under its lock so callers can serialize it without holding the lock. The
// phase is reported through said_phase, given whether an error is set, and the stored phase is
// left unchanged.
NodeStatus node_status_snapshot(FullNode& node) {
  std::lock_guard lock(node.status_lock);
  NodeStatus copy = node.status;
  copy.phase = FullNode::said_phase(copy.phase, copy.error.has_value());
  return copy;
}

std::shared_ptr<FullNode> node_setup(FullNodeRow row, const fs::path& folder, std::shared_ptr<const NodeEnv> env,
                                     bool supervise) {
  // A folder that can't be made doesn't stop set-up; the record is still built and returned.
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  // Shared ownership because the supervisor thread's lambda holds a copy of this pointer.
  auto node = std::make_shared<FullNode>();
  node->supervisor_thread = "full-node-" + row.id;
  node->folder = folder;
  node->row = std::move(row);
  node->env = std::move(env);
  // The switch is read before the status lock is taken, so no file is read while that lock is
  // held.
  const bool enabled = node_read_enabled(*node);
  {
    std::lock_guard lock(node->status_lock);
    node->status.enabled = enabled;
    node->status.version = node_find_program(*node);
  }
  // The download doubles as the update check, so it runs even when a
  // program is already installed.
  if (enabled) node_start_fetch(node);
  if (supervise) {
    // Without its thread the node stays idle; its commands still work on the record.
    (void)platform::start_named_thread(node->supervisor_thread, [node] { node_supervisor(node); });
  }
  return node;
}

// An id with no table row gives null, and the caller has nothing to store.
std::shared_ptr<FullNode> node_start_section(const platform::Host&, const std::string& id, const fs::path& folder,
                                             std::string_view maker_spec) {
  const FullNodeRow* row = full_node_row(id);
  if (!row) return nullptr;
  return node_setup(*row, folder, std::make_shared<const NodeEnv>(default_node_env(std::string(maker_spec))));
}

std::expected<std::shared_ptr<FullNode>, std::string> node_lookup(NodeState& state,
                                                                 const std::optional<std::string>& chain) {
  // A missing chain name means the ostravine row. A stored null pointer is answered like a missing
  // entry.
  const std::string id = chain.value_or("ostravine");
  std::lock_guard lock(state.lock);
  const auto it = state.nodes.find(id);
  if (it == state.nodes.end() || !it->second) return std::unexpected("the " + id + " node isn't ready yet");
  return it->second;
}

std::expected<void, std::string> node_apply_enabled(const std::shared_ptr<FullNode>& node, bool enabled) {
  // The switch is written first. If that write fails, nothing else changes and the write's error
  // is returned.
  if (auto written = platform::write_settings(node->folder, enabled); !written) return std::unexpected(written.error());
  node->switched(enabled);
  if (enabled) {
    // Switching on fetches only when no program is installed yet. Switching off stops the running
    // program but keeps its files.
    if (!node_find_program(*node)) node_start_fetch(node);
  } else {
    node_stop_run(*node);
  }
  // A command tick doesn't ask the node over JSON-RPC, so the caller refreshes phase, power and
  // disk size without waiting on the node.
  node_tick(*node, TickKind::command);
  return {};
}

platform::json node_status(NodeState& state, const std::optional<std::string>& chain, const fs::path& power_root) {
  auto node = node_lookup(state, chain);
  if (node) return node_status_json(node_status_snapshot(**node));
  // With no ready record, the answer is a default status (off, not enabled) whose only live field
  // is the mains flag read from power_root.
  NodeStatus fallback;
  fallback.on_mains = on_mains_power(power_root);
  return node_status_json(fallback);
}

std::expected<platform::json, std::string> node_set_enabled(NodeState& state, const std::optional<std::string>& chain,
                                                         bool enabled) {
  auto node = node_lookup(state, chain);
  if (!node) return std::unexpected(node.error());
  if (auto applied = node_apply_enabled(*node, enabled); !applied) return std::unexpected(applied.error());
  return node_status_json(node_status_snapshot(**node));
}

std::expected<platform::json, std::string> node_remove(NodeState& state, const std::optional<std::string>& chain) {
  auto found = node_lookup(state, chain);
  if (!found) return std::unexpected(found.error());
  auto& node = *found;
  // Switching off first keeps the off state on disk and stops the program before its files go.
  if (auto applied = node_apply_enabled(node, false); !applied) return std::unexpected(applied.error());
  std::vector<fs::path> doomed;
  std::error_code error;
  // Entries are gathered first and removed afterwards, so the folder isn't changed while it is
  // being listed. settings.json is kept, so the switch survives. A listing error ends the
  // gathering early, and removal errors are ignored.
  for (fs::directory_iterator it(node->folder, error), end; !error && it != end; it.increment(error))
    if (it->path().filename() != "settings.json") doomed.push_back(it->path());
  for (const auto& path : doomed) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  {
    // Cleared here so the answer below already shows the removal rather than waiting for a tick.
    std::lock_guard lock(node->status_lock);
    node->status.version.reset();
    node->status.disk_bytes = 0;
  }
  return node_status_json(node_status_snapshot(*node));
}

std::optional<platform::json> node_status_now(NodeState& state, const std::optional<std::string>& chain) {
  std::shared_ptr<FullNode> node;
  {
    // With try_to_lock, the window's thread never blocks behind set-up while set-up holds the
    // table.
    std::unique_lock lock(state.lock, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    const auto it = state.nodes.find(chain.value_or("ostravine"));
    if (it == state.nodes.end() || !it->second) return std::nullopt;
    node = it->second;
  }
  // Only the node's status lock is taken, and ticks hold it just while storing their results.
  return node_status_json(node_status_snapshot(*node));
}

platform::json node_status(const platform::Host& host, const std::optional<std::string>& chain) {
  // NodeEnv{} provides only the default power root for the fallback answer; a found node's own env
  // is not used here.
  return node_status(host.state<NodeState>(), chain, NodeEnv{}.power_root);
}

std::expected<platform::json, std::string> node_set_enabled(const platform::Host& host,
                                                         const std::optional<std::string>& chain, bool enabled) {
  return node_set_enabled(host.state<NodeState>(), chain, enabled);
}

std::expected<platform::json, std::string> node_remove(const platform::Host& host,
                                                    const std::optional<std::string>& chain) {
  return node_remove(host.state<NodeState>(), chain);
}
