/*
 * Serves a minimal WebSocket on loopback. A detached accept thread starts one detached thread per
 * client. serve_connection reads the HTTP head, answers 101 with the derived accept key, and then
 * reads frames. It unmasks each frame, answers close and ping, and joins data and continuation
 * frames until the final one, which goes whole to the text handler. WsConnection owns the socket
 * and closes it when the last shared_ptr is dropped. Its mutex serializes frames written by
 * replies and events from different threads.
 */
#include "ws_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace fake_simplex {
namespace {

// The fixed GUID that the WebSocket handshake appends to the client's key.
constexpr std::string_view websocket_guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Every 3 input bytes become 4 characters, padded with '='. A 20-byte SHA-1 digest gives six full
// groups plus two leftover bytes, so 28 characters ending in one '='.
std::string base64(const unsigned char* data, std::size_t size) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const unsigned v = data[i] << 16 | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += i + 1 < size ? alphabet[v >> 6 & 63] : '=';
    out += i + 2 < size ? alphabet[v & 63] : '=';
  }
  return out;
}

// Base64 of the SHA-1 of key plus GUID. EVP_Digest sets size to the digest length of 20.
std::string accept_key(const std::string& key) {
  const std::string text = key + std::string(websocket_guid);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha1(), nullptr);
  return base64(digest.data(), size);
}

// Loops over short reads. It returns false on end of stream or error, leaving the buffer partly
// filled.
bool read_exact(int fd, void* out, std::size_t size) {
  auto* at = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// MSG_NOSIGNAL makes a write to a closed peer fail instead of raising SIGPIPE.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Builds an unmasked frame with FIN set and a big-endian 7-, 16- or 64-bit length. A 300-byte
// payload gets 126, 0x01, 0x2c.
std::string frame(unsigned char opcode, std::string_view payload) {
  std::string out(1, static_cast<char>(0x80 | opcode));
  const std::size_t size = payload.size();
  if (size < 126) {
    out += static_cast<char>(size);
  } else if (size <= 0xffff) {
    out += static_cast<char>(126);
    out += static_cast<char>(size >> 8 & 0xff);
    out += static_cast<char>(size & 0xff);
  } else {
    out += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(size >> shift & 0xff);
  }
  out += payload;
  return out;
}

// The upgrade request's key, or none when the connection closes or sends no upgrade.
std::optional<std::string> read_upgrade(int fd) {
  // Reads one byte at a time so no frame bytes after the blank line are consumed. The head is
  // capped at 16384 bytes.
  std::string head;
  char c;
  while (head.size() < 16384 && !head.ends_with("\r\n\r\n")) {
    if (::read(fd, &c, 1) != 1) return std::nullopt;
    head += c;
  }
  std::string lower = head;
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The lowered copy has the same offsets as head, so the value is cut from the original text. 18
  // is the length of "sec-websocket-key:".
  const auto at = lower.find("sec-websocket-key:");
  if (at == std::string::npos) return std::nullopt;
  auto start = at + 18;
  while (start < head.size() && head[start] == ' ') ++start;
  const auto end = head.find("\r\n", start);
  return head.substr(start, end - start);
}

void serve_connection(int fd, const WsHandlers& handlers) {
  const auto key = read_upgrade(fd);
  if (!key) {
    ::close(fd);
    return;
  }
  // Shared so the listener set can hold the connection. The socket closes only when the last
  // holder lets go.
  auto connection = std::make_shared<WsConnection>(fd);
  const std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                            accept_key(*key) + "\r\n\r\n";
  if (!write_all(fd, reply)) return;
  if (handlers.opened) handlers.opened(connection);
  std::string message;
  for (;;) {
    unsigned char head[2];
    if (!read_exact(fd, head, 2)) break;
    const bool final = head[0] & 0x80;
    const unsigned char opcode = head[0] & 0x0f;
    std::uint64_t size = head[1] & 0x7f;
    if (size == 126) {
      unsigned char ext[2];
      if (!read_exact(fd, ext, 2)) break;
      size = static_cast<std::uint64_t>(ext[0]) << 8 | ext[1];
    } else if (size == 127) {
      unsigned char ext[8];
      if (!read_exact(fd, ext, 8)) break;
      size = 0;
      for (unsigned char b : ext) size = size << 8 | b;
    }
    // A frame announcing more than 16 MiB ends the connection.
    if (size > (16u << 20)) break;
    unsigned char mask[4] = {0, 0, 0, 0};
    // Without the mask bit the mask stays zero, and the XOR leaves the payload unchanged.
    if ((head[1] & 0x80) && !read_exact(fd, mask, 4)) break;
    std::string payload(size, '\0');
    if (size && !read_exact(fd, payload.data(), size)) break;
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    // Close gets an empty close frame back before the loop ends.
    if (opcode == 8) {
      write_all(fd, frame(8, ""));
      break;
    }
    // Ping gets a pong with the same payload.
    if (opcode == 9) {
      write_all(fd, frame(10, payload));
      continue;
    }
    // Pong and reserved opcodes are dropped. Text, binary and continuation frames build up one
    // message.
    if (opcode != 0 && opcode != 1 && opcode != 2) continue;
    message += payload;
    if (!final) continue;
    if (handlers.text) handlers.text(connection, message);
    message.clear();
  }
  // shutdown ends the socket's traffic, but the descriptor is closed by ~WsConnection.
  if (handlers.closed) handlers.closed(connection);
  ::shutdown(fd, SHUT_RDWR);
}

}  // namespace

WsConnection::~WsConnection() { ::close(fd_); }

bool WsConnection::send_text(std::string_view text) {
  std::lock_guard guard(write_lock_);
  return write_all(fd_, frame(1, text));
}

namespace {

// Binds loopback only. SO_REUSEADDR lets a restarted process rebind the port while old connections
// linger. Failure prints and exits with 3.
int listening_socket(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    std::perror("listen");
    std::exit(3);
  }
  return fd;
}

}  // namespace

void serve_nothing(int port) {
  const int fd = listening_socket(port);
  std::thread([fd] {
    for (;;) {
      const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) ::close(client);
    }
  }).detach();
}

// The connection threads refer to the handlers held by the accept thread. That thread never leaves
// its loop, so the handlers outlive them.
void serve_websocket(int port, WsHandlers handlers) {
  const int fd = listening_socket(port);
  std::thread([fd, handlers = std::move(handlers)] {
    for (;;) {
      const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::thread([client, &handlers] { serve_connection(client, handlers); }).detach();
    }
  }).detach();
}

}  // namespace fake_simplex
