// The in-process light client for Substrate-based chains. Four operations:
// start a client, add a chain, send a JSON-RPC text, read the next answer.
// `LightClient` is an interface so that module tests can stand a scripted
// client in for the real one (smoldot on JavaScriptCore, see smoldot.cpp).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace light_client {

using ChainId = std::uint64_t;

// The answers and notifications of one chain, in arrival order. Filled by the
// client, read by one consumer. Thread-safe.
class AnswerStream {
 public:
  void push(std::string text);
  void end();  // no more texts; a blocked reader wakes once the queue is drained

  // Blocks for the next text; none once the stream has ended and is drained.
  std::optional<std::string> next();
  // As next, but gives none after `wait` without a text as well.
  std::optional<std::string> next_for(std::chrono::milliseconds wait);
  bool ended() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::string> texts_;
  bool ended_ = false;
};

struct ChainSettings {
  std::string_view spec;      // chain specification text
  std::string_view database;  // saved database text; empty for none
  std::vector<ChainId> relay_chains;
  std::uint32_t max_pending_requests = 0;
  std::uint32_t max_subscriptions = 0;
};

struct AddedChain {
  ChainId id = 0;
  std::shared_ptr<AnswerStream> answers;  // null when the chain has no JSON-RPC channel
};

// A send the client refused because the chain's queue is full.
struct Refusal {
  std::string request;  // the refused text, given back
  std::string message;  // the client's own words
  // The text the program reports: names the refusal and carries the request.
  std::string text() const { return message + ": " + request; }
};

class LightClient {
 public:
  virtual ~LightClient() = default;
  // Blocks until the client has taken the chain or refused it (the error text).
  virtual std::expected<AddedChain, std::string> add_chain(const ChainSettings& settings) = 0;
  // Queues a request; refused only when the chain's queue is full.
  virtual std::expected<void, Refusal> send(std::string request, ChainId chain) = 0;
};

// A real client: a smoldot instance of its own on the process's light-client
// thread. smoldot's script takes no client name or version, so both go unused.
std::unique_ptr<LightClient> start(std::string_view name, std::string_view version);

// The next answer or notification of a chain; none once its stream has ended.
inline std::optional<std::string> next_answer(AnswerStream& stream) { return stream.next(); }

}  // namespace light_client
