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
#include <thread>

namespace fs = std::filesystem;

namespace {

using platform::companion::restart_limit;
constexpr std::string_view pid_file = "core.pid";
constexpr std::string_view log_file = "core.log";

void set_error(SimplexCore& core, std::string text) {
  std::lock_guard lock(core.status_lock);
  core.status.error = std::move(text);
}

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

// Starts the installed program; a failure is counted and recorded.
void start_program(SimplexCore& core, const std::string& installed) {
  platform::clear_stale_program(core.folder / pid_file, "simplex", core.timing.stop_grace);

  auto port = platform::free_port();
  if (!port) {
    set_error(core, std::string(platform::no_free_port_text));
    core.attempts.add();
    return;
  }
  auto log = platform::open_log(core.folder / log_file);
  if (!log) {
    set_error(core, log.error());
    core.attempts.add();
    return;
  }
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
  if (!child) {
    set_error(core, "private messages wouldn't start: " + child.error());
    core.attempts.add();
    return;
  }
  (void)platform::write_pid_file(core.folder / pid_file, child->pid());
  {
    std::lock_guard lock(core.child_lock);
    core.child_process.emplace(SimplexProcess{std::move(*child), *port, false});
  }
  std::lock_guard lock(core.status_lock);
  core.status.version = installed;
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

  // Has the program ended on its own?
  std::optional<platform::ExitStatus> ended;
  {
    std::lock_guard lock(core.child_lock);
    if (core.child_process) {
      ended = core.child_process->child.try_wait();
      if (ended) core.child_process.reset();
    }
  }
  if (ended) {
    core.attempts.add();
    set_error(core, "private messages stopped (" + ended->text() + ")" + log_tail(core.folder / log_file));
  }

  // A program whose file was replaced or removed is stopped; a new one may start below.
  if (platform::companion::runs_other_version(core.child_lock, core.child_process, core.status_lock, core.status,
                                             installed))
    simplex_stop(core);

  const bool should_run = enabled && installed && core.attempts.count() < restart_limit;
  bool present;
  {
    std::lock_guard lock(core.child_lock);
    present = core.child_process.has_value();
  }
  if (should_run && !present) {
    // Another tick may be starting one right now: decide again under the start lock.
    std::lock_guard start(core.start_lock);
    bool started_meanwhile;
    {
      std::lock_guard lock(core.child_lock);
      started_meanwhile = core.child_process.has_value();
    }
    if (!started_meanwhile && core.stops_under_way == 0 && platform::companion::may_start() &&
        core.attempts.count() < restart_limit)
      start_program(core, *installed);
  } else if (!should_run && present) {
    simplex_stop(core);
  }

  // Readiness: has the program opened its port yet?
  std::optional<std::pair<pid_t, std::uint16_t>> probe;
  {
    std::lock_guard lock(core.child_lock);
    if (core.child_process && !core.child_process->ready)
      probe.emplace(core.child_process->child.pid(), core.child_process->port);
  }
  if (probe && port_answers(probe->second, core.timing.probe_timeout)) {
    {
      std::lock_guard lock(core.child_lock);
      if (core.child_process && core.child_process->child.pid() == probe->first) core.child_process->ready = true;
    }
    core.attempts.reset();
    std::lock_guard lock(core.status_lock);
    core.status.error.reset();
  }

  bool running, ready;
  {
    std::lock_guard lock(core.child_lock);
    running = core.child_process.has_value();
    ready = running && core.child_process->ready;
  }
  const std::uint32_t attempts = core.attempts.count();
  std::lock_guard lock(core.status_lock);
  core.status.enabled = enabled;
  std::string phase;
  if (running) phase = ready ? "ready" : "starting";
  else if (!enabled) phase = "off";
  else if (fetching) phase = "fetching";
  else if (attempts >= restart_limit) phase = "error";
  else if (installed) phase = "starting";
  else if (core.status.error) phase = "error";
  else phase = "starting";
  core.status.phase = std::move(phase);
}

void simplex_stop(SimplexCore& core) {
  std::optional<SimplexProcess> process;
  {
    // A start under way finishes first, so the stop sees what it started.
    std::lock_guard start(core.start_lock);
    process = platform::companion::take_run(core.child_lock, core.child_process);
    if (!process) return;
    ++core.stops_under_way;
  }
  // The program ends (up to the grace, then killed) with no lock held.
  std::error_code ignored;
  fs::remove(core.folder / pid_file, ignored);
  platform::stop_child(process->child, core.timing.stop_grace);
  --core.stops_under_way;
}

void simplex_supervisor(std::shared_ptr<SimplexCore> core) {
  for (;;) {
    simplex_tick(*core);
    std::this_thread::sleep_for(core->timing.tick);
  }
}
