// A node folder in a scratch folder, a power-supply folder the test sets, and
// the fake node program installed as the node's program.
#pragma once

#include "support/wait.hpp"

#include "node/node.hpp"
#include "platform/process.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace node_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Power { no_folder, mains_online, mains_offline_with_battery, battery_only };

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Polls `done` until it holds or `limit` passes.
using test_support::eventually;

// Whether something listens on 127.0.0.1 at `port`.
inline bool listening(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

inline FullNodeRow row_of(const std::string& id) { return *full_node_row(id); }

class NodeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vantle-node-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    env = std::make_shared<NodeEnv>(default_node_env(R"({"name":"maker test chain"})"));
    env->power_root = root / "power";
    env->tick_period = 50ms;
    env->stop_wait = 3s;
    set_power(Power::mains_online);
  }

  void TearDown() override {
    // The stops are the Exit-time ones, which mark the whole process as
    // exiting; the next test in this process must find it as this one did.
    for (auto& node : nodes) node_stop(*node);
    platform::set_exiting(false);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  void set_power(Power power) {
    std::error_code ignored;
    fs::remove_all(env->power_root, ignored);
    if (power == Power::no_folder) return;
    fs::create_directories(env->power_root);
    write_text(env->power_root / "BAT0" / "type", "Battery\n");
    if (power == Power::battery_only) return;
    write_text(env->power_root / "AC" / "type", "Mains\n");
    write_text(env->power_root / "AC" / "online", power == Power::mains_online ? "1\n" : "0\n");
  }

  // A node of `row` in its own folder; supervised nodes get their thread.
  std::shared_ptr<FullNode> make(const FullNodeRow& row, bool supervise = false) {
    auto node = node_setup(row, root / row.folder, env, supervise);
    nodes.push_back(node);
    return node;
  }

  fs::path program_path(const FullNode& node, const std::string& version) const {
    return node.folder / (node.row.program_prefix + version);
  }

  void install_fake(const FullNode& node, const std::string& version, fs::perms mode = fs::perms(0755)) {
    fs::create_directories(node.folder);
    fs::copy_file(FAKE_NODE, program_path(node, version), fs::copy_options::overwrite_existing);
    fs::permissions(program_path(node, version), mode);
  }

  static void enable_on_disk(const FullNode& node, bool enabled = true) {
    write_text(node.folder / "settings.json", enabled ? R"({"enabled":true})" : R"({"enabled":false})");
  }

  static void control(const FullNode& node, const nlohmann::json& rules) {
    write_text(node.folder / "fake-node.json", rules.dump());
  }

  static int starts(const FullNode& node) {
    std::ifstream in(node.folder / "fake-node-starts");
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  }

  static std::vector<std::string> recorded_args(const FullNode& node) {
    const auto parsed = nlohmann::json::parse(read_text(node.folder / "fake-node-args.json"), nullptr, false);
    if (!parsed.is_array()) return {};
    return parsed.get<std::vector<std::string>>();
  }

  static bool running(FullNode& node) {
    std::lock_guard lock(node.run_lock);
    return node.run.has_value();
  }

  static pid_t pid_of(FullNode& node) {
    std::lock_guard lock(node.run_lock);
    return node.run ? node.run->child.pid() : -1;
  }

  static std::uint16_t rpc_port_of(FullNode& node) {
    std::lock_guard lock(node.run_lock);
    return node.run ? node.run->rpc_port : 0;
  }

  static std::string phase(FullNode& node) { return node_status_snapshot(node).phase; }

  // A node of `row` whose fake program ignores the termination signal,
  // started by a command's tick: stopping it winds down for `env->stop_wait`.
  // The caller waits for it to answer on its port.
  std::shared_ptr<FullNode> start_ignoring_term(const FullNodeRow& row) {
    auto node = make(row);
    install_fake(*node, "1.0.0");
    control(*node, {{"ignoreTerm", true}});
    enable_on_disk(*node);
    node_tick(*node, TickKind::command);
    return node;
  }

  // Ticks until `done` holds; the supervisor's kind asks the node over JSON-RPC.
  static bool tick_until(FullNode& node, const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return eventually(
        [&] {
          node_tick(node);
          return done();
        },
        limit);
  }

  fs::path root;
  std::shared_ptr<NodeEnv> env;
  std::vector<std::shared_ptr<FullNode>> nodes;
};

}  // namespace node_test
