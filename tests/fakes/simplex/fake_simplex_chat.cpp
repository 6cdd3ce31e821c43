// A stand-in for simplex-chat. It appends its arguments and environment as one
// JSON line to "fake-calls.jsonl" beside itself, then follows the script in
// "fake-script" beside itself, one step a line:
//   listen          accept TCP connections on the -p port (and close them)
//   ignore-term     ignore SIGTERM
//   say TEXT        write TEXT and a line end to the error output
//   exit CODE       end with that exit code
//   signal N        end by raising signal N
//   sleep MS        wait that long
// With no exit or signal step it runs until it is signalled, or until the
// test that started it has gone, so no fake outlives its test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

void listen_on(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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
  std::thread([fd] {
    for (;;) {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client >= 0) ::close(client);
    }
  }).detach();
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
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "-p") port = std::atoi(argv[i + 1]);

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
    if (verb == "listen") listen_on(port);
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
