// A blocking HTTP(S) client over libcurl. Bodies are kept in memory exactly
// as sent: content decoding is never switched on, because signatures cover
// the bytes on the wire. TLS checks against the system's roots.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

// What an ordinary JSON answer may weigh. No client reads without a limit.
inline constexpr std::uint64_t default_max_body = 4ull << 20;

// After a failure (no answer, a broken one, 429 or 5xx when the caller takes
// error statuses as failures, or an answer the caller couldn't read) a host is asked again only after a wait: one second
// at first, doubling up to `outside_backoff_cap`. A program on this computer
// is paced by its own supervision, so its wait stays at one second.
inline constexpr std::chrono::milliseconds outside_backoff_cap{std::chrono::seconds(30)};

enum class WhileBackingOff {
  Refuse,  // fail at once, saying when the host is asked again (a command's caller never waits)
  Wait,    // sleep on the calling thread until the host may be asked (a download's own thread)
};

struct Options {
  // Covers each whole request including its body; zero means no limit.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // Limit on connecting alone; zero leaves libcurl's own default.
  std::chrono::milliseconds connect_timeout{0};
  // Redirects are followed only when the caller allows them.
  bool follow_redirects = false;
  // An answer from 400 to 599 (and, without redirects, 300 to 399) is a failure.
  bool error_status_fails = true;
  // The most body bytes taken; a longer answer (or one that announces more)
  // stops at once and fails. A request may carry its own.
  std::uint64_t max_body = default_max_body;
  WhileBackingOff while_backing_off = WhileBackingOff::Refuse;
  // Test builds only: trust this certificate authority (PEM) as well.
  // Release builds ignore it. Empty: the process-wide test authority, if any.
  std::filesystem::path test_ca_file;
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;  // sent as given; none sends no body
  std::optional<std::uint64_t> max_body;  // this request's own limit, in place of the client's
  std::optional<std::chrono::milliseconds> timeout;  // this request's own time limit, likewise
};

struct Response {
  long status = 0;
  std::vector<Header> headers;                // of the final answer, in order
  std::optional<std::uint64_t> content_length;  // when the answer told an exact length
  std::string body;                           // bytes as received

  // Values of every header with this name (case-insensitive), in order.
  std::vector<std::string> header_values(std::string_view name) const;
};

struct Error {
  enum class Stage {
    Send,    // no answer: connection, TLS, time-out before the body, bad address
    Status,  // an error status (or a redirect that wasn't allowed)
    Body,    // the answer started but reading its body failed
  };
  Stage stage = Stage::Send;
  std::string text;  // a sentence the pages can show
  long status = 0;   // the answer's status, when there was one
  bool too_large = false;  // the body was past the limit (or announced so)
};

// The callbacks run on the calling thread, never under a lock of ours.
struct Progress {
  // Once, when a successful answer starts, with its exact length if told.
  std::function<void(std::optional<std::uint64_t> total)> started;
  // After every chunk of the body (at most 256 KiB each), with the bytes so far.
  std::function<void(std::uint64_t received)> received;
  // When set, the body goes here chunk by chunk instead of into
  // Response::body (which stays empty); a failure ends the transfer as a
  // Body failure with that text.
  std::function<std::expected<void, std::string>(std::string_view chunk)> sink;
};

// Whether `url` starts with the scheme `scheme` and its colon, compared
// without case as URL schemes are ("HTTPS://host" is https).
bool has_scheme(std::string_view url, std::string_view scheme);

class Client {
 public:
  // Fails only when libcurl cannot be set up; the text says why.
  static std::expected<Client, std::string> make(Options options = {});

  // Sends one request and waits for the whole answer.
  std::expected<Response, Error> send(const Request& request, const Progress& progress = {}) const;
  // A plain GET with no headers of our own.
  std::expected<Response, Error> get(std::string_view url, const Progress& progress = {}) const;

  // The caller couldn't read what `url`'s host answered: its host is paced
  // as after a failed answer.
  static void note_unreadable(std::string_view url);

  const Options& options() const { return options_; }

 private:
  explicit Client(Options options) : options_(std::move(options)) {}
  std::expected<Response, Error> send_once(const Request& request, const Progress& progress) const;
  Options options_;
};

// The text of a body past `limit`: the service sent more than this app reads.
std::string too_large_text(std::uint64_t limit);

// Forgets every host's failures: each test case starts afresh.
void forget_failures();

// Test builds only: every client trusts this authority as well from now on
// (the fixed service addresses of a test build are served by a local fake).
// Release builds ignore it.
void set_test_ca_file(std::filesystem::path pem_file);

// Test builds only: requests for `host_port` ("127.0.0.1:47801") connect to
// 127.0.0.1:`port` instead, so a test's fake server can stand on a free port.
// Release builds ignore it.
void set_test_connect_to(std::string host_port, std::uint16_t port);

}  // namespace platform::http
