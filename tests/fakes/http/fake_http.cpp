/*
 * Runs a loopback HTTP or HTTPS test server and supplies the fixtures the tests sign and pack
 * with. The constructor binds a system-chosen port and starts an acceptor thread. Each accepted
 * connection gets its own thread, which reads one request, records it, answers through the route
 * for its exact path and closes. Routes and recorded requests are shared under one mutex. The
 * destructor sets the stopping flag, wakes the acceptor through a pipe, cuts any hold short and
 * joins every thread. Certificates come from one `openssl` run per process, signatures from
 * `minisign`, and temporary folders are deleted when the process exits.
 */
#include "fake_http.hpp"

#include "platform/files.hpp"
#include "platform/http.hpp"
#include "platform/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace fake_http {

namespace {

// Aborts instead of throwing, so a broken fixture stops the test process at once with the reason
// printed on stderr.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "fake_http: %s\n", message.c_str());
  std::abort();
}

// Compares ASCII letters without case, so "content-length" matches "Content-Length"; strings of
// different lengths are unequal before any character is read.
bool equal_names(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Any status without a name here still gets a reason phrase, "Status", so the status line keeps
// its three parts.
std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Dies if the program can't be started or exits unsuccessfully; the failure text includes the exit
// status and whatever the program wrote to stderr.
void run_or_die(const std::string& program, std::vector<std::string> args) {
  platform::Command command;
  command.program = program;
  command.args = std::move(args);
  auto output = platform::run_collect(std::move(command));
  if (!output) die(program + " couldn't run: " + output.error());
  if (!output->status.success()) die(program + " failed (" + output->status.text() + "): " + output->err);
}

}  // namespace

// Scans in the order received and returns the first match, so a repeated header yields only its
// first value.
std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_names(key, name)) return value;
  }
  return std::nullopt;
}

// ---- the server -------------------------------------------------------------

struct Server::Impl {
  // The listening socket; its port is chosen by the system in the constructor.
  int listener = -1;
  // A pipe whose read end the accept loop polls; the destructor writes one byte to the write end
  // to end a poll that would otherwise block forever.
  int wake[2] = {-1, -1};
  // Null when TLS is off, and each connection is then served as plain TCP.
  SSL_CTX* tls = nullptr;
  std::thread acceptor;
  std::vector<std::thread> connections;

  // Guards stopping, routes, seen and connections, all of which are touched by connection threads
  // and the test thread.
  mutable std::mutex lock;
  std::condition_variable stopped_cv;
  bool stopping = false;
  // Keyed by the exact path without query; a later handle() for the same path replaces the earlier
  // handler.
  std::map<std::string, Handler> routes;
  std::vector<Request> seen;

  // Waits `span` or until the server stops.
  void hold(std::chrono::milliseconds span) {
    // Zero or negative spans return at once without taking the lock.
    if (span.count() <= 0) return;
    std::unique_lock guard(lock);
    // The predicate makes the wait end early once the destructor sets stopping and notifies, so a
    // long hold can't stall shutdown.
    stopped_cv.wait_for(guard, span, [&] { return stopping; });
  }

  void accept_loop() {
    for (;;) {
      // Polls the listener and the wake pipe together; a readable pipe means shut down, even if a
      // connection is waiting.
      pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard guard(lock);
      // Checked under the same lock the destructor uses, so no connection thread is added after
      // the destructor has started joining them.
      if (stopping) {
        ::close(fd);
        return;
      }
      connections.emplace_back([this, fd] { serve_connection(fd); });
    }
  }

  void serve_connection(int fd) {
    // A five-second receive timeout makes a silent client's read fail, so its thread ends instead
    // of blocking shutdown.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = nullptr;
    if (tls) {
      ssl = SSL_new(tls);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        ::close(fd);
        return;
      }
    }
    auto read_some = [&](char* buffer, int size) -> int {
      return ssl ? SSL_read(ssl, buffer, size) : static_cast<int>(::recv(fd, buffer, size, 0));
    };
    auto write_text = [&](std::string_view text) -> bool {
      while (!text.empty()) {
        int n = ssl ? SSL_write(ssl, text.data(), static_cast<int>(text.size()))
                    : static_cast<int>(::send(fd, text.data(), text.size(), MSG_NOSIGNAL));
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    };

    std::string input;
    char buffer[16 * 1024];
    std::size_t head_end;
    // Reads until the blank line that ends the head; bytes read past it are the start of the body.
    // If the peer closes first, nothing is answered.
    while ((head_end = input.find("\r\n\r\n")) == std::string::npos) {
      int n = read_some(buffer, sizeof buffer);
      if (n <= 0) break;
      input.append(buffer, static_cast<std::size_t>(n));
    }
    if (head_end != std::string::npos) {
      Request request = parse_head(input.substr(0, head_end));
      std::size_t want = 0;
      // Without Content-Length the body is only what arrived with the head. A peer that closes
      // early leaves a shorter body, which the handler still gets.
      if (auto length = request.header("Content-Length")) want = std::strtoull(length->c_str(), nullptr, 10);
      request.body = input.substr(head_end + 4);
      while (request.body.size() < want) {
        int n = read_some(buffer, sizeof buffer);
        if (n <= 0) break;
        request.body.append(buffer, static_cast<std::size_t>(n));
      }
      // The handler is copied under the lock but called outside it, so a handler that calls
      // count() or requests() doesn't deadlock on the non-recursive mutex.
      Handler handler;
      {
        std::lock_guard guard(lock);
        // Recorded before routing, so unrouted requests that get a 404 are still counted.
        seen.push_back(request);
        if (auto it = routes.find(request.path); it != routes.end()) handler = it->second;
      }
      Reply reply = handler ? handler(request) : Reply{404, "not found"};
      hold(reply.hold);
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
      for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
      // With omit_length the client can only find the body's end when the connection closes after
      // it.
      if (!reply.omit_length) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      head += "Connection: close\r\n\r\n";
      // hold_body runs only when the head was fully written; a failed head write skips the body.
      if (write_text(head)) {
        hold(reply.hold_body);
        write_text(reply.body);
      }
    }
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    ::close(fd);
  }

  // Takes the request line apart at its first and last spaces. For "GET /a?b=1 HTTP/1.1", a=3 and
  // b=10, so the target is the six characters "/a?b=1" and the path is "/a". For "GET /x", a
  // equals b, the length b-a-1 wraps, and substr takes "/x" to the end of the line.
  static Request parse_head(const std::string& head) {
    Request request;
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    std::size_t a = first.find(' '), b = first.rfind(' ');
    request.method = first.substr(0, a);
    request.target = a == std::string::npos ? "" : first.substr(a + 1, b - a - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
      std::size_t end = head.find("\r\n", at);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(at, end - at);
      if (auto colon = line.find(':'); colon != std::string::npos) {
        // Only spaces after the colon are skipped; header names are kept as sent.
        std::size_t value = line.find_first_not_of(' ', colon + 1);
        request.headers.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
      }
      at = end + 2;
    }
    return request;
  }
};

// TLS setup comes first, so a certificate failure aborts before any socket is opened.
Server::Server(Tls tls) : impl_(std::make_unique<Impl>()), tls_(tls == Tls::On) {
  // A client that gives up mid-answer must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  if (tls_) {
    const TestTls& files = test_tls();
    impl_->tls = SSL_CTX_new(TLS_server_method());
    if (!impl_->tls || SSL_CTX_use_certificate_chain_file(impl_->tls, files.cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl_->tls, files.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      die("couldn't load the test certificate");
    }
  }
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, and getsockname below reads back which one it picked.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (impl_->listener < 0 || ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listener, 64) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(impl_->wake, O_CLOEXEC) != 0) {
    die("couldn't listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // The thread holds the raw Impl pointer; this is valid because the destructor joins it before
  // impl_ is freed.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

Server::~Server() {
  {
    std::lock_guard guard(impl_->lock);
    // Set under the lock so the accept loop and any holding connection see it consistently.
    impl_->stopping = true;
  }
  impl_->stopped_cv.notify_all();
  (void)!::write(impl_->wake[1], "x", 1);
  impl_->acceptor.join();
  // Connection threads are joined only after the acceptor, when the vector can no longer grow.
  for (auto& connection : impl_->connections) connection.join();
  ::close(impl_->listener);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
  if (impl_->tls) SSL_CTX_free(impl_->tls);
}

std::string Server::host_port() const { return "127.0.0.1:" + std::to_string(port_); }

std::string Server::base_url() const { return (tls_ ? "https://" : "http://") + host_port(); }

void Server::serve(const std::string& path, Reply reply) {
  handle(path, [reply = std::move(reply)](const Request&) { return reply; });
}

void Server::handle(const std::string& path, Handler handler) {
  std::lock_guard guard(impl_->lock);
  impl_->routes[path] = std::move(handler);
}

int Server::count(const std::string& path) const {
  std::lock_guard guard(impl_->lock);
  return static_cast<int>(std::count_if(impl_->seen.begin(), impl_->seen.end(),
                                        [&](const Request& r) { return r.path == path; }));
}

std::vector<Request> Server::requests() const {
  std::lock_guard guard(impl_->lock);
  return impl_->seen;
}

// ---- certificates -------------------------------------------------------------

const TestTls& test_tls() {
  static const TestTls files = [] {
    const auto dir = temp_dir("tls");
    TestTls made{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    const std::string ca_key = (dir / "ca.key").string(), csr = (dir / "server.csr").string();
    const auto ext = dir / "server.ext";
    if (!platform::write_file(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                   "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")) {
      die("couldn't write the certificate extensions");
    }
    run_or_die("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", ca_key, "-out", made.ca_file.string(), "-days", "2", "-subj",
                           "/CN=Vantle test authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                           "keyUsage=critical,keyCertSign,cRLSign"});
    run_or_die("openssl", {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                           made.key_file.string(), "-out", csr, "-subj", "/CN=127.0.0.1"});
    run_or_die("openssl", {"x509", "-req", "-in", csr, "-CA", made.ca_file.string(), "-CAkey", ca_key,
                           "-CAcreateserial", "-out", made.cert_file.string(), "-days", "2", "-extfile", ext.string()});
    return made;
  }();
  return files;
}

// Points the program's HTTP clients at the test authority, which the HTTPS server's certificate
// chains to.
void trust_test_tls() { platform::http::set_test_ca_file(test_tls().ca_file); }

void route(std::string host_port, const Server& server) {
  // Only the port is passed; the server always listens on 127.0.0.1.
  platform::http::set_test_connect_to(std::move(host_port), server.port());
}

// ---- signing -------------------------------------------------------------------

Signer Signer::test_key() {
  Signer signer;
  // Paths come from the FAKE_HTTP_DIR build macro and aren't checked here; a missing file surfaces
  // on first read or sign.
  signer.public_file_ = std::filesystem::path(FAKE_HTTP_DIR) / "test-key.pub";
  signer.secret_file_ = std::filesystem::path(FAKE_HTTP_DIR) / "test-key.key";
  return signer;
}

Signer Signer::fresh() {
  const auto dir = temp_dir("key");
  Signer signer;
  signer.public_file_ = dir / "key.pub";
  signer.secret_file_ = dir / "key.key";
  // Writes a new key pair into its own temporary folder, so every call gives a different key.
  run_or_die("minisign", {"-G", "-W", "-f", "-p", signer.public_file_.string(), "-s", signer.secret_file_.string()});
  return signer;
}

std::string Signer::public_key_text() const {
  auto text = platform::read_file(public_file_);
  if (!text) die("couldn't read " + public_file_.string());
  return *text;
}

std::string Signer::public_key_base64() const { return base64(public_key_text()); }

std::string Signer::sign(std::string_view data, bool legacy, const std::string& trusted_comment) const {
  const auto dir = temp_dir("sign");
  // The data goes through a file because minisign signs files; the folder is removed once the
  // signature is read.
  const auto file = dir / "data", signature = dir / "data.minisig";
  if (!platform::write_file(file, data)) die("couldn't write the data to sign");
  std::vector<std::string> args = {"-S", "-s", secret_file_.string(), "-m", file.string(), "-x", signature.string(),
                                   "-t", trusted_comment};
  if (legacy) args.push_back("-l");
  run_or_die("minisign", std::move(args));
  auto text = platform::read_file(signature);
  if (!text) die("minisign wrote no signature");
  std::filesystem::remove_all(dir);
  return *text;
}

std::string Signer::sign_base64(std::string_view data, bool legacy, const std::string& trusted_comment) const {
  return base64(sign(data, legacy, trusted_comment));
}

std::string Signer::sign_release(std::string_view data, const std::string& file, long long signed_at) const {
  // Example: signed_at 1765000000 and file "a.tgz" give the trusted comment
  // "timestamp:1765000000", a tab, then "file:a.tgz".
  return sign_base64(data, false, "timestamp:" + std::to_string(signed_at) + "\tfile:" + file);
}

// ---- fixtures ---------------------------------------------------------------------

std::string gzip(std::string_view bytes) {
  z_stream stream{};
  // Window bits of 16 plus MAX_WBITS make zlib write a gzip wrapper rather than raw zlib.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) die("deflate");
  // Sized from deflateBound plus slack, so a single Z_FINISH call can finish the stream; the
  // string is then trimmed to total_out.
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) die("deflate didn't finish");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string base64(std::string_view bytes) {
  // The encoded length includes a terminating zero. For example, 3 bytes give 4 characters plus 1,
  // and the resize below leaves 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::filesystem::path temp_dir(const std::string& name) {
  static std::mutex lock;
  static std::vector<std::filesystem::path> made;
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in place, so name
  // "sign" gives a folder named like "vantle-sign-" plus six random characters.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantle-" + name + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) die("couldn't make a temporary folder");
  std::lock_guard guard(lock);
  // The cleanup is registered with atexit only once, on the first folder made; it removes every
  // recorded folder and ignores errors for folders already deleted.
  if (made.empty()) {
    std::atexit([] {
      std::error_code ec;
      for (const auto& dir : made) std::filesystem::remove_all(dir, ec);
    });
  }
  made.emplace_back(pattern);
  return made.back();
}

}  // namespace fake_http
