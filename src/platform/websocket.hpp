// A small websocket client (RFC 6455, client side) over a plain TCP socket to
// 127.0.0.1: one upgrade, masked text frames out, unmasked frames in. Enough
// for short request-and-answer exchanges with a local companion program.
// A WebSocket lives on one thread; it closes its socket when destroyed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct WebSocketFrame {
  bool final = true;
  std::uint8_t opcode = 0;  // 1 text, 2 binary, 0 continuation, 8 close, 9 ping, 10 pong
  std::string payload;
};

struct WebSocketReadError {
  bool oversized = false;  // the frame announced more than the caller allows
  std::string text;        // the system's description otherwise
};

class WebSocket {
 public:
  // Connects to 127.0.0.1:port within `connect_timeout`; every later read
  // waits at most `read_timeout`. Failure: the system's error text.
  static std::expected<WebSocket, std::string> connect(std::uint16_t port,
                                                       std::chrono::milliseconds connect_timeout,
                                                       std::chrono::milliseconds read_timeout);

  WebSocket(WebSocket&& other) noexcept;
  WebSocket& operator=(WebSocket&& other) noexcept;
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;
  ~WebSocket();

  std::expected<void, std::string> write_all(std::string_view bytes);

  // Reads one byte at a time until the head ends with "\r\n\r\n". None when
  // `cap` bytes were read without that end (the head may hold `cap` bytes).
  std::expected<std::optional<std::string>, std::string> read_head(std::size_t cap);

  // Reads one frame; a payload over `max_payload` bytes is refused unread.
  std::expected<WebSocketFrame, WebSocketReadError> read_frame(std::uint64_t max_payload);

 private:
  explicit WebSocket(int fd) : fd_(fd) {}
  std::expected<void, std::string> read_exact(char* out, std::size_t size);
  int fd_ = -1;
};

// The upgrade request for "/ws", cookie header included even when empty.
std::string websocket_upgrade_request(std::uint16_t port, std::string_view key, std::string_view cookie);

// 16 random bytes in standard base64; none when the random source fails.
std::optional<std::string> websocket_key();

// A random 4-byte mask key; none when the random source fails.
std::optional<std::array<std::uint8_t, 4>> websocket_mask();

// One final, masked text frame holding `payload`.
std::string websocket_text_frame(std::string_view payload, std::array<std::uint8_t, 4> mask);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace platform
