// The connections we give smoldot (TCP through GIO, WebSocket through
// libsoup), seen from a boot node of our own on 127.0.0.1: the client dials
// it and speaks first, and a peer that hangs up leaves the client working.
#include "platform/light_client/embedded.hpp"
#include "platform/light_client/light_client.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The same id ends both boot-node addresses.
constexpr const char* kPeerId = "12D3KooWMZDmgn1NdymSzZ45KDcRPW4F4ku9LZxhCoiJbPtYwQ6m";
// The first thing a libp2p dialer says: multistream-select's header.
const std::string kMultistream = "\x13/multistream/1.0.0\n";

// A listening socket on 127.0.0.1 with a port of the system's choosing.
struct Listener {
  int fd = -1;
  int port = 0;
  // sin_port stays zero, so the system picks a port, and getsockname reads it back.
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Listener() { ::close(fd); }
  // poll first, so a client that never dials gives -1 after limit instead of blocking.
  int accept_within(std::chrono::milliseconds limit) const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(limit.count())) != 1) return -1;
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// Reads until `enough` says so, the peer closes, or the time is up.
std::string read_until(int fd, const std::function<bool(const std::string&)>& enough,
                       std::chrono::milliseconds limit = 20s) {
  // The time left is recomputed each round. The result is whatever arrived before enough held, the
  // peer closed, or time ran out.
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!enough(got)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) != 1) break;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, std::size_t(n));
  }
  return got;
}

// Derives the accept key the same way the server must, using GLib's SHA-1 and base64.
std::string websocket_accept(const std::string& key) {
  const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sha1, reinterpret_cast<const guchar*>(joined.data()), gssize(joined.size()));
  guint8 digest[20];
  gsize len = sizeof digest;
  g_checksum_get_digest(sha1, digest, &len);
  g_checksum_free(sha1);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = b64;
  g_free(b64);
  return out;
}

// Payload of the first client frame (client frames are masked).
std::string first_frame_payload(const std::string& frame) {
  // Returns empty until the whole first frame is buffered, which keeps read_until reading. Only 7-
  // and 16-bit lengths are handled. For a 20-byte masked frame, byte 1 is 0x94, the mask is bytes
  // 2 to 5 and the payload is bytes 6 to 25.
  if (frame.size() < 6) return {};
  std::size_t len = std::uint8_t(frame[1]) & 0x7f, at = 2;
  if (len == 126) {
    len = (std::uint8_t(frame[2]) << 8) | std::uint8_t(frame[3]);
    at = 4;
  }
  if (frame.size() < at + 4 + len) return {};
  std::string payload = frame.substr(at + 4, len);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ frame[at + i % 4]);
  return payload;
}

// Replacing bootNodes makes the client dial only the two listeners.
std::string spec_with_boot_nodes(const std::vector<std::string>& boot_nodes) {
  auto spec = nlohmann::ordered_json::parse(light_client::embedded_file("paseo.json"));
  spec["bootNodes"] = boot_nodes;
  return spec.dump();
}

}  // namespace

TEST(SmoldotConnections, DialsOurBootNodesOverTcpAndWebSocket) {
  Listener tcp, ws;
  // Accepts the TCP dial, reads as many bytes as the header holds, then hangs up.
  auto tcp_seen = std::async(std::launch::async, [&] {
    int fd = tcp.accept_within(30s);
    if (fd < 0) return std::string("(no connection)");
    std::string got = read_until(fd, [](const std::string& s) { return s.size() >= kMultistream.size(); });
    ::close(fd);  // hang up on it
    return got;
  });
  struct WsSeen {
    std::string request, payload;
  };
  auto ws_seen = std::async(std::launch::async, [&] {
    WsSeen seen;
    int fd = ws.accept_within(30s);
    if (fd < 0) return seen;
    seen.request = read_until(fd, [](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; });
    std::string key;
    // The header name may arrive in either case. 19 is the length of "Sec-WebSocket-Key: ".
    for (const char* name : {"Sec-WebSocket-Key: ", "sec-websocket-key: "})
      if (auto at = seen.request.find(name); at != std::string::npos)
        key = seen.request.substr(at + 19, seen.request.find("\r\n", at) - at - 19);
    const std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: " + websocket_accept(key) + "\r\n\r\n";
    if (::write(fd, reply.data(), reply.size()) != ssize_t(reply.size())) return seen;
    // Waits for the client's first complete frame after the 101 reply.
    std::string frame = read_until(fd, [](const std::string& s) { return !first_frame_payload(s).empty(); });
    seen.payload = first_frame_payload(frame);
    ::close(fd);
    return seen;
  });

  auto client = light_client::start("vantle", "0.7.6");
  const std::string spec = spec_with_boot_nodes({
      "/ip4/127.0.0.1/tcp/" + std::to_string(tcp.port) + "/p2p/" + kPeerId,
      "/ip4/127.0.0.1/tcp/" + std::to_string(ws.port) + "/ws/p2p/" + kPeerId,
  });
  auto chain = client->add_chain(
      {.spec = spec, .database = "", .relay_chains = {}, .max_pending_requests = 8, .max_subscriptions = 0});
  ASSERT_TRUE(chain) << chain.error();

  // get() waits for each listener thread to finish.
  EXPECT_TRUE(tcp_seen.get().starts_with(kMultistream));
  WsSeen seen = ws_seen.get();
  EXPECT_TRUE(seen.request.starts_with("GET / HTTP/1.1\r\n")) << seen.request;
  std::string lower = seen.request;
  for (char& c : lower) c = g_ascii_tolower(c);
  EXPECT_NE(lower.find("upgrade: websocket\r\n"), std::string::npos) << seen.request;
  EXPECT_TRUE(seen.payload.starts_with(kMultistream)) << seen.payload.size();

  // Both peers hung up; the client goes on answering.
  ASSERT_TRUE(client->send(R"({"id":1,"jsonrpc":"2.0","method":"chainSpec_v1_genesisHash","params":[]})", chain->id));
  std::optional<std::string> answer;
  // Skips answers for other ids. A timeout ends the loop with no answer.
  while ((answer = chain->answers->next_for(20s)) && answer->find(R"("id":1)") == std::string::npos) {
  }
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("0x374057be"), std::string::npos);
}
