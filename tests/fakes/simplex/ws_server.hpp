// A small WebSocket server for the fake: text frames in and out on
// 127.0.0.1, one thread a connection. Connections that never upgrade (the
// supervisor's readiness probe) are simply closed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace fake_simplex {

class WsConnection {
 public:
  explicit WsConnection(int fd) : fd_(fd) {}
  ~WsConnection();
  // Sends one text frame; false once the peer has gone.
  bool send_text(std::string_view text);
  int fd() const { return fd_; }

 private:
  int fd_;
  std::mutex write_lock_;
};

struct WsHandlers {
  std::function<void(const std::shared_ptr<WsConnection>&)> opened;
  std::function<void(const std::shared_ptr<WsConnection>&, const std::string&)> text;
  std::function<void(const std::shared_ptr<WsConnection>&)> closed;
};

// Listens on 127.0.0.1:port and serves every connection on its own thread.
// Exits the process with code 3 when the port can't be bound.
void serve_websocket(int port, WsHandlers handlers);

// Listens on 127.0.0.1:port and closes every connection unanswered.
void serve_nothing(int port);

}  // namespace fake_simplex
