// The pages' networks: one light client per relay chain, each network's
// parachain added to it, every answer forwarded to the pages as a `hub` event.
#pragma once

#include "platform/light_client/light_client.hpp"
#include "platform/host.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// What the hub takes from its surroundings; module tests replace the parts.
struct HubEnv {
  std::function<std::unique_ptr<light_client::LightClient>(std::string_view name, std::string_view version)>
      start_client;                                           // default: light_client::start
  std::function<void(std::chrono::milliseconds)> sleep;       // the saver's pause; default: a real sleep
  std::chrono::milliseconds answer_wait{30000};               // the saver's wait for its answer
};

// Shared by `relays`, every network on the relay and the relay's saver.
struct RelayConnection {
  std::mutex client_lock;  // every send and every parachain added goes under it
  std::unique_ptr<light_client::LightClient> client;
  light_client::ChainId chain_id = 0;
  HubEnv env;
  std::string saver_thread;  // full name, "relay-{}-db"
};

struct NetworkConnection {
  std::shared_ptr<RelayConnection> relay;
  light_client::ChainId chain_id = 0;  // the parachain's
  std::string forwarder_thread;        // full name, "hub-{}"
};

// Lock order: `networks` before `relays`; `networks` before a relay's client.
struct HubState {
  std::mutex networks_lock;
  std::map<std::string, std::shared_ptr<NetworkConnection>> networks;
  std::mutex relays_lock;
  std::map<std::string, std::shared_ptr<RelayConnection>> relays;
  HubEnv env;
};

// Where the hub sends its events and keeps its relay databases.
struct HubHost {
  std::function<void(platform::json payload)> emit;  // the `hub` event
  std::optional<std::filesystem::path> data_dir;
};

std::expected<void, std::string> hub_start(const platform::Host& host, const std::string& net);
std::expected<void, std::string> hub_send(const platform::Host& host, const std::string& net,
                                          const std::string& msg);

// The parts below are the module's own; they are declared here for its tests.
std::expected<void, std::string> hub_start(const HubHost& host, HubState& state, const std::string& net);
std::expected<void, std::string> hub_send(const HubHost& host, HubState& state, const std::string& net,
                                          const std::string& msg);
std::expected<std::shared_ptr<NetworkConnection>, std::string> connect_network(const HubHost& host, HubState& state,
                                                                               const std::string& net);
void hub_forward_answers(std::shared_ptr<light_client::AnswerStream> answers,
                         std::function<void(platform::json payload)> emit, std::string net);
// One round of a saver (after its pause): ask the relay for its database and
// write the answer's `result` to `path`.
void database_saver_round(RelayConnection& relay, light_client::AnswerStream& answers,
                          const std::optional<std::filesystem::path>& path);
void database_saver(std::shared_ptr<RelayConnection> relay, std::shared_ptr<light_client::AnswerStream> answers,
                    std::optional<std::filesystem::path> path);
