// The maker's chain through the in-process light client, and the guarded
// JSON-RPC passthrough.
#pragma once

#include "platform/light_client/light_client.hpp"
#include "platform/host.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// What the chain module takes from its surroundings. The defaults are the real
// ones; module tests put a scripted light client and their own clock here.
struct ChainEnv {
  std::function<std::unique_ptr<light_client::LightClient>(std::string_view name, std::string_view version)>
      start_client = light_client::start;
  std::function<void(std::chrono::milliseconds)> sleep;  // the tick's pause; default: a real sleep
  std::function<std::uint64_t()> now_millis;             // default: ::now_millis
  // Runs `fn` once after `delay` (monotonic), without holding a thread of the
  // async runtime; default: a timeout on the main loop.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> after;
};

struct ChainStatus {
  bool running = false;
  std::string chain;
  std::optional<std::string> genesis;
  std::optional<std::uint64_t> best;
  std::optional<std::uint64_t> finalized;
  std::optional<std::string> finalized_hash;
  std::optional<std::uint64_t> finalized_at;
  std::optional<std::uint64_t> peers;
  std::optional<bool> syncing;
  std::optional<std::string> spec_name;
  std::optional<std::uint64_t> spec_version;
  std::uint64_t started_at = 0;
  std::optional<std::string> error;
};

// The one-shot answer channel of a waiting `chain_rpc` call: takes the whole
// parsed answer.
using PendingAnswer = std::function<void(platform::json answer)>;

// Lock order: `client` before `current_status`; `client` before `pending`.
// No other lock is held while another is taken.
struct ChainConnection {
  std::optional<std::filesystem::path> db_path;
  std::mutex client_lock;
  std::unique_ptr<light_client::LightClient> client;
  light_client::ChainId chain_id = 0;
  std::mutex status_lock;
  ChainStatus current_status;
  std::mutex pending_lock;
  std::map<std::uint64_t, PendingAnswer> pending;
  std::mutex next_id_lock;
  std::uint64_t next_id = 1;
  ChainEnv env;
  // Full names of the two threads (the kernel keeps 15 bytes).
  std::string reader_thread, tick_thread;
};

// Lock order: `connection` before `start_error`.
struct ChainState {
  std::mutex start_error_lock;
  std::optional<std::string> start_error;
  std::mutex connection_lock;
  std::shared_ptr<ChainConnection> connection;
  ChainEnv env;
};

// Set-up section (last): stores the connection or the start failure in ChainState.
// Sets the light client's engine options without starting its engine: called
// once the window is made, before its page loads (later, the engine may
// already run). The chain's start brings the engine up; its compile then takes
// one helper thread, so the page isn't held back by one on every core.
void configure_light_client();

void start_chain(const platform::Host& host, const std::optional<std::filesystem::path>& data_dir);
void start_chain(ChainState& state, const std::optional<std::filesystem::path>& data_dir);

platform::json chain_status(const platform::Host& host);
platform::json chain_status(ChainState& state);
void chain_rpc(const platform::Host& host, std::string method, std::optional<platform::json> params,
               platform::Answer answer);
void chain_rpc(ChainState& state, std::string method, std::optional<platform::json> params, platform::Answer answer);

// The parts below are the module's own; they are declared here for its tests.
std::uint64_t now_millis();
std::optional<std::uint64_t> parse_block_number(const platform::json& value);
ChainStatus chain_status_snapshot(ChainConnection& connection);
platform::json chain_status_reply(const ChainStatus& status);
platform::json chain_request(platform::json id, std::string_view method, platform::json params);
void chain_send_request(ChainConnection& connection, const platform::json& request);
// One round of the tick thread (without its pause).
void chain_tick_round(ChainConnection& connection, std::uint64_t n, bool has_db_path);
void chain_tick(std::optional<std::filesystem::path> db_path, std::shared_ptr<ChainConnection> connection);
// Reads the stream to its end.
void chain_answer_reader(std::shared_ptr<light_client::AnswerStream> answers,
                         std::shared_ptr<ChainConnection> connection);
