// The pages' networks: one light client per relay chain, each network's
// answers forwarded to the pages as `hub` events.
#pragma once

#include "shell/shell.hpp"

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct HubConnection;
struct RelayClient;

struct HubState {
  std::mutex lock;  // the network map; taken before the relay map
  std::map<std::string, std::shared_ptr<HubConnection>> networks;
  std::mutex relays_lock;
  std::map<std::string, std::shared_ptr<RelayClient>> relays;
};

std::expected<void, std::string> hub_start(const shell::AppHandle& app, const std::string& net);
std::expected<void, std::string> hub_send(const shell::AppHandle& app, const std::string& net,
                                          const std::string& msg);
