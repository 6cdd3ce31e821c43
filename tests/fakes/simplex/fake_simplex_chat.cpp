// A stand-in for simplex-chat. It appends its arguments and environment as one
// JSON line to "fake-calls.jsonl" beside itself, then follows the script in
// "fake-script" beside itself, one step a line:
//   listen          serve the program's local WebSocket on the -p port: the
//                   commands /user, /_connect, /_contacts, /_get chat and
//                   /_send, and the events contactConnected and newChatItems
//                   (connections that never upgrade are closed)
//   deaf            accept TCP connections on the -p port and close them at
//                   once: the port answers, the WebSocket never does
//   relay DIR       meet other fakes through the folder DIR: invitations made
//                   by one are joined from another and messages pass between
//   ignore-term     ignore SIGTERM
//   say TEXT        write TEXT and a line end to the error output
//   exit CODE       end with that exit code
//   signal N        end by raising signal N
//   sleep MS        wait that long
// With no exit or signal step it runs until it is signalled, or until the
// test that started it has gone, so no fake outlives its test.
#include "chat.hpp"
#include "ws_server.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The chat, made on first use: its state lives beside the -d database prefix.
fake_simplex::Chat& chat_of(const std::string& db_prefix, const std::string& name) {
  static std::unique_ptr<fake_simplex::Chat> chat;
  if (!chat) chat = std::make_unique<fake_simplex::Chat>(db_prefix + "_fake_chat.json", name);
  return *chat;
}

void listen_on(int port, fake_simplex::Chat& chat) {
  fake_simplex::WsHandlers handlers;
  handlers.opened = [&chat](const auto& connection) { chat.add_listener(connection); };
  handlers.closed = [&chat](const auto& connection) { chat.remove_listener(connection); };
  handlers.text = [&chat](const auto& connection, const std::string& text) {
    const auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) return;
    nlohmann::json answer = {{"resp", chat.command(message["cmd"].get<std::string>())}};
    if (message.contains("corrId")) answer["corrId"] = message["corrId"];
    connection->send_text(answer.dump());
  };
  fake_simplex::serve_websocket(port, std::move(handlers));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  const std::string dir = self.substr(0, self.rfind('/') + 1);

  std::string line = "{\"args\":[";
  for (int i = 1; i < argc; ++i) line += (i > 1 ? "," : "") + json_text(argv[i]);
  line += "],\"env\":{";
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    line += (entry != environ ? "," : "") + json_text(text.substr(0, eq)) + ":" + json_text(text.substr(eq + 1));
  }
  line += "},\"pid\":" + std::to_string(::getpid()) + "}\n";
  std::ofstream(dir + "fake-calls.jsonl", std::ios::app) << line << std::flush;

  int port = 0;
  std::string db_prefix = dir + "vantle";
  std::string name = "member";
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "-p") port = std::atoi(argv[i + 1]);
    if (flag == "-d") db_prefix = argv[i + 1];
    if (flag == "--create-bot-display-name") name = argv[i + 1];
  }

  const pid_t parent = ::getppid();
  std::thread([parent] {
    while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::_Exit(0);
  }).detach();

  std::ifstream script(dir + "fake-script");
  std::string step;
  while (std::getline(script, step)) {
    std::istringstream words(step);
    std::string verb;
    words >> verb;
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    if (verb == "listen") listen_on(port, chat_of(db_prefix, name));
    else if (verb == "deaf") fake_simplex::serve_nothing(port);
    else if (verb == "relay") chat_of(db_prefix, name).use_relay(rest);
    else if (verb == "ignore-term") ::signal(SIGTERM, SIG_IGN);
    else if (verb == "say") std::fprintf(stderr, "%s\n", rest.c_str());
    else if (verb == "exit") return std::atoi(rest.c_str());
    else if (verb == "signal") {
      std::fflush(stderr);
      ::signal(std::atoi(rest.c_str()), SIG_DFL);
      ::raise(std::atoi(rest.c_str()));
    } else if (verb == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
  }
  for (;;) ::pause();
}
