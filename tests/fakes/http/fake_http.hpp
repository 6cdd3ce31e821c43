// Test support shared by the module tests: a local HTTP(S) server on a free
// port, a throw-away certificate authority, and minisign signing with the
// tests' own key. Test code only; never linked into the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake_http {

struct Request {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // target without its query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first header of that name (case-insensitive), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Location", "/x"}
  // No Content-Length: the body ends when the connection closes.
  bool omit_length = false;
  // Wait this long after the headers before sending the body (ends early
  // when the server stops).
  std::chrono::milliseconds hold_body{0};
  // Wait this long before answering at all.
  std::chrono::milliseconds hold{0};
};

using Handler = std::function<Reply(const Request&)>;

// A server on 127.0.0.1 at a port the system picks, answering on its own
// threads until it is destroyed. Unknown paths answer 404. Every connection
// carries one request and is closed after the answer.
class Server {
 public:
  enum class Tls { Off, On };
  explicit Server(Tls tls = Tls::Off);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }
  std::string host_port() const;  // "127.0.0.1:PORT"
  std::string base_url() const;   // "http://127.0.0.1:PORT" or "https://…"

  // Answers requests for `path` (query ignored) with a fixed reply or a handler.
  void serve(const std::string& path, Reply reply);
  void handle(const std::string& path, Handler handler);

  // Requests seen so far for `path` (query ignored), and all of them in order.
  int count(const std::string& path) const;
  std::vector<Request> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  bool tls_ = false;
};

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost, made once per test process with `openssl` in a temporary folder.
struct TestTls {
  std::filesystem::path ca_file;
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};
const TestTls& test_tls();

// Makes every HTTP client of the program trust the test authority and, when
// given, sends requests for `host_port` (a fixed service address of the test
// build) to `server` instead.
void trust_test_tls();
void route(std::string host_port, const Server& server);

// Signs with Debian's `minisign`.
class Signer {
 public:
  // The tests' own key: the one a test build of the program trusts.
  static Signer test_key();
  // A fresh key made now, trusted by nobody.
  static Signer fresh();

  std::string public_key_text() const;    // the public-key file
  std::string public_key_base64() const;  // base64 of that file, as the program keeps keys

  // A signature file over `data`: prehashed unless `legacy`.
  std::string sign(std::string_view data, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:0\tfile:fixture") const;
  // base64 of that file, as manifests carry it.
  std::string sign_base64(std::string_view data, bool legacy = false,
                          const std::string& trusted_comment = "timestamp:0\tfile:fixture") const;
  // A release's signature (base64) as the maker's release signer writes it:
  // the trusted comment names the file offered and when it was signed.
  static constexpr long long release_time = 1765000000;
  std::string sign_release(std::string_view data, const std::string& file, long long signed_at = release_time) const;

 private:
  std::filesystem::path public_file_, secret_file_;
};

// Small fixture helpers.
std::string gzip(std::string_view bytes);
std::string base64(std::string_view bytes);
// A fresh empty folder under the system's temporary folder, removed at exit.
std::filesystem::path temp_dir(const std::string& name);

}  // namespace fake_http
