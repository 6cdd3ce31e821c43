// A stand-in for the exchange engine `bisonw`: takes the engine's command
// line, serves "/api/..." and "/ws" on its --webaddr port and logs every
// request to "<appdata>/requests.log" (one JSON object a line: method, path,
// cookie, content type, body).
//
// Scripted by "<appdata>/fake.json", read again for every request:
//   "cookies":      set-cookie values a good login sends (default one cookie)
//   "refuse_login": true makes every login fail
//   "err_lines":    lines written to standard error at start
//   "exit_code":    exit at once (after err_lines) with this code
//   "answers":      {path: {"status": n, "body": text}} for API calls, the
//                   set-up and login routes too
//   "book":         the book sent for "loadmarket" (default 30 sells, 5 buys)
//   "market":       true: the pages' routes trade for real (fake_market.hpp):
//                   a wallet, markets joined by code, orders that match and
//                   settle, and the book made from the open orders
// The engine counts as initialized once "<appdata>/pass" exists (written by
// "/init"; a test may write it to stand for an engine set up earlier).
#include "fake_market.hpp"

#include <csignal>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Set once in main before any thread starts, then read by every connection thread.
fs::path appdata;
// Serializes appends, so lines from concurrent connections never interleave within requests.log.
std::mutex log_lock;

// A missing file gives an empty string instead of an error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Re-read on every call, so a test can change the fake's behaviour mid-run. A missing, unparseable
// or non-object file yields an empty object, which means all defaults.
json control() {
  auto parsed = json::parse(read_text(appdata / "fake.json"), nullptr, false);
  return parsed.is_object() ? parsed : json::object();
}

void log_request(const json& entry) {
  std::lock_guard lock(log_lock);
  std::ofstream(appdata / "requests.log", std::ios::app) << entry.dump() << "\n";
}

// Loops because recv may return fewer bytes than asked. Returns false when the peer closes or an
// error occurs.
bool read_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    ssize_t got = ::recv(fd, out, size, 0);
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE; on any failure the rest is dropped
// silently.
void send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return;
    done += static_cast<std::size_t>(sent);
  }
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct HttpRequest {
  std::string method, path;
  std::map<std::string, std::string> headers;  // lower-case names
  std::optional<std::string> body;
};

// Reads the head one byte at a time, so nothing past the blank line is consumed and the body can
// be read exactly by Content-Length. The head is capped at 65536 bytes, and a body is read only
// when Content-Length is present.
std::optional<HttpRequest> read_request(int fd) {
  std::string head;
  char c;
  while (head.size() < 65536 && !head.ends_with("\r\n\r\n")) {
    if (!read_exact(fd, &c, 1)) return std::nullopt;
    head.push_back(c);
  }
  HttpRequest request;
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  first >> request.method >> request.path;
  // getline splits on '\n' and leaves the '\r', so a line holding only "\r" is the blank line that
  // ends the headers.
  while (std::getline(lines, line) && line != "\r") {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // Names are lower-cased for lookup; a repeated header keeps its last value.
    request.headers[lower(line.substr(0, colon))] = value;
  }
  if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
    std::string body(std::stoul(length->second), '\0');
    if (!read_exact(fd, body.data(), body.size())) return std::nullopt;
    request.body = body;
  }
  return request;
}

// Only 200 reads "OK" and every other status reads "Error". Connection: close matches serve, which
// closes the socket after one request.
void respond(int fd, int status, const std::string& body, const std::vector<std::string>& cookies = {}) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") + "\r\n";
  head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& cookie : cookies) head += "Set-Cookie: " + cookie + "\r\n";
  head += "Connection: close\r\n\r\n";
  send_all(fd, head + body);
}

// Sells at rates 100 to 129 and buys at 99 down to 95, each with quantity 1.
json default_book() {
  json sells = json::array(), buys = json::array();
  for (int i = 0; i < 30; ++i) sells.push_back({{"rate", 100 + i}, {"qty", 1}});
  for (int i = 0; i < 5; ++i) buys.push_back({{"rate", 99 - i}, {"qty", 1}});
  return {{"sells", sells}, {"buys", buys}, {"epoch", 7}};
}

// An unmasked server text frame. Lengths under 126 go in the second byte, under 65536 as 126 plus
// two big-endian bytes, and otherwise as 127 plus eight. For example, a 300-byte payload is
// preceded by 126, 0x01, 0x2C.
std::string server_frame(const std::string& payload) {
  std::string frame(1, static_cast<char>(0x81));
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(payload.size()));
  } else if (payload.size() < 65536) {
    frame.push_back(126);
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xFF));
  } else {
    frame.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((payload.size() >> shift) & 0xFF));
  }
  return frame + payload;
}

// One masked client frame, unmasked.
std::optional<std::string> read_client_frame(int fd) {
  unsigned char header[2];
  if (!read_exact(fd, reinterpret_cast<char*>(header), 2)) return std::nullopt;
  std::uint64_t length = header[1] & 0x7F;
  int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
  unsigned char bytes[8];
  if (extra && !read_exact(fd, reinterpret_cast<char*>(bytes), extra)) return std::nullopt;
  if (extra) {
    length = 0;
    for (int i = 0; i < extra; ++i) length = (length << 8) | bytes[i];
  }
  unsigned char mask[4] = {0, 0, 0, 0};
  if ((header[1] & 0x80) && !read_exact(fd, reinterpret_cast<char*>(mask), 4)) return std::nullopt;
  std::string payload(length, '\0');
  if (!read_exact(fd, payload.data(), payload.size())) return std::nullopt;
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
  return payload;
}

// Accepts the upgrade without checking the client's key, logs the first message as method "WS",
// then sends one book frame. The book is the scripted "book" if present, else the live market book
// when "market" is on and the message names a host and market, else the default book.
void serve_websocket(int fd, const HttpRequest& request) {
  auto cookie = request.headers.contains("cookie") ? json(request.headers.at("cookie")) : json(nullptr);
  send_all(fd, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: x\r\n\r\n");
  auto message = read_client_frame(fd);
  log_request({{"method", "WS"}, {"path", request.path}, {"cookie", cookie},
               {"body", message ? json(*message) : json(nullptr)}});
  auto config = control();
  json book = config.contains("book") ? config["book"] : default_book();
  if (!config.contains("book") && config.value("market", false) && message) {
    auto request = json::parse(*message, nullptr, false);
    auto payload = request.is_object() ? request.value("payload", json::object()) : json::object();
    if (auto live = fake_market::book(payload.value("host", std::string()), payload.value("base", 0), payload.value("quote", 0)))
      book = *live;
  }
  send_all(fd, server_frame(json({{"type", 1}, {"route", "book"}, {"payload", {{"book", book}}}}).dump()));
  char byte;
  // Keeps the connection open until the client closes it.
  while (::recv(fd, &byte, 1, 0) > 0) {
  }
}

void serve_api(int fd, const HttpRequest& request) {
  auto config = control();
  // The caller only routes paths starting with "/api/", so the first four characters can be
  // dropped.
  auto path = request.path.substr(4);  // after "/api"
  json entry = {{"method", request.method},
                {"path", path},
                {"cookie", request.headers.contains("cookie") ? json(request.headers.at("cookie")) : json(nullptr)},
                {"content_type", request.headers.contains("content-type") ? json(request.headers.at("content-type"))
                                                                           : json(nullptr)},
                {"body", request.body ? json(*request.body) : json(nullptr)}};
  // The log is written before any answer is chosen, so scripted answers are logged as well.
  log_request(entry);
  auto body = json::parse(request.body.value_or("null"), nullptr, false);
  auto pass_file = appdata / "pass";

  // Scripted answers take precedence over every built-in route, the set-up and login routes
  // included.
  if (config.contains("answers") && config["answers"].contains(path)) {
    const auto& answer = config["answers"][path];
    return respond(fd, answer.value("status", 200), answer.value("body", ""));
  }
  if (path == "/isinitialized") return respond(fd, 200, json({{"ok", true}, {"initialized", fs::exists(pass_file)}}).dump());
  if (path == "/init") {
    // A second /init is refused, so the first password stays.
    if (fs::exists(pass_file)) return respond(fd, 200, R"({"ok":false,"msg":"already initialized"})");
    std::ofstream(pass_file) << body.value("pass", "");
    return respond(fd, 200, R"({"ok":true})");
  }
  if (path == "/login") {
    // The login needs the pass file to exist and equal the body's pass byte for byte; refuse_login
    // fails even a correct password.
    bool good = fs::exists(pass_file) && read_text(pass_file) == body.value("pass", std::string("\x01")) &&
                !config.value("refuse_login", false);
    if (!good) return respond(fd, 200, R"({"ok":false,"msg":"wrong password"})");
    std::vector<std::string> cookies = {"dexauth=cafe; Path=/; HttpOnly"};
    // The scripted list replaces the default cookie; an empty list sends no Set-Cookie header but
    // still succeeds.
    if (config.contains("cookies")) cookies = config["cookies"].get<std::vector<std::string>>();
    return respond(fd, 200, R"({"ok":true})", cookies);
  }
  if (config.value("market", false))
    if (auto answer = fake_market::answer(path, body)) return respond(fd, 200, answer->dump());
  // Any route that nothing above handles echoes its path back.
  respond(fd, 200, json({{"ok", true}, {"echo", path}}).dump());
}

// Runs on its own detached thread per connection and always closes the socket, even when the
// request could not be read.
void serve(int fd) {
  if (auto request = read_request(fd)) {
    if (request->path == "/ws")
      serve_websocket(fd, *request);
    else if (request->path.starts_with("/api/"))
      serve_api(fd, *request);
    else
      respond(fd, 404, R"({"ok":false,"msg":"not found"})");
  }
  ::close(fd);
}

}  // namespace

// Parses only the two flags it needs; exits with status 2 when either is missing.
int main(int argc, char** argv) {
  std::string webaddr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--appdata" && i + 1 < argc) appdata = argv[++i];
    if (arg == "--webaddr" && i + 1 < argc) webaddr = argv[++i];
  }
  if (appdata.empty() || webaddr.empty()) {
    std::cerr << "[CRT] usage: bisonw --appdata DIR --webaddr HOST:PORT\n";
    return 2;
  }
  fs::create_directories(appdata);
  auto config = control();
  // Flushing before a scripted exit ensures the supervisor reads these lines even from an engine
  // that ends at once.
  for (const auto& line : config.value("err_lines", json::array())) std::cerr << line.get<std::string>() << "\n";
  std::cerr.flush();
  if (config.contains("exit_code")) return config["exit_code"].get<int>();
  // An engine slow to end: only SIGKILL stops it.
  if (config.value("ignore_term", false)) ::signal(SIGTERM, SIG_IGN);

  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Binds loopback only, with the port taken after the last colon; the host part is ignored.
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(webaddr.substr(webaddr.rfind(':') + 1))));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
    std::cerr << "[CRT] can't listen on " << webaddr << "\n";
    return 1;
  }
  // The supervisor's error text quotes this line after the engine is killed.
  std::cerr << "[INF] web server listening on " << webaddr << "\n";
  // Never returns; the process ends only by a signal.
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) std::thread(serve, fd).detach();
  }
}
