// The guarded passthrough: one request, one answer, on the maker's chain.
#include "chain/chain.hpp"

using platform::json;

namespace {

// How long a call may wait for its answer before the timer answers it with a timeout.
constexpr auto kAnswerWait = std::chrono::seconds(30);

// Refuses any method whose name holds "subscribe", and every "author_" method except
// author_submitExtrinsic: "author_pendingExtrinsics" is refused, "chain_getHeader" passes.
bool offered(std::string_view method) {
  if (method.find("subscribe") != std::string_view::npos) return false;
  if (method.size() >= 7 && method.starts_with("author_") && method != "author_submitExtrinsic") return false;
  return true;
}

// A non-null "error" becomes its string "message", or the word "error" when it has none. Otherwise
// the outcome is the "result" value, and null when the answer isn't an object or has no result.
std::expected<json, std::string> outcome_of(const json& answer) {
  if (!answer.is_object()) return json(nullptr);
  if (auto error = answer.find("error"); error != answer.end() && !error->is_null()) {
    if (error->is_object())
      if (auto message = error->find("message"); message != error->end() && message->is_string())
        return std::unexpected(message->get<std::string>());
    return std::unexpected(std::string("error"));
  }
  if (auto result = answer.find("result"); result != answer.end()) return *result;
  return json(nullptr);
}

}  // namespace

void chain_rpc(ChainState& state, std::string method, std::optional<json> params, platform::Answer answer) {
  std::shared_ptr<ChainConnection> connection;
  {
    std::lock_guard guard(state.connection_lock);
    connection = state.connection;
  }
  // The copied shared pointer keeps the connection alive for this call and its timer, even if the
  // state's pointer changes meanwhile.
  if (!connection) return answer(std::unexpected("the light client is not running"));
  if (!offered(method)) return answer(std::unexpected(method + " is not offered to the app yet"));

  std::uint64_t id;
  {
    std::lock_guard guard(connection->next_id_lock);
    // This is a pre-increment and next_id starts at 1, so the first id handed out is 2.
    id = ++connection->next_id;
  }
  {
    std::lock_guard guard(connection->pending_lock);
    // The entry is registered before the send, so an answer the reader gets right after the send
    // finds it.
    connection->pending[id] = [answer](json reply) { answer(outcome_of(reply)); };
  }

  // Absent or null params are sent as an empty array.
  json request = chain_request(id, method, params && !params->is_null() ? *params : json::array());
  {
    std::lock_guard client(connection->client_lock);
    auto sent = connection->client->send(request.dump(), connection->chain_id);
    if (!sent) {
      {
        // The pending lock is taken inside the client lock, which keeps the order "client before
        // pending".
        std::lock_guard pending(connection->pending_lock);
        connection->pending.erase(id);
      }
      return answer(std::unexpected(sent.error().text()));
    }
  }

  // The wait holds no thread: whichever comes first, the answer (through the
  // reader) or this timer, takes the entry out of `pending` and answers.
  connection->env.after(kAnswerWait, [connection, id, method = std::move(method), answer] {
    bool was_waiting;
    {
      std::lock_guard guard(connection->pending_lock);
      // Only the side that actually erases the entry answers, so the caller gets exactly one
      // answer.
      was_waiting = connection->pending.erase(id) > 0;
    }
    if (was_waiting) answer(std::unexpected(method + " timed out"));
  });
}

void chain_rpc(const platform::Host& host, std::string method, std::optional<json> params, platform::Answer answer) {
  chain_rpc(host.state<ChainState>(), std::move(method), std::move(params), std::move(answer));
}
