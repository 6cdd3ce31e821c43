// The order book of one market, asked once over the engine's websocket.
#include "exchange/exchange.hpp"

#include "platform/websocket.hpp"

namespace {

constexpr std::size_t head_cap = 8192;
// 64 MiB: the most payload one whole message may gather across its frames.
constexpr std::uint64_t message_cap = 64ull << 20;
constexpr std::size_t side_cap = 12;

struct Session {
  std::uint16_t port;
  std::string cookie;
};

// Copies port and cookie under run_lock so the slow websocket work runs without holding it; a run
// with no cookie yet is reported as still starting.
std::expected<Session, std::string> logged_in_session(ExchangeEngine& engine) {
  std::lock_guard lock(engine.run_lock);
  if (!engine.run) return std::unexpected("the exchange engine isn't running");
  if (!engine.run->cookie) return std::unexpected("the exchange engine is still starting");
  return Session{engine.run->port, *engine.run->cookie};
}

std::string first_line(const std::string& head) {
  return exchange_lossy_text(std::string_view(head).substr(0, head.find_first_of("\r\n")));
}

// Both sides present, each at most twelve entries, in the engine's order.
std::expected<platform::json, std::string> cut_book(platform::json book) {
  // A null book becomes an empty object, so both sides then come out as null.
  if (book.is_null()) book = platform::json::object();
  if (!book.is_object()) return std::unexpected("the exchange engine sent an odd order book");
  for (const char* side : {"sells", "buys"}) {
    // A missing side is added as null; a side that isn't an array is left as it is.
    if (!book.contains(side)) book[side] = nullptr;
    auto& entries = book[side];
    if (entries.is_array() && entries.size() > side_cap) entries.erase(entries.begin() + side_cap, entries.end());
  }
  return book;
}

}  // namespace

// A request with id 1 and type 1 to the loadmarket route, for the base and quote pair on the given
// host.
std::string exchange_book_request(const std::string& host, std::uint32_t base, std::uint32_t quote) {
  platform::json payload = platform::json::object();
  payload["base"] = base;
  payload["host"] = host;
  payload["quote"] = quote;
  platform::json request = platform::json::object();
  request["id"] = 1;
  request["payload"] = std::move(payload);
  request["route"] = "loadmarket";
  request["type"] = 1;
  return request.dump();
}

// Three outcomes: the book from a "book" route message (null when its payload has none), an error
// text from a type 2 message whose payload error isn't null, or BookKeepReading for anything else,
// including other routes and non-objects.
std::variant<platform::json, std::string, BookKeepReading> exchange_book_message(const platform::json& message) {
  if (!message.is_object()) return BookKeepReading{};
  auto route = message.find("route");
  if (route != message.end() && route->is_string() && *route == "book") {
    auto payload = message.find("payload");
    if (payload != message.end() && payload->is_object()) {
      auto book = payload->find("book");
      if (book != payload->end()) return *book;
    }
    return platform::json(nullptr);
  }
  auto type = message.find("type");
  if (type != message.end() && type->is_number_integer() && *type == 2) {
    auto payload = message.find("payload");
    if (payload != message.end() && payload->is_object()) {
      auto error = payload->find("error");
      if (error != payload->end() && !error->is_null()) {
        if (error->is_object()) {
          auto text = error->find("message");
          if (text != error->end() && text->is_string()) return text->get<std::string>();
        }
        return std::string("the order book isn't available");
      }
    }
  }
  return BookKeepReading{};
}

std::expected<platform::json, std::string> exchange_fetch_book(ExchangeEngine& engine, const std::string& host,
                                                            std::uint32_t base, std::uint32_t quote) {
  auto session = logged_in_session(engine);
  if (!session) return std::unexpected(session.error());
  const auto& timings = engine.timings;
  std::string request = exchange_book_request(host, base, quote);

  auto socket = platform::WebSocket::connect(session->port, timings.book_connect_timeout, timings.book_read_timeout);
  if (!socket) return std::unexpected(socket.error());
  auto key = platform::websocket_key();
  auto mask = platform::websocket_mask();
  if (!key || !mask) return std::unexpected("no randomness");
  if (auto sent = socket->write_all(platform::websocket_upgrade_request(session->port, *key, session->cookie)); !sent)
    return std::unexpected(sent.error());

  auto head = socket->read_head(head_cap);
  if (!head) return std::unexpected(head.error());
  if (!*head) return std::unexpected("the exchange engine's websocket answered oddly");
  // Only a 101 status counts as upgraded; any other answer is reported with its first line, made
  // valid UTF-8.
  if (!(*head)->starts_with("HTTP/1.1 101"))
    return std::unexpected("the exchange engine refused the websocket: " + first_line(**head));

  if (auto sent = socket->write_all(platform::websocket_text_frame(request, *mask)); !sent)
    return std::unexpected(sent.error());

  // The deadline is checked only between frames; a single read is bounded by the socket's read
  // timeout instead.
  auto deadline = std::chrono::steady_clock::now() + timings.book_deadline;
  std::string message;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected("the exchange engine didn't send the order book in time");
    // A message joined from many frames is held to the limit of one frame.
    auto frame = socket->read_frame(message_cap - message.size());
    if (!frame) {
      if (frame.error().oversized) return std::unexpected("the exchange engine sent an oversized message");
      return std::unexpected(frame.error().text);
    }
    // Ping (9) and pong (10) frames are skipped unanswered; a close frame (8) ends the fetch.
    if (frame->opcode == 9 || frame->opcode == 10) continue;
    if (frame->opcode == 8) return std::unexpected("the exchange engine closed the websocket");
    message += frame->payload;
    if (!frame->final) continue;
    auto parsed = platform::json::parse(message, nullptr, false);
    message.clear();
    // message is cleared before this check, so a message that isn't JSON is dropped and the next
    // one starts fresh.
    if (parsed.is_discarded()) continue;
    auto outcome = exchange_book_message(parsed);
    // A book is trimmed by cut_book before returning; a keep-reading outcome loops back for the
    // next frame.
    if (auto* book = std::get_if<platform::json>(&outcome)) return cut_book(std::move(*book));
    if (auto* failure = std::get_if<std::string>(&outcome)) return std::unexpected(*failure);
  }
}
