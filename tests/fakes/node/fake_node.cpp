// A stand-in for a full-node program. It takes the real command line, keeps
// its node folder (the parent of --base-path) as its desk:
//   fake-node-args.json   the arguments of the last start (a JSON array)
//   fake-node-starts      one line per start
//   fake-node-requests    one line per JSON-RPC request, its method, as it arrives
//   fake-node.json        what to do, read at start and at every request:
//     "stderr":     lines written to the error output at start
//     "exit":       exit with this code right after them
//     "signal":     or raise this signal
//     "ignoreTerm": ignore SIGTERM
//     "wal":        [{"path": relative to --base-path, "size": bytes}]: sparse files
//     "sync", "health": the `result` of system_syncState / system_health;
//                   absent: the connection is closed without an answer
//     "delayMs":    wait this long before answering
//     "raw":        answer every request with this text as the HTTP body
//     "dieAfterMs": once listening, exit with code 1 this long later
// and answers JSON-RPC over HTTP on 127.0.0.1 at --rpc-port.
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

fs::path desk;

json control() {
  std::ifstream in(desk / "fake-node.json");
  if (!in) return json::object();
  std::stringstream text;
  text << in.rdbuf();
  json parsed = json::parse(text.str(), nullptr, false);
  return parsed.is_object() ? parsed : json::object();
}

std::string arg_after(const std::vector<std::string>& args, const std::string& flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag) return args[i + 1];
  return {};
}

void write_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void answer(int fd) {
  std::string request;
  char buffer[4096];
  std::size_t need = std::string::npos;
  while (need == std::string::npos || request.size() < need) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
    const auto head_end = request.find("\r\n\r\n");
    if (head_end != std::string::npos && need == std::string::npos) {
      std::size_t length = 0;
      const auto at = request.find("Content-Length: ");
      if (at != std::string::npos && at < head_end) length = std::strtoul(request.c_str() + at + 16, nullptr, 10);
      need = head_end + 4 + length;
    }
  }
  const json body = json::parse(request.substr(request.find("\r\n\r\n") + 4), nullptr, false);
  const std::string method = body.is_object() ? body.value("method", "") : "";
  std::ofstream(desk / "fake-node-requests", std::ios::app) << method << "\n" << std::flush;
  const json rules = control();
  if (rules.contains("delayMs"))
    std::this_thread::sleep_for(std::chrono::milliseconds(rules["delayMs"].get<long>()));
  if (rules.contains("raw") && rules["raw"].is_string()) {
    const std::string raw = rules["raw"].get<std::string>();
    write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(raw.size()) +
                      "\r\nConnection: close\r\n\r\n" + raw);
    return;
  }
  const char* key = method == "system_syncState" ? "sync" : method == "system_health" ? "health" : nullptr;
  if (!key || !rules.contains(key)) return;
  const std::string reply = json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", rules[key]}}.dump();
  write_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const fs::path base = arg_after(args, "--base-path");
  const int port = std::atoi(arg_after(args, "--rpc-port").c_str());
  if (base.empty() || port <= 0) {
    std::cerr << "Error: fake node needs --base-path and --rpc-port\n";
    return 2;
  }
  desk = base.parent_path();
  std::ofstream(desk / "fake-node-args.json") << json(args).dump();
  std::ofstream(desk / "fake-node-starts", std::ios::app) << "start\n";

  const json rules = control();
  if (rules.value("ignoreTerm", false)) std::signal(SIGTERM, SIG_IGN);
  for (const auto& file : rules.value("wal", json::array())) {
    const fs::path path = base / file["path"].get<std::string>();
    fs::create_directories(path.parent_path());
    std::ofstream(path).close();
    fs::resize_file(path, file["size"].get<std::uintmax_t>());
  }
  for (const auto& line : rules.value("stderr", json::array())) std::cerr << line.get<std::string>() << "\n";
  std::cerr.flush();
  if (rules.contains("exit")) return rules["exit"].get<int>();
  if (rules.contains("signal")) {
    std::signal(rules["signal"].get<int>(), SIG_DFL);
    std::raise(rules["signal"].get<int>());
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
    std::cerr << "Error: cannot listen on port " << port << "\n";
    return 3;
  }
  if (rules.contains("dieAfterMs"))
    std::thread([after = rules["dieAfterMs"].get<long>()] {
      std::this_thread::sleep_for(std::chrono::milliseconds(after));
      std::cerr << "Error: gave out" << std::endl;
      std::_Exit(1);
    }).detach();
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // One thread per connection, so a slow answer holds up no other.
    std::thread([fd] {
      answer(fd);
      ::close(fd);
    }).detach();
  }
}
