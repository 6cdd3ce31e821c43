// The order book against a raw-socket engine that records the bytes it gets
// and answers with scripted frames.
#include "exchange_fixture.hpp"

#include "platform/websocket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace exchange_test {
namespace {

// Builds an unmasked server-to-client websocket frame. The first byte is used as given (FIN bit
// and opcode), followed by a one-byte length under 126, or by 126 and a two-byte big-endian
// length. For a 300-byte payload the header is first_byte, 126, 0x01, 0x2C.
std::string server_frame(std::uint8_t first_byte, std::string_view payload) {
  std::string frame(1, static_cast<char>(first_byte));
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(payload.size()));
  } else {
    frame.push_back(126);
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xFF));
  }
  return frame.append(payload);
}
// 0x81 is a final text frame.
std::string text(std::string_view payload) { return server_frame(0x81, payload); }
// A frame header announcing `length` bytes that never come.
std::string announced(std::uint8_t first_byte, std::uint64_t length) {
  // Length code 127 selects the eight-byte big-endian length written below. No payload follows, so
  // the expected refusal can only come from the announced length.
  std::string frame{static_cast<char>(first_byte), static_cast<char>(127)};
  for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  return frame;
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL keeps a closed peer from
// raising SIGPIPE, and any failure simply stops the sending.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads exactly size bytes, waiting at most five seconds for each chunk. It returns false on a
// timeout, an error or the peer closing, which can leave out partly filled.
bool recv_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) <= 0) return false;
    ssize_t got = ::recv(fd, out, size, 0);
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Accepts one connection, keeps the request head and the client's frame,
// answers with `answer_head` and, after a 101, runs `after`.
class RawEngine {
 public:
  // Binds loopback with port 0 in the zeroed address, then reads back the port the kernel chose,
  // aborting if any step fails. The thread waits up to ten seconds for one connection and reads
  // the head byte by byte up to the blank line. It then sends answer_head, and only after a 101
  // does it read exactly one client frame and call after.
  RawEngine(std::string answer_head, std::function<void(int)> after) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, answer_head = std::move(answer_head), after = std::move(after)] {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 10000) <= 0) return;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      char byte;
      while (!head_.ends_with("\r\n\r\n") && recv_exact(fd, &byte, 1)) head_.push_back(byte);
      send_all(fd, answer_head);
      if (answer_head.starts_with("HTTP/1.1 101")) {
        char header[2];
        if (recv_exact(fd, header, 2)) {
          frame_.assign(header, 2);
          // The low seven bits hold the length or select the 2- or 8-byte extended length; the
          // mask bit is not checked.
          std::size_t length = header[1] & 0x7F;
          std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
          std::string rest(extra, '\0');
          recv_exact(fd, rest.data(), extra);
          frame_ += rest;
          if (extra) {
            length = 0;
            for (char c : rest) length = (length << 8) | static_cast<std::uint8_t>(c);
          }
          // Client frames are masked, so four mask-key bytes come before the payload.
          std::string masked(4 + length, '\0');
          recv_exact(fd, masked.data(), masked.size());
          frame_ += masked;
        }
        // after runs while the socket is still open, so it can push frames to the client.
        after(fd);
      }
      // Until the client hangs up.
      pollfd open{fd, POLLIN, 0};
      // Drains until the client closes or five quiet seconds pass, so closing the socket never
      // cuts the client off while it is still reading.
      while (::poll(&open, 1, 5000) > 0 && ::recv(fd, &byte, 1, 0) > 0) {
      }
      ::close(fd);
    });
  }
  // join waits for the thread's drain loop to end, so the destructor can block until the client
  // hangs up or the wait runs out.
  ~RawEngine() {
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  // Read after the call ended (the client has the whole answer by then).
  const std::string& head() const { return head_; }
  const std::string& frame() const { return frame_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::string head_, frame_;
};

// RawEngine treats any answer starting with "HTTP/1.1 101" as an upgrade; this is the shortest
// such head the tests use.
const std::string switching = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";

// Sells get rates 0, 1, 2… and buys 0, -1, -2…, so a list that was cut can be checked by its
// prefix. The epoch of 3 should come back unchanged.
json book_of(int sells, int buys) {
  json book = {{"sells", json::array()}, {"buys", json::array()}, {"epoch", 3}};
  for (int i = 0; i < sells; ++i) book["sells"].push_back({{"rate", i}});
  for (int i = 0; i < buys; ++i) book["buys"].push_back({{"rate", -i}});
  return book;
}

// Wraps the book as the engine's book message: route book, type 1, with the book under
// payload.book.
std::string book_message(const json& book) {
  return json({{"route", "book"}, {"type", 1}, {"payload", {{"book", book}}}}).dump();
}

class BookTest : public EngineTest {
 protected:
  // A run that looks logged in on `port`; its child is a harmless `sleep`.
  void pretend_logged_in(std::uint16_t port, std::optional<std::string> cookie = "dexauth=cafe; b=2") {
    // A real child gives the run a process that exchange_stop can act on, while the run's port
    // points at the test's socket.
    platform::Command command;
    command.program = "sleep";
    command.args = {"60"};
    auto child = platform::spawn(command);
    ASSERT_TRUE(child.has_value());
    // The run is set under run_lock, as engine_pid reads it. A cookie of nullopt makes the run
    // count as still starting, as NeedsALoggedInEngine shows.
    std::lock_guard lock(engine->run_lock);
    engine->run.emplace(ExchangeRun{1, std::move(cookie), std::chrono::steady_clock::now(), std::move(*child), port,
                                    false});
  }
  // RawEngine's destructor runs when this call returns, so its thread is joined after
  // exchange_fetch_book has its answer.
  std::expected<json, std::string> book_through(const std::string& head, std::function<void(int)> after) {
    RawEngine raw(head, std::move(after));
    pretend_logged_in(raw.port());
    return exchange_fetch_book(*engine, "dex.test:7232", 42, 60001);
  }
};

// The request is longer than 125 bytes, so it must use the two-byte length form with the mask bit
// set. That gives 0xFE in the second byte and 4 header bytes plus 4 mask bytes before the payload.
// A book of 30 sells and 5 buys comes back with only the first 12 sells and all 5 buys.
TEST_F(BookTest, SendsTheExactUpgradeAndOneMaskedRequestThenCutsTheBook) {
  const std::string host(120, 'h');  // makes the request longer than 125 bytes
  std::expected<json, std::string> book;
  std::string head, frame;
  std::uint16_t port;
  {
    RawEngine raw(switching, [](int fd) { send_all(fd, text(book_message(book_of(30, 5)))); });
    port = raw.port();
    pretend_logged_in(port);
    book = exchange_fetch_book(*engine, host, 42, 60001);
    // Both are copied while raw is still alive but after the fetch returned, so the thread has
    // finished writing them.
    head = raw.head();
    frame = raw.frame();
  }
  ASSERT_TRUE(book.has_value()) << book.error();
  EXPECT_EQ(book->dump(), json({{"sells", book_of(12, 0)["sells"]}, {"buys", book_of(0, 5)["buys"]}, {"epoch", 3}})
                              .dump());

  // 19 is the length of "Sec-WebSocket-Key: ". The key runs to the next CRLF and, as base64 of 16
  // bytes, has 24 characters.
  auto key_at = head.find("Sec-WebSocket-Key: ") + 19;
  auto key = head.substr(key_at, head.find("\r\n", key_at) - key_at);
  EXPECT_EQ(key.size(), 24u);
  // The head is checked twice, against the library's builder and against the literal text, so a
  // change to either shows up.
  EXPECT_EQ(head, platform::websocket_upgrade_request(port, key, "dexauth=cafe; b=2"));
  EXPECT_EQ(head, "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                      "\r\nSec-WebSocket-Version: 13\r\nCookie: dexauth=cafe; b=2\r\n\r\n");

  // The expected request lists its keys in alphabetical order and uses id 1, the first request on
  // the socket.
  auto request = R"({"id":1,"payload":{"base":42,"host":")" + host + R"(","quote":60001},"route":"loadmarket","type":1})";
  ASSERT_EQ(frame.size(), 4 + 4 + request.size());
  EXPECT_EQ(static_cast<std::uint8_t>(frame[0]), 0x81);
  EXPECT_EQ(static_cast<std::uint8_t>(frame[1]), 0xFE);
  EXPECT_EQ((static_cast<std::uint8_t>(frame[2]) << 8) | static_cast<std::uint8_t>(frame[3]), request.size());
  std::string unmasked;
  // Unmasks by XOR with the four mask bytes in turn. The payload starts at offset 8: 2 header
  // bytes, 2 length bytes and 4 mask bytes.
  for (std::size_t i = 0; i < request.size(); ++i) unmasked.push_back(static_cast<char>(frame[8 + i] ^ frame[4 + i % 4]));
  EXPECT_EQ(unmasked, request);
}

// Each case sends its scripted bytes after the 101 and compares the result; exchange_stop runs
// after each case, before the next pretend run is set.
TEST_F(BookTest, FrameSequences) {
  const auto book = book_message(book_of(2, 1));
  const auto half = book.size() / 2;
  // 64 MiB, that is 64 shifted left by 20.
  const std::uint64_t limit = 64ull << 20;
  struct Case {
    const char* name;
    std::string frames;
    std::expected<json, std::string> expected;
  };
  // Control frames and non-JSON or unrelated messages are skipped until a book arrives. An error
  // that is null doesn't count, and an error without a message gets a generic text. A book message
  // with no book gives null sells and buys. The last case is over the limit only in sum: 10 bytes
  // plus limit - 5 exceeds it by 5.
  const Case cases[] = {
      {"pings and pongs are skipped", server_frame(0x89, "hi") + server_frame(0x8A, "") + text(book), book_of(2, 1)},
      {"fragments are joined", server_frame(0x01, book.substr(0, half)) + server_frame(0x80, book.substr(half)),
       book_of(2, 1)},
      {"a message that isn't JSON is dropped", text("not json") + text(R"({"route":"other"})") + text(book),
       book_of(2, 1)},
      {"close", server_frame(0x88, ""), std::unexpected("the exchange engine closed the websocket")},
      {"engine error", text(R"({"type":2,"payload":{"error":{"message":"no such market"}}})"),
       std::unexpected("no such market")},
      {"engine error without text", text(R"({"type":2,"payload":{"error":{"code":7}}})"),
       std::unexpected("the order book isn't available")},
      {"null error goes on", text(R"({"type":2,"payload":{"error":null}})") + text(book), book_of(2, 1)},
      {"no book in the payload", text(R"({"route":"book","payload":{}})"), json({{"sells", nullptr}, {"buys", nullptr}})},
      {"one oversized frame", announced(0x81, limit + 1), std::unexpected("the exchange engine sent an oversized message")},
      {"fragments over the limit together", server_frame(0x01, "0123456789") + announced(0x80, limit - 5),
       std::unexpected("the exchange engine sent an oversized message")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = book_through(switching, [&](int fd) { send_all(fd, c.frames); });
    exchange_stop(*engine);
    ASSERT_EQ(outcome.has_value(), c.expected.has_value()) << (outcome ? outcome->dump() : outcome.error());
    if (outcome)
      EXPECT_EQ(outcome->dump(), c.expected->dump());
    else
      EXPECT_EQ(outcome.error(), c.expected.error());
  }
}

TEST_F(BookTest, RefusedOrOddUpgrade) {
  // A non-101 status is refused and its status line is quoted; 8193 bytes with no blank line is
  // past the head limit.
  auto refused = book_through("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", [](int) {});
  EXPECT_EQ(refused.error(), "the exchange engine refused the websocket: HTTP/1.1 401 Unauthorized");
  exchange_stop(*engine);
  auto odd = book_through(std::string(8193, 'x'), [](int) {});
  EXPECT_EQ(odd.error(), "the exchange engine's websocket answered oddly");

  // The answer's head may take 8,192 bytes, its blank line included, and no more.
  engine->timings.book_deadline = 300ms;
  const auto padded = [](std::size_t size) {
    std::string head = switching;
    // Inserts an X-Pad line before the final CRLF, sized so the whole head is exactly size bytes.
    // The 9 is the 7 characters of "X-Pad: " plus the line's own CRLF.
    head.insert(head.size() - 2, "X-Pad: " + std::string(size - head.size() - 9, 'p') + "\r\n");
    return head;
  };
  ASSERT_EQ(padded(8192).size(), 8192u);
  exchange_stop(*engine);
  auto longest = book_through(padded(8192), [](int fd) { send_all(fd, text(book_message(book_of(1, 1)))); });
  EXPECT_TRUE(longest.has_value()) << longest.error();
  exchange_stop(*engine);
  auto too_long = book_through(padded(8193), [](int) {});
  EXPECT_EQ(too_long.error(), "the exchange engine's websocket answered oddly");
}

TEST_F(BookTest, GivesUpAtTheDeadlineWhileOnlyPingsCome) {
  // With only pings arriving, the call gives up after 300 ms; the sender then stops once send
  // fails after the client closes.
  engine->timings.book_deadline = 300ms;
  auto outcome = book_through(switching, [](int fd) {
    // Pings until the client hangs up.
    while (::send(fd, "\x89\x00", 2, MSG_NOSIGNAL) == 2) std::this_thread::sleep_for(30ms);
  });
  EXPECT_EQ(outcome.error(), "the exchange engine didn't send the order book in time");
}

TEST_F(BookTest, NeedsALoggedInEngine) {
  // With no run at all, the error is that the engine isn't running.
  EXPECT_EQ(exchange_fetch_book(*engine, "h", 1, 2).error(), "the exchange engine isn't running");
  pretend_logged_in(1, std::nullopt);
  EXPECT_EQ(exchange_fetch_book(*engine, "h", 1, 2).error(), "the exchange engine is still starting");
}

// This uses the fake engine itself. The book comes back with 12 sells and 5 buys, and the fake
// logs the socket as method WS with the login cookie. The logged request text is the same one
// exchange_book_request builds.
TEST_F(BookTest, ThroughTheFakeEngine) {
  start_ready();
  auto book = exchange_fetch_book(*engine, "dex.test:7232", 42, 0);
  ASSERT_TRUE(book.has_value()) << book.error();
  EXPECT_EQ((*book)["sells"].size(), 12u);
  EXPECT_EQ((*book)["buys"].size(), 5u);
  auto seen = requests().back();
  EXPECT_EQ(seen["method"], "WS");
  EXPECT_EQ(seen["cookie"], "dexauth=cafe");
  EXPECT_EQ(seen["body"], exchange_book_request("dex.test:7232", 42, 0));
}

}  // namespace
}  // namespace exchange_test
