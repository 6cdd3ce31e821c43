/*
 * Finds and runs the Claude Code program for the pages. claude_search_path builds a PATH of
 * absolute folders only, from home folders, fixed system folders and the inherited PATH.
 * claude_find_program looks for "claude" in that PATH, and claude_command runs the program with
 * that PATH and without ANTHROPIC_API_KEY. start_claude_run writes the prompt to the child's
 * stdin, records the child in ClaudeState under its id, and hands its output to two detached
 * threads. One thread collects stderr; the other emits each stdout line as a "claude" event, then
 * an end event carrying success and the stderr tail. stop_claude_run only kills a run still
 * recorded.
 */
#include "claude/claude.hpp"

#include "claude/text.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace {

constexpr std::string_view not_installed = "Claude Code is not installed on this computer.";
// At most this many of the last characters of the error output reach the end event.
constexpr std::size_t error_tail_chars = 400;
constexpr std::size_t read_buffer = 8192;

// These folders under the home folder are searched before the fixed system folders and PATH.
constexpr std::array<std::string_view, 6> home_folders = {".local/bin", ".claude/local", ".npm-global/bin",
                                                          ".bun/bin",   ".volta/bin",    "bin"};

// Empty parts are kept: "a::b" gives "a", "" and "b", and "" gives one empty part. searchable
// drops them later.
std::vector<std::string> split(std::string_view text, char at) {
  std::vector<std::string> parts;
  for (;;) {
    auto pos = text.find(at);
    parts.emplace_back(text.substr(0, pos));
    if (pos == std::string_view::npos) return parts;
    text.remove_prefix(pos + 1);
  }
}

// An empty or relative folder would make the search (and the child's own
// PATH look-ups) depend on the current folder, so only absolute ones count.
bool searchable(std::string_view folder) { return !folder.empty() && folder.front() == '/'; }

// Reads `fd` to its end; a read failure keeps what came before it.
std::string read_to_end(int fd) {
  std::string all;
  char buf[read_buffer];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // An interrupted read is retried. End of file or any other error ends the text with what was
    // read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return all;
    all.append(buf, static_cast<std::size_t>(n));
  }
}

platform::json run_end(bool ok, std::string error) { return platform::json{{"ok", ok}, {"error", std::move(error)}}; }

// Error output of a run: the trimmed tail the pages show when it fails.
std::string claude_stderr_collector(platform::UniqueFd err) {
  // Blocks until the child closes its stderr.
  std::string all = read_to_end(err.get());
  err.reset();
  if (!claude_text::valid_utf8(all)) return {};
  // Output that isn't valid UTF-8 gives no tail. Otherwise, 1000 characters of output are trimmed
  // and cut to their last 400.
  return std::string(claude_text::last_chars(claude_text::trim(all), error_tail_chars));
}

void claude_stdout_reader(ClaudeHost host, std::string id, platform::UniqueFd out, pid_t pid,
                          std::future<std::string> error_tail) {
  auto emit_line = [&](std::string_view line) {
    // Returning false stops the reader, so no line after an invalid one is emitted.
    if (!claude_text::valid_utf8(line)) return false;
    host.emit(platform::json{{"id", id}, {"line", line}, {"end", nullptr}});
    return true;
  };

  std::string pending;
  char buf[read_buffer];
  for (bool reading = true; reading;) {
    ssize_t n = ::read(out.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A last line without a line break is emitted at end of file, but dropped on a read error.
      if (n == 0 && !pending.empty()) emit_line(pending);
      break;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; reading && (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(pending.data() + start, nl - start);
      // Stripping "\r" makes CRLF output give the same lines as LF output.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      reading = emit_line(line);
    }
    // The unfinished tail stays for the next read: "ab\ncd" emits "ab" and keeps "cd".
    pending.erase(0, start);
  }
  out.reset();

  // Unregister before waiting: a stop never signals a process already reaped.
  std::optional<platform::Child> child;
  {
    std::lock_guard guard(host.state->lock);
    auto it = host.state->runs.find(id);
    // The pid check keeps this reader from taking a newer run that reuses the same id.
    if (it != host.state->runs.end() && it->second.pid() == pid) {
      child = std::move(it->second);
      host.state->runs.erase(it);
    }
  }
  bool ok = false;
  if (child) {
    auto status = child->wait();
    // When no entry was taken, the run is reported as failed.
    ok = status && status->success();
  }
  std::string error;
  try {
    // get waits for the collector. If the task never ran, the future error leaves the error text
    // empty.
    error = error_tail.get();
  } catch (const std::future_error&) {
  }
  host.emit(platform::json{{"id", id}, {"line", nullptr}, {"end", run_end(ok, std::move(error))}});
}

// Ends a child that will never be registered, so nothing is left running.
void discard(platform::Child& child) {
  (void)child.kill();
  // Both pipes are closed before the wait.
  child.take_stdout().reset();
  child.take_stderr().reset();
  (void)child.wait();
}

std::string already_running() { return "a Claude Code run with that id is already going"; }

}  // namespace

std::string claude_search_path() {
  std::vector<std::string> folders;
  const char* home = std::getenv("HOME");
  // USERPROFILE is tried only when HOME is unset.
  if (!home) home = std::getenv("USERPROFILE");
  if (home)
    for (auto sub : home_folders) folders.push_back((std::filesystem::path(home) / sub).string());
  for (auto fixed : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"}) folders.emplace_back(fixed);
  if (const char* path = std::getenv("PATH"))
    for (auto& entry : split(path, ':')) folders.push_back(std::move(entry));

  std::string text;
  for (const auto& folder : folders) {
    // Empty and relative entries are skipped.
    if (!searchable(folder)) continue;
    // A folder holding ":" can't be told apart in the joined text.
    if (folder.find(':') != std::string::npos) return {};
    if (!text.empty()) text += ':';
    text += folder;
  }
  // A list that isn't valid UTF-8 is also given up entirely.
  return claude_text::valid_utf8(text) ? text : std::string();
}

std::optional<std::filesystem::path> claude_find_program() {
  std::string list = claude_search_path();
  if (list.empty()) return std::nullopt;
  for (const auto& folder : split(list, ':')) {
    if (!searchable(folder)) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / "claude";
    std::error_code ec;
    // The first regular file named "claude" wins, in list order.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

platform::Command claude_command(const std::filesystem::path& program) {
  platform::Command command;
  command.program = program;
  command.set_env = {{"PATH", claude_search_path()}};
  command.remove_env = {"ANTHROPIC_API_KEY"};
  return command;
}

platform::json claude_probe() {
  const platform::json not_found{{"found", false}, {"version", nullptr}};
  auto program = claude_find_program();
  if (!program) return not_found;
  platform::Command command = claude_command(*program);
  command.args = {"--version"};
  auto output = platform::run_collect(std::move(command));
  // A failed start or an unsuccessful exit counts as not found.
  if (!output || !output->status.success()) return not_found;
  return platform::json{{"found", true},
                     {"version", std::string(claude_text::trim(claude_text::lossy_utf8(output->out)))}};
}

std::expected<void, std::string> start_claude_run(const ClaudeHost& host, const std::string& id,
                                                  const std::string& system, const std::string& prompt) {
  auto program = claude_find_program();
  if (!program) return std::unexpected(std::string(not_installed));
  {
    std::lock_guard guard(host.state->lock);
    // This early check avoids spawning for a duplicate id. The check is made again at
    // registration, because another call may register the same id in between.
    if (host.state->runs.contains(id)) return std::unexpected(already_running());
  }
  auto data_dir = host.data_dir();
  if (!data_dir) return std::unexpected("the application data folder couldn't be found");
  // The child runs in a "claude" folder under the data folder, created when missing.
  std::filesystem::path work = *data_dir / "claude";
  std::error_code ec;
  std::filesystem::create_directories(work, ec);
  if (ec) return std::unexpected(ec.message());

  platform::Command command = claude_command(*program);
  command.cwd = work;
  command.in = platform::Stdio::pipe();
  command.out = platform::Stdio::pipe();
  command.err = platform::Stdio::pipe();
  // The system text is the last argument. The prompt is not an argument; it is written to stdin
  // below.
  command.args = {"-p",
                  "--output-format",
                  "stream-json",
                  "--verbose",
                  "--include-partial-messages",
                  "--tools",
                  "",
                  "--strict-mcp-config",
                  "--setting-sources",
                  "",
                  "--no-session-persistence",
                  "--system-prompt",
                  system};
  auto started = platform::spawn(command);
  if (!started) return std::unexpected("Claude Code would not start: " + started.error());
  platform::Child child = std::move(*started);

  {
    // The stdin handle lives only in this block, so it is released before the output is read.
    platform::UniqueFd in = child.take_stdin();
    auto written = platform::write_all(in.get(), prompt);
    if (!written) {
      in.reset();
      discard(child);
      return std::unexpected(written.error());
    }
  }
  platform::UniqueFd out = child.take_stdout(), err = child.take_stderr();
  if (!out || !err) {
    discard(child);
    return std::unexpected("no output from Claude Code");
  }
  // The pid is saved before the child moves into the map; the reader uses it to recognise its own
  // run.
  const pid_t pid = child.pid();
  {
    std::lock_guard guard(host.state->lock);
    // try_emplace leaves the child unmoved when the id exists, so discard still acts on the real
    // process.
    if (!host.state->runs.try_emplace(id, std::move(child)).second) {
      discard(child);
      return std::unexpected(already_running());
    }
  }

  // The reader waits for the collector's text through the future; both are detached.
  try {
    // The collector's stderr text reaches the reader through the future, whose get waits until the
    // collector has finished.
    std::packaged_task<std::string()> collector(
        [err = std::move(err)]() mutable { return claude_stderr_collector(std::move(err)); });
    auto error_tail = collector.get_future();
    std::thread(std::move(collector)).detach();
    std::thread(claude_stdout_reader, host, id, std::move(out), pid, std::move(error_tail)).detach();
  } catch (const std::system_error&) {
    // A thread that can't be created ends the program; by then the child is already registered.
    platform::fatal("failed to spawn thread");
  }
  return {};
}

void stop_claude_run(ClaudeState& state, const std::string& id) {
  std::lock_guard guard(state.lock);
  // Only kills the child. The reader then sees end of output, unregisters the run and reports it.
  if (auto it = state.runs.find(id); it != state.runs.end()) (void)it->second.kill();
}

ClaudeHost claude_host(const platform::Host& host) {
  return ClaudeHost{&host.state<ClaudeState>(), [host] { return host.data_dir; },
                    [host](platform::json payload) { host.emit("claude", std::move(payload)); }};
}

void claude_status(const platform::Host& host, platform::Answer answer) {
  // The probe runs a process, so it runs through host.spawn and answers from there.
  host.spawn([answer = std::move(answer)] { answer(claude_probe()); });
}

std::expected<void, std::string> claude_ask(const platform::Host& host, const std::string& id,
                                            const std::string& system, const std::string& prompt) {
  return start_claude_run(claude_host(host), id, system, prompt);
}

void claude_stop(const platform::Host& host, const std::string& id) { stop_claude_run(host.state<ClaudeState>(), id); }
