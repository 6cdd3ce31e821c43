// Full-node manager: the built-in node table, one record per row, the
// download and supervisor threads and the node commands.
#pragma once

#include "node/table.hpp"
#include "platform/companion/supervised.hpp"
#include "platform/process.hpp"
#include "platform/host.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Everything a node reaches outside itself. The program uses
// `default_node_env()`; tests point it at their own servers and folders.
struct NodeEnv {
  std::string platform_key{node_platform_key};
  std::string maker_host;       // named in the download failure texts
  std::string manifest_url;     // the maker's signed manifest
  std::string download_prefix;  // every manifest download must start with it
  std::string public_key;       // base64 of a minisign public-key file
  std::string maker_spec;       // the maker's node's spec.json
  std::filesystem::path ca_file;         // extra trusted certificate (tests only); empty: the system's
  std::filesystem::path power_root = "/sys/class/power_supply";
  std::chrono::milliseconds tick_period{5000};
  std::chrono::milliseconds start_window{60000};  // "starting" while a new node doesn't answer
  std::chrono::milliseconds stop_wait{10000};     // after the termination signal, before a hard kill
  std::chrono::milliseconds stop_poll{200};
  std::chrono::milliseconds rpc_connect_timeout{2000};
  std::chrono::milliseconds rpc_read_timeout{3000};
  std::chrono::seconds http_timeout{1200};
};
// `maker_spec` is the maker's chain specification the app was built with.
NodeEnv default_node_env(std::string maker_spec);

// What `node_status` answers; keys are sent in this order.
struct NodeStatus {
  bool enabled = false;
  std::string phase = "off";
  std::optional<std::string> version;
  std::optional<std::uint64_t> fetched_bytes;
  std::optional<std::uint64_t> fetch_total;
  std::optional<std::uint64_t> best;
  std::optional<std::uint64_t> highest;
  std::optional<std::uint64_t> peers;
  std::optional<std::uint64_t> disk_bytes;
  bool on_mains = false;
  std::optional<std::string> error;
};
platform::json node_status_json(const NodeStatus& status);

// The running node program; `up_since` its first readable status answer.
struct NodeRun {
  std::chrono::steady_clock::time_point started;
  platform::Child child;
  std::uint16_t rpc_port = 0;
  std::optional<std::chrono::steady_clock::time_point> up_since;
};

// The status error while the node answers its status questions with
// something that can't be read (it stays running).
inline constexpr std::string_view node_unreadable_status_text =
    "the node answers its status questions with something this app can't read";

// The supervised node program (see platform/companion/supervised.hpp for its
// locks) and what a node keeps beside it. No lock is held across a child
// wait, a JSON-RPC call or a disk walk.
struct FullNode : platform::companion::Supervised<NodeRun, NodeStatus> {
  std::string supervisor_thread;  // full name; Linux keeps only 15 bytes of it
  std::filesystem::path folder;
  FullNodeRow row;
  std::shared_ptr<const NodeEnv> env;
};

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
std::shared_ptr<FullNode> node_start_section(const platform::Host& host, const std::string& id,
                                             const std::filesystem::path& folder, std::string_view maker_spec);

// The same with the row and environment given: makes the record, reads the
// switch and the installed program, starts the download when switched on
// and, when `supervise`, the supervisor thread.
std::shared_ptr<FullNode> node_setup(FullNodeRow row, const std::filesystem::path& folder,
                                     std::shared_ptr<const NodeEnv> env, bool supervise = true);

platform::json node_status(const platform::Host& host, const std::optional<std::string>& chain);
// `node_status` without waiting, for the window's thread: none while another
// thread holds the table (set-up filling it), or while the node's record is
// not stored yet (that answer reads the power supply from the disk).
std::optional<platform::json> node_status_now(NodeState& state, const std::optional<std::string>& chain);
std::expected<platform::json, std::string> node_set_enabled(const platform::Host& host,
                                                         const std::optional<std::string>& chain,
                                                         bool enabled);
std::expected<platform::json, std::string> node_remove(const platform::Host& host,
                                                    const std::optional<std::string>& chain);

// The commands over a state, for callers that hold their own.
platform::json node_status(NodeState& state, const std::optional<std::string>& chain,
                        const std::filesystem::path& power_root);
std::expected<platform::json, std::string> node_set_enabled(NodeState& state, const std::optional<std::string>& chain,
                                                         bool enabled);
std::expected<platform::json, std::string> node_remove(NodeState& state, const std::optional<std::string>& chain);

std::expected<std::shared_ptr<FullNode>, std::string> node_lookup(NodeState& state,
                                                                 const std::optional<std::string>& chain);
bool node_read_enabled(const FullNode& node);
std::optional<std::string> node_find_program(const FullNode& node);
NodeStatus node_status_snapshot(FullNode& node);
// Writes the switch, clears the failure and the attempts, then fetches (on)
// or stops (off) and runs one tick on the calling thread.
std::expected<void, std::string> node_apply_enabled(const std::shared_ptr<FullNode>& node, bool enabled);

// Download and verification (the update check too).
void node_start_fetch(const std::shared_ptr<FullNode>& node);
std::expected<std::string, std::string> node_fetch_outcome(FullNode& node);

// Supervision. The supervisor's tick polls the node over JSON-RPC; a
// command's tick does not, so the window never waits on a node.
enum class TickKind { supervisor, command };
void node_tick(FullNode& node, TickKind kind = TickKind::supervisor);
void node_supervisor(std::shared_ptr<FullNode> node);

// Exit: stops the node's program and keeps it stopped.
void node_stop(FullNode& node);
// Stops the running program, if any; a later tick may start it again.
void node_stop_run(FullNode& node);

// Pieces of the tick, exposed for tests.
bool on_mains_power(const std::filesystem::path& power_root);
std::uint64_t dir_size(const std::filesystem::path& folder);
std::uint64_t chain_logs_size(const std::filesystem::path& chains);
// One JSON-RPC call's `result`; no answer at all is told from an answer
// that can't be read (not HTTP, not JSON, no result).
enum class NodeRpcFailure { no_answer, unreadable };
std::expected<platform::json, NodeRpcFailure> node_ask(std::uint16_t port, const std::string& method,
                                                      std::chrono::milliseconds connect_timeout,
                                                      std::chrono::milliseconds read_timeout);
std::optional<platform::json> node_rpc(std::uint16_t port, const std::string& method,
                                    std::chrono::milliseconds connect_timeout = std::chrono::milliseconds(2000),
                                    std::chrono::milliseconds read_timeout = std::chrono::milliseconds(3000));
std::vector<std::string> node_command_line(const FullNodeRow& row, const std::filesystem::path& folder,
                                           std::uint16_t rpc_port, std::uint16_t relay_rpc_port);
// The last line of a log that mentions an error, if any.
std::optional<std::string> last_error_line(const std::filesystem::path& log);
