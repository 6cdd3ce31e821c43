// The maker's chain through the in-process light client, and the guarded
// JSON-RPC passthrough.
#pragma once

#include "shell/shell.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct ChainConnection;

struct ChainState {
  std::mutex lock;
  std::shared_ptr<ChainConnection> connection;
  std::optional<std::string> start_error;
};

// Set-up section (last): stores the connection or the start failure in ChainState.
void start_chain(const shell::AppHandle& app, const std::optional<std::filesystem::path>& data_dir);

shell::json chain_status(const shell::AppHandle& app);
void chain_rpc(const shell::AppHandle& app, std::string method, std::optional<shell::json> params,
               shell::Answer answer);
