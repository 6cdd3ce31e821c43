// The five-second supervision of a node: start, restart, stop, the mains
// rule, the write-ahead-log rule and the sync state over JSON-RPC.
#include "node/node.hpp"

#include "platform/net.hpp"
#include "platform/companion/supervised.hpp"
#include "platform/files.hpp"
#include "platform/http.hpp"
#include "platform/thread.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Once the .log files under every chain's db/full folder together exceed this total, node_tick
// applies its stop rule.
constexpr std::uint64_t wal_limit = 536'870'912;  // 512 MiB
// A node counts as synced when its best block is within this many blocks of the highest; for
// example, a highest of 1000 needs a best of 998 or more.
constexpr std::uint64_t sync_margin = 2;

// A missing, unreadable or blank file gives an empty string. Whitespace at both ends is stripped,
// so a sysfs value of "Mains" followed by a newline compares equal to "Mains".
std::string trimmed_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

std::uint64_t entry_size(const fs::path& path) {
  struct stat info {};
  // lstat, so a symlink counts at its own size rather than its target's. An entry that can't be
  // stat'ed counts as zero.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

// Sums only the folder's direct .log entries. A missing folder gives zero, and a listing error
// stops at the sum read so far.
std::uint64_t log_files_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".log") total += entry_size(it->path());
  return total;
}

// Only integers pass: unsigned values as they are, and signed ones when not negative. A float, a
// string, a missing key or a non-object gives none, so -1 or 3.5 never becomes a block count.
std::optional<std::uint64_t> whole_number(const platform::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto value = it->get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

std::optional<std::uint16_t> node_free_port() {
  auto port = platform::free_port();
  // Any failure from free_port becomes none, which callers turn into the no-free-port text.
  if (!port) return std::nullopt;
  return *port;
}

// Starts the installed version: the specification file (the maker's chain),
// the ports and the command line.
std::expected<NodeRun, std::string> start_program(FullNode& node, const std::string& version) {
  const fs::path& folder = node.folder;
  // Rows with a version take the relay branches below and don't write spec.json. Rows without one
  // rewrite spec.json from the maker's spec on every start, so it matches the spec the app was
  // built with.
  const bool omni = node.row.version.has_value();
  if (!omni) {
    if (auto written = platform::replace_file(folder / "spec.json", node.env->maker_spec); !written)
      return std::unexpected(written.error());
  }
  const auto rpc_port = node_free_port();
  if (!rpc_port) return std::unexpected(std::string(platform::no_free_port_text));
  // The log is opened before the spawn so the child's stderr lands in node.log, which ended_text
  // later scans for its last error line.
  auto log = platform::open_log(folder / "node.log");
  if (!log) return std::unexpected(log.error());
  // Stays 0 for rows without a version; node_command_line then leaves out the relay arguments that
  // would use it.
  std::uint16_t relay_port = 0;
  if (omni) {
    // A second test may hand back the port just given to the node itself.
    for (int tries = 0; tries < 3 && (relay_port == 0 || relay_port == *rpc_port); ++tries) {
      const auto port = node_free_port();
      if (!port) return std::unexpected(std::string(platform::no_free_port_text));
      relay_port = *port;
    }
  }
  platform::Command command;
  // The program path is the row's prefix followed by the installed version, the same name
  // node_find_program reported.
  command.program = folder / (node.row.program_prefix + version);
  command.args = node_command_line(node.row, folder, *rpc_port, relay_port);
  command.in = platform::Stdio::null();
  command.out = platform::Stdio::null();
  command.err = platform::Stdio::to(log->get());
  auto child = platform::spawn(command);
  if (!child) return std::unexpected("the node program wouldn't start: " + child.error());
  // up_since stays empty until node_tick gets the first readable sync answer from this run.
  return NodeRun{.started = std::chrono::steady_clock::now(), .child = std::move(*child), .rpc_port = *rpc_port};
}

// Bundles the stop wait with the start and exit-text callbacks. Both lambdas capture the node by
// reference, so the result must not outlive the node.
platform::companion::Program<NodeRun> program_of(FullNode& node) {
  return {.stop_wait = node.env->stop_wait,
          .start = [&node](const std::string& version) { return start_program(node, version); },
          .ended_text = [&node](const platform::ExitStatus& ended) {
            // Gives, for example, "the node stopped (<exit text>): <last error line>", or no
            // suffix when the log has no error line.
            std::string text = "the node stopped (" + ended.text() + ")";
            if (const auto line = last_error_line(node.folder / "node.log")) text += ": " + *line;
            return text;
          }};
}

}  // namespace

// True when power_root can't be listed, when any Mains supply reads online as 1, or when no Mains
// supply is listed at all. False only when Mains supplies were seen and none was online.
bool on_mains_power(const fs::path& power_root) {
  std::error_code error;
  fs::directory_iterator it(power_root, error);
  if (error) return true;
  bool mains_seen = false;
  for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
    if (trimmed_file(it->path() / "type") != "Mains") continue;
    if (trimmed_file(it->path() / "online") == "1") return true;
    mains_seen = true;
  }
  return !mains_seen;
}

std::uint64_t dir_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    // symlink_status keeps symlinked folders from being followed, so a link counts at its own size
    // and can't loop the recursion. Entries whose status fails are skipped.
    const auto status = it->symlink_status(status_error);
    if (status_error) continue;
    if (fs::is_directory(status)) total += dir_size(it->path());
    else total += entry_size(it->path());
  }
  return total;
}

// Each child of chains is treated as one chain, and the .log files in its db/full folder are
// summed. A chain without that folder adds zero.
std::uint64_t chain_logs_size(const fs::path& chains) {
  std::uint64_t total = 0;
  std::error_code error;
  for (fs::directory_iterator it(chains, error), end; !error && it != end; it.increment(error))
    total += log_files_size(it->path() / "db" / "full");
  return total;
}

std::optional<std::string> last_error_line(const fs::path& log) {
  const auto lines = platform::read_log_tail(log);
  // Scans the tail from its newest line backwards. The match is case-sensitive and looks only for
  // "Error" or "error".
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->find("Error") != std::string::npos || it->find("error") != std::string::npos) return *it;
  return std::nullopt;
}

// Sends one JSON-RPC 2.0 POST, with empty params, over a new loopback connection and reads until
// the node closes it. Failing to connect, send or receive, or an empty reply, counts as no answer.
// An oversized reply, a reply with no header end, a body that isn't a JSON object, or one without
// result counts as unreadable.
std::expected<platform::json, NodeRpcFailure> node_ask(std::uint16_t port, const std::string& method,
                                                      std::chrono::milliseconds connect_timeout,
                                                      std::chrono::milliseconds read_timeout) {
  const auto no_answer = std::unexpected(NodeRpcFailure::no_answer);
  const auto unreadable = std::unexpected(NodeRpcFailure::unreadable);
  platform::json body_json = platform::json::object();
  body_json["id"] = 1;
  body_json["jsonrpc"] = "2.0";
  body_json["method"] = method;
  body_json["params"] = platform::json::array();
  const std::string body = body_json.dump();

  // Non-blocking only for the connect, so poll can bound the connect wait by connect_timeout.
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return no_answer;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return no_answer;
    pollfd waiting{.fd = fd.get(), .events = POLLOUT, .revents = 0};
    // poll returning 0 (timeout) or -1 both mean no answer. Readiness alone doesn't mean the
    // connect succeeded, hence the SO_ERROR check.
    if (::poll(&waiting, 1, static_cast<int>(connect_timeout.count())) != 1) return no_answer;
    int socket_error = 0;
    socklen_t length = sizeof socket_error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &socket_error, &length) != 0 || socket_error != 0)
      return no_answer;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // Back to blocking so send and recv simply wait, with SO_RCVTIMEO bounding each recv. For
  // example, 3000 ms becomes 3 s and 0 µs, and 2500 ms becomes 2 s and 500000 µs.
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return no_answer;
  timeval timeout{.tv_sec = static_cast<time_t>(read_timeout.count() / 1000),
                  .tv_usec = static_cast<suseconds_t>((read_timeout.count() % 1000) * 1000)};
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return no_answer;

  // Connection: close asks the node to end the stream after one reply, which the read loop below
  // relies on to know it has the whole answer.
  const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
    const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return no_answer;
    sent += static_cast<std::size_t>(n);
  }

  std::string answer;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // A receive timeout also ends here, as no answer.
    if (n < 0) return no_answer;
    if (n == 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
    // A status answer is a few lines of JSON: more is not read on, and is
    // no status this app can read.
    if (answer.size() > platform::http::default_max_body) return unreadable;
  }
  if (answer.empty()) return no_answer;
  const auto head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos) return unreadable;
  // The body starts after the first blank line. Anything after a second blank line is cut off
  // before parsing.
  std::string piece = answer.substr(head_end + 4);
  if (const auto next = piece.find("\r\n\r\n"); next != std::string::npos) piece.resize(next);
  // Invalid UTF-8 fails the parse, as it must.
  const auto parsed = platform::json::parse(piece, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return unreadable;
  const auto result = parsed.find("result");
  // A JSON-RPC error reply has no result member, so it counts as unreadable.
  if (result == parsed.end()) return unreadable;
  return *result;
}

std::optional<platform::json> node_rpc(std::uint16_t port, const std::string& method,
                                    std::chrono::milliseconds connect_timeout,
                                    std::chrono::milliseconds read_timeout) {
  // Both failure kinds become none, for callers that don't need to tell them apart.
  auto answer = node_ask(port, method, connect_timeout, read_timeout);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

std::vector<std::string> node_command_line(const FullNodeRow& row, const fs::path& folder, std::uint16_t rpc_port,
                                           std::uint16_t relay_rpc_port) {
  const bool omni = row.version.has_value();
  // Both kinds of row share the spec path, the db base path, the node name, the RPC port and
  // safe-only RPC settings. Rows with a version add boot nodes if any, warp sync with 256-block
  // pruning, and after "--" a second set for the kusama relay on its own RPC port. Rows without a
  // version sync in full and keep canonical blocks with archive-canonical.
  std::vector<std::string> args = {"--chain", (folder / "spec.json").string(), "--base-path", (folder / "db").string(),
                                   "--name", "keep-a-copy"};
  if (omni && !row.boot_nodes.empty()) {
    args.push_back("--bootnodes");
    args.insert(args.end(), row.boot_nodes.begin(), row.boot_nodes.end());
  }
  if (omni) args.insert(args.end(), {"--sync", "warp", "--blocks-pruning", "256", "--state-pruning", "256"});
  else args.insert(args.end(), {"--sync", "full", "--blocks-pruning", "archive-canonical", "--state-pruning", "256"});
  args.insert(args.end(), {"--port", "0", "--rpc-port", std::to_string(rpc_port), "--rpc-methods", "safe",
                           "--rpc-cors", "none", "--no-telemetry", "--no-mdns", "--no-prometheus"});
  if (omni)
    args.insert(args.end(), {"--", "--chain", "kusama", "--sync", "warp", "--blocks-pruning", "256",
                             "--state-pruning", "256", "--port", "0", "--rpc-port", std::to_string(relay_rpc_port),
                             "--rpc-methods", "safe", "--rpc-cors", "none", "--no-telemetry", "--no-mdns",
                             "--no-prometheus"});
  return args;
}

// Stops only the current run; the record stays open, so a later tick may start it again.
void node_stop_run(FullNode& node) { node.stop(program_of(node)); }

// The process is marked exiting and the record closed before the run is stopped.
void node_stop(FullNode& node) {
  platform::set_exiting();
  node.close();
  node_stop_run(node);
}

void node_tick(FullNode& node, TickKind kind) {
  const NodeEnv& env = *node.env;
  // Marks the tick's start so a run begun before it can be told from one begun during it.
  const auto tick_began = std::chrono::steady_clock::now();

  // Every input is read fresh on each tick, so a switch written by a command takes effect at the
  // next tick.
  const bool mains = on_mains_power(env.power_root);
  const bool enabled = node_read_enabled(node);
  const auto installed = node_find_program(node);
  const bool fetching = node.fetching.is_set();

  // A node runs only on mains power.
  const auto outcome = node.tick(mains && enabled, installed, program_of(node));
  // After starts are given up, only the phase and the mains flag are refreshed; the other fields
  // keep their last values.
  if (outcome.gave_up) {
    std::lock_guard status(node.status_lock);
    node.status.phase = "error";
    node.status.on_mains = mains;
    return;
  }

  // The write-ahead-log rule, for a node that was running before this tick:
  // the maker's own chain is stopped at once, a public chain's node once synced.
  if (outcome.should_run && !outcome.started && node.running()) {
    const fs::path db = node.folder / "db";
    // Counts both the node's own chains folder and the one under polkadot, so a row with a relay
    // is judged on one total for both chains.
    const std::uint64_t wal = chain_logs_size(db / "chains") + chain_logs_size(db / "polkadot" / "chains");
    if (wal > wal_limit) {
      // Rows without a version stop at once. Rows with one stop only when the stored phase is
      // synced, which only an earlier tick that got a sync answer can have set.
      bool stop = !node.row.version.has_value();
      if (!stop) {
        std::lock_guard status(node.status_lock);
        stop = node.status.phase == "synced";
      }
      if (stop) node_stop_run(node);
    }
  }

  // Status: ask the node and walk the disk first, then store it all at once,
  // so `node_status` never waits on the node or the disk.
  std::optional<std::pair<std::uint16_t, std::chrono::steady_clock::time_point>> current;
  {
    // Only the port and start time are copied out, so the RPC calls below run without run_lock
    // held.
    std::lock_guard run(node.run_lock);
    if (node.run) current.emplace(node.run->rpc_port, node.run->started);
  }
  std::optional<platform::json> sync, health;
  // The node answered, but not with a status this app can read.
  bool unreadable = false;
  // Command ticks skip both calls, leaving sync and health empty.
  if (current && kind == TickKind::supervisor) {
    auto asked_sync = node_ask(current->first, "system_syncState", env.rpc_connect_timeout, env.rpc_read_timeout);
    auto asked_health = node_ask(current->first, "system_health", env.rpc_connect_timeout, env.rpc_read_timeout);
    // A sync reply without a non-negative integer currentBlock is unreadable. No answer at all
    // leaves the flag false, so a node still starting isn't reported with the unreadable-status
    // error.
    if (asked_sync && whole_number(*asked_sync, "currentBlock")) sync = std::move(*asked_sync);
    else unreadable = asked_sync || asked_sync.error() == NodeRpcFailure::unreadable;
    if (asked_health && asked_health->is_object()) health = std::move(*asked_health);
    else unreadable = unreadable || asked_health || asked_health.error() == NodeRpcFailure::unreadable;
  }
  if (sync) {
    // Failures are forgotten only once the node has stayed up a while since
    // it first answered: one that answers and dies soon after still counts.
    std::optional<std::chrono::steady_clock::time_point> up;
    {
      std::lock_guard run(node.run_lock);
      // The start-time check keeps an answer from a run that has since been replaced from setting
      // a newer run's up_since.
      if (node.run && node.run->started == current->second) {
        if (!node.run->up_since) node.run->up_since = std::chrono::steady_clock::now();
        up = node.run->up_since;
      }
    }
    if (up) node.forget_failures_once_up_since(*up);
  }
  // The disk walk happens before the status lock is taken, so status readers never wait on it.
  const std::uint64_t disk = dir_size(node.folder / "db");
  const std::uint32_t attempts = node.attempts.count();

  std::lock_guard status_lock(node.status_lock);
  NodeStatus& status = node.status;
  status.on_mains = mains;
  status.enabled = enabled;
  if (current) {
    if (sync) {
      status.best = whole_number(*sync, "currentBlock");
      status.highest = whole_number(*sync, "highestBlock");
    }
    if (health) status.peers = whole_number(*health, "peers");
    // Synced needs health saying isSyncing is false and a best block. When a highest block is
    // known, best must reach highest minus sync_margin; for example, a highest of 1 gives a floor
    // of 0 because it isn't above the margin.
    const bool synced = health && health->is_object() && health->contains("isSyncing") &&
                        (*health)["isSyncing"] == false && status.best &&
                        (!status.highest ||
                         *status.best >= (*status.highest > sync_margin ? *status.highest - sync_margin : 0));
    const bool young = std::chrono::steady_clock::now() - current->second < env.start_window;
    // The error is set whenever the node was unreadable, but cleared only by a sync answer when
    // nothing was unreadable.
    if (unreadable) status.error = std::string(node_unreadable_status_text);
    // With no sync answer, a command tick keeps the supervisor's syncing or synced phase for a run
    // begun before this tick. A run younger than start_window is starting, and an older one falls
    // back to syncing or synced.
    if (sync) {
      if (!unreadable) status.error.reset();
      status.phase = synced ? "synced" : "syncing";
    } else if (kind == TickKind::command && current->second < tick_began &&
               (status.phase == "syncing" || status.phase == "synced")) {
      // A command's tick doesn't ask the node; the supervisor's answer stands.
    } else if (young) {
      status.phase = "starting";
    } else {
      status.phase = synced ? "synced" : "syncing";
    }
  } else if (!enabled) {
    status.phase = "off";
  } else if (fetching) {
    status.phase = "fetching";
  } else if (attempts >= platform::companion::restart_limit) {
    // Starts were given up after repeated failures: say so.
    status.phase = "error";
  } else if (status.phase == "error" && status.error) {
    // An error stands until a switch clears it or a start succeeds.
  } else if (!installed && status.error) {
    status.phase = "error";
  } else {
    // Switched on, not running and with no error to report: starting on mains power, otherwise
    // waiting for power.
    status.phase = mains ? "starting" : "waiting-for-power";
  }
  status.disk_bytes = disk;
}

void node_supervisor(std::shared_ptr<FullNode> node) {
  // Ticks with the default supervisor kind at the env's period. The lambda refers to this
  // function's own shared_ptr, which lives as long as supervise runs.
  node->supervise(node->env->tick_period, [&node] { node_tick(*node); });
}
