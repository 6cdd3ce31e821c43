#include "platform/companion/settings.hpp"
#include "platform/net.hpp"
#include "platform/process.hpp"
#include "simplex/core.hpp"
#include "simplex/simplex.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <tuple>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view pid_file = "core.pid";
constexpr std::string_view log_file = "core.log";

// ": " and the last line of the log that says anything, or nothing.
std::string log_tail(const fs::path& log) {
  const auto lines = platform::read_log_tail(log);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    if (std::string text = simplex_trim(*line); !text.empty()) return ": " + text;
  return {};
}

// Whether something accepts a TCP connection on 127.0.0.1:port within the time-out.
bool port_answers(std::uint16_t port, std::chrono::milliseconds timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  platform::UniqueFd socket(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd wait{.fd = fd, .events = POLLOUT, .revents = 0};
  if (::poll(&wait, 1, static_cast<int>(timeout.count())) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// Starts the installed program with its command line: the edition's relay
// and the member's display name.
std::expected<SimplexProcess, std::string> start_program(SimplexCore& core, const std::string& installed) {
  auto port = platform::free_port();
  if (!port) return std::unexpected(std::string(platform::no_free_port_text));
  auto log = platform::open_log(core.folder / log_file);
  if (!log) return std::unexpected(log.error());
  const std::string relay = simplex_relay_address(core.edition).first;
  const std::string name = platform::read_settings(core.folder).name.value_or("member");

  platform::Command command;
  command.program = core.folder / (std::string(simplex_program_prefix) + installed);
  command.args = {"-d", (core.folder / "db" / "vantle").string(),
                  "-p", std::to_string(*port),
                  "-s", relay,
                  "-y",
                  "--create-bot-display-name", simplex_sanitize_name(name)};
  std::error_code ignored;
  if (const fs::path lib = core.folder / "lib"; fs::is_directory(lib, ignored))
    command.set_env.emplace_back("LD_LIBRARY_PATH", lib.string());
  command.in = platform::Stdio::null();
  command.out = platform::Stdio::null();
  command.err = platform::Stdio::to(log->get());

  auto child = platform::spawn(command);
  if (!child) return std::unexpected("private messages wouldn't start: " + child.error());
  return SimplexProcess{.child = std::move(*child), .port = *port};
}

platform::companion::Program<SimplexProcess> program_of(SimplexCore& core) {
  return {.pid_file = core.folder / pid_file,
          .process_name = "simplex",
          .stop_wait = core.timing.stop_grace,
          .start = [&core](const std::string& version) { return start_program(core, version); },
          .ended_text = [&core](const platform::ExitStatus& ended) {
            return "private messages stopped (" + ended.text() + ")" + log_tail(core.folder / log_file);
          }};
}

// The readiness probe: a program is ready once it accepts a connection on its
// port. One whose port is still shut after the wait is stopped and not
// started again, rather than left starting for ever.
void probe_readiness(SimplexCore& core) {
  std::optional<std::tuple<pid_t, std::uint16_t, std::chrono::steady_clock::time_point>> probe;
  {
    std::lock_guard lock(core.run_lock);
    if (core.run && !core.run->ready) probe.emplace(core.run->child.pid(), core.run->port, core.run->started);
  }
  if (!probe) return;
  const auto [pid, port, started] = *probe;
  if (!port_answers(port, core.timing.probe_timeout)) {
    if (std::chrono::steady_clock::now() - started < core.timing.port_wait) return;
    core.attempts.give_up();
    core.set_error(std::string(simplex_port_never_opened_text));
    simplex_stop(core);
    return;
  }
  {
    std::lock_guard lock(core.run_lock);
    if (!core.run || core.run->child.pid() != pid) return;
    core.run->ready = true;
    core.run->up_since = std::chrono::steady_clock::now();
  }
  // A program coming back after failures keeps them shown until it stays up.
  if (core.attempts.count() == 0) core.set_error(core.relay_refusal);
}

// Failures are forgotten, and no longer shown, once a program has stayed up.
void note_health(SimplexCore& core) {
  std::optional<std::chrono::steady_clock::time_point> up;
  {
    std::lock_guard lock(core.run_lock);
    if (core.run) up = core.run->up_since;
  }
  if (up && core.forget_failures_once_up_since(*up)) core.set_error(core.relay_refusal);
}

}  // namespace

bool simplex_pid_is_ours(std::uint32_t pid) { return platform::program_is_named(pid, "simplex"); }

std::string simplex_sanitize_name(std::string_view text) {
  std::string out;
  // One "_" per character that isn't plainly safe; a byte that is no part of
  // valid UTF-8 counts as one character.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                        byte == '-' || byte == '.' || byte == '_';
      out += keep ? static_cast<char>(byte) : '_';
      ++i;
      continue;
    }
    std::size_t length = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 && byte < 0xE0 ? 2 : 1;
    if (byte >= 0xF5) length = 1;
    if (i + length > text.size()) length = 1;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 1;
    out += '_';
    i += length;
  }
  const auto first = out.find_first_not_of("_.");
  if (first == std::string::npos) return "member";
  const auto last = out.find_last_not_of("_.");
  out = out.substr(first, last - first + 1).substr(0, 40);
  return out;
}

void simplex_tick(SimplexCore& core) {
  const bool enabled = platform::read_settings(core.folder).enabled;
  const auto installed = simplex_find_program(core.folder);
  const bool fetching = core.fetching.is_set();

  core.tick(enabled, installed, program_of(core));
  probe_readiness(core);
  note_health(core);

  bool running, ready;
  {
    std::lock_guard lock(core.run_lock);
    running = core.run.has_value();
    ready = running && core.run->ready;
  }
  // A program back after one stop is shown at once; one that has stopped
  // again since reads as starting until it has stayed up, so the member sees
  // it keeps stopping rather than chats that come and go.
  const bool steady = core.attempts.count() < 2;
  const std::string phase = running ? (ready && steady ? "ready" : "starting")
                                    : core.phase_without_program(enabled, fetching, installed.has_value());
  std::lock_guard lock(core.status_lock);
  core.status.enabled = enabled;
  core.status.phase = phase;
}

void simplex_stop(SimplexCore& core) { core.stop(program_of(core)); }

void simplex_supervisor(std::shared_ptr<SimplexCore> core) {
  core->supervise(core->timing.tick, [&core] { simplex_tick(*core); });
}
