/*
 * A WebSocket client that reaches only the loopback address. connect opens a TCP socket with a
 * bounded wait, then switches it to blocking I/O with send and receive time limits. Callers then
 * send websocket_upgrade_request with websocket_key, read the reply with read_head, and exchange
 * frames through websocket_text_frame, websocket_mask and read_frame. The WebSocket object owns
 * the descriptor and closes it exactly once, and it can be moved.
 */
#include "platform/websocket.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

namespace {

std::string system_text(int error) { return std::strerror(error); }

// getrandom may fill less than was asked, so the loop keeps going until every byte is filled;
// EINTR is retried, and any other failure returns false.
bool fill_random(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = getrandom(bytes + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::expected<WebSocket, std::string> WebSocket::connect(std::uint16_t port,
                                                         std::chrono::milliseconds connect_timeout,
                                                         std::chrono::milliseconds read_timeout) {
  // The socket is non-blocking during connect, so the wait is bounded by connect_timeout rather
  // than by the kernel's own limit.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(system_text(errno));
  // The WebSocket owns the descriptor from here on, so every early return below closes it.
  WebSocket socket(fd);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // EINPROGRESS means the connection is still being made; the socket becomes writable once it
    // finishes or fails.
    if (errno != EINPROGRESS) return std::unexpected(system_text(errno));
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    do ready = ::poll(&waiting, 1, static_cast<int>(connect_timeout.count()));
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return std::unexpected(system_text(errno));
    // A poll that times out reports the system text for ETIMEDOUT.
    if (ready == 0) return std::unexpected(system_text(ETIMEDOUT));
    int error = 0;
    socklen_t size = sizeof error;
    // SO_ERROR holds the outcome of the connection that finished in the background.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return std::unexpected(system_text(errno));
    if (error != 0) return std::unexpected(system_text(error));
  }
  // Back to blocking reads bounded by the socket's own time-outs.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return std::unexpected(system_text(errno));
  timeval limit{};
  // For example, 2500 ms gives 2 s and 500000 µs. A time-out of zero sets no limit. The same limit
  // bounds sends as well as receives.
  limit.tv_sec = static_cast<time_t>(read_timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((read_timeout.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
    return std::unexpected(system_text(errno));
  return socket;
}

// The moved-from object is left at -1, so its destructor does not close the descriptor.
WebSocket::WebSocket(WebSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

WebSocket& WebSocket::operator=(WebSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

WebSocket::~WebSocket() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> WebSocket::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE. Partial sends are
    // resumed from where they stopped.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

// When the receive time-out expires, recv fails and its errno text is returned. A return of 0
// means the peer closed the connection.
std::expected<void, std::string> WebSocket::read_exact(char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::recv(fd_, out + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    if (got == 0) return std::unexpected("the connection closed early");
    done += static_cast<std::size_t>(got);
  }
  return {};
}

// Reads one byte at a time, so nothing after the blank line is consumed and the first frame is
// left for read_frame. Reaching cap bytes without a blank line gives an empty optional, not an
// error.
std::expected<std::optional<std::string>, std::string> WebSocket::read_head(std::size_t cap) {
  std::string head;
  while (head.size() < cap) {
    char byte;
    if (auto read = read_exact(&byte, 1); !read) return std::unexpected(read.error());
    head.push_back(byte);
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
  }
  return std::optional<std::string>();
}

// The top bit of byte 0 is the final flag and its low 4 bits are the opcode. The low 7 bits of
// byte 1 give the length, where 126 and 127 mean a 2- or 8-byte big-endian length follows. For
// example, 81 7E 01 00 is a final text frame of 256 bytes.
std::expected<WebSocketFrame, WebSocketReadError> WebSocket::read_frame(std::uint64_t max_payload) {
  unsigned char header[2];
  if (auto read = read_exact(reinterpret_cast<char*>(header), 2); !read)
    return std::unexpected(WebSocketReadError{false, read.error()});
  WebSocketFrame frame;
  frame.final = (header[0] & 0x80) != 0;
  frame.opcode = header[0] & 0x0F;
  std::uint64_t length = header[1] & 0x7F;
  std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
  if (extra != 0) {
    unsigned char bytes[8];
    if (auto read = read_exact(reinterpret_cast<char*>(bytes), extra); !read)
      return std::unexpected(WebSocketReadError{false, read.error()});
    length = 0;
    for (std::size_t i = 0; i < extra; ++i) length = (length << 8) | bytes[i];
  }
  // An oversized frame is refused before its payload is read, with the first field set to true and
  // an empty text.
  if (length > max_payload) return std::unexpected(WebSocketReadError{true, {}});
  frame.payload.resize(static_cast<std::size_t>(length));
  if (auto read = read_exact(frame.payload.data(), frame.payload.size()); !read)
    return std::unexpected(WebSocketReadError{false, read.error()});
  return frame;
}

// The key and cookie are inserted as given.
std::string websocket_upgrade_request(std::uint16_t port, std::string_view key, std::string_view cookie) {
  std::string request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:";
  request += std::to_string(port);
  request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
  request += key;
  request += "\r\nSec-WebSocket-Version: 13\r\nCookie: ";
  request += cookie;
  request += "\r\n\r\n";
  return request;
}

// 16 random bytes encode to a 24-character key; returns nothing when the system has no random
// bytes to give.
std::optional<std::string> websocket_key() {
  char bytes[16];
  if (!fill_random(bytes, sizeof bytes)) return std::nullopt;
  return base64_encode(std::string_view(bytes, sizeof bytes));
}

std::optional<std::array<std::uint8_t, 4>> websocket_mask() {
  std::array<std::uint8_t, 4> mask{};
  if (!fill_random(mask.data(), mask.size())) return std::nullopt;
  return mask;
}

// 0x81 is the final flag plus the text opcode. 0xFE and 0xFF are the mask flag plus 126 or 127.
// The reserve of 14 bytes covers the largest header: 2 + 8 + 4. For example, a 200-byte payload
// starts 81 FE 00 C8.
std::string websocket_text_frame(std::string_view payload, std::array<std::uint8_t, 4> mask) {
  std::string frame;
  frame.reserve(payload.size() + 14);
  frame.push_back(static_cast<char>(0x81));
  std::uint64_t length = payload.size();
  if (length < 126) {
    frame.push_back(static_cast<char>(0x80 | length));
  } else if (length < 65536) {
    frame.push_back(static_cast<char>(0xFE));
    frame.push_back(static_cast<char>(length >> 8));
    frame.push_back(static_cast<char>(length & 0xFF));
  } else {
    frame.push_back(static_cast<char>(0xFF));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  for (auto byte : mask) frame.push_back(static_cast<char>(byte));
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]));
  return frame;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (static_cast<std::uint8_t>(bytes[i]) << 16) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                      static_cast<std::uint8_t>(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  // One leftover byte gives two symbols and "==", and two leftover bytes give three symbols and
  // "=". For example, "A" encodes as "QQ==".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace platform
