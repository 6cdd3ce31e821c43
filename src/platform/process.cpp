/*
 * Starts and manages child processes and the files around them. spawn turns a Command into
 * posix_spawn file actions, signal attributes, argv and an environment, and returns a Child that
 * owns the pid, a cached exit status and the parent's pipe ends. run_collect, run_kill and
 * program_is_named build on spawn; stop_child and clear_stale_program escalate from `kill -TERM`
 * to SIGKILL. Log and pid-file helpers read and write files the supervised programs use, and a
 * process-wide atomic flag records that the application is exiting.
 */
#include <atomic>
#include "platform/process.hpp"

#include "platform/files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

// ---- descriptors ----------------------------------------------------------

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // The self-move guard matters: reset would otherwise close the descriptor it is about to take
  // back.
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    // A short write advances past the bytes written and the loop writes the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// ---- exit status ----------------------------------------------------------

bool ExitStatus::success() const { return WIFEXITED(raw_) && WEXITSTATUS(raw_) == 0; }

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(raw_)) return WEXITSTATUS(raw_);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(raw_)) return WTERMSIG(raw_);
  return std::nullopt;
}

bool ExitStatus::core_dumped() const { return WIFSIGNALED(raw_) && WCOREDUMP(raw_); }

std::string ExitStatus::text() const {
  if (WIFEXITED(raw_)) return "exit status: " + std::to_string(WEXITSTATUS(raw_));
  if (WIFSIGNALED(raw_)) {
    int number = WTERMSIG(raw_);
    std::string text = "signal: " + std::to_string(number);
    if (const char* name = sigabbrev_np(number)) text += std::string(" (SIG") + name + ")";
    if (WCOREDUMP(raw_)) text += " (core dumped)";
    return text;
  }
  if (WIFSTOPPED(raw_)) return "stopped (not terminated) by signal: " + std::to_string(WSTOPSIG(raw_));
  // Reached only for a status that is neither an exit, a signal death nor a stop.
  return "unrecognised wait status: " + std::to_string(raw_);
}

// ---- children -------------------------------------------------------------

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The child being replaced is reaped if it has ended, as the destructor does; a running one is
    // just forgotten, never killed.
    if (pid_ > 0 && !status_) try_wait();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() {
  // Reap an ended child so it leaves no zombie; a running one is left alone.
  if (pid_ > 0 && !status_) try_wait();
}

std::optional<ExitStatus> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int raw = 0;
  pid_t got;
  // WNOHANG returns 0 while the child runs; that, or an error other than EINTR, leaves status_
  // empty and the call returns none.
  do got = ::waitpid(pid_, &raw, WNOHANG);
  while (got < 0 && errno == EINTR);
  // Once cached, the status is returned by every later try_wait and wait without another waitpid.
  if (got == pid_) status_ = ExitStatus(raw);
  return status_;
}

std::expected<ExitStatus, std::string> Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(std::string("no child to wait for"));
  int raw = 0;
  pid_t got;
  do got = ::waitpid(pid_, &raw, 0);
  while (got < 0 && errno == EINTR);
  // Any other result, such as a pid that is not our child, reports the errno text.
  if (got != pid_) return std::unexpected(system_error_text(errno));
  status_ = ExitStatus(raw);
  return *status_;
}

std::expected<void, std::string> Child::kill() {
  // Until we reap it the process id can't be reused, so this never hits a stranger.
  if (status_ || pid_ <= 0) return {};
  if (::kill(pid_, SIGKILL) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

namespace {

// Each wrapper's destructor runs on every early return from spawn, so no init is left undestroyed.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// The name is everything before the first '='; an entry without '=' is all name.
std::string env_name(const char* entry) {
  const char* eq = std::strchr(entry, '=');
  return eq ? std::string(entry, eq) : std::string(entry);
}

std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string name = env_name(*entry);
    // An inherited variable is dropped when it is removed or replaced, so a name in set_env
    // appears only once, with the new value.
    bool dropped = std::find(command.remove_env.begin(), command.remove_env.end(), name) != command.remove_env.end();
    for (const auto& [set_name, _] : command.set_env) dropped = dropped || set_name == name;
    if (!dropped) env.emplace_back(*entry);
  }
  for (const auto& [name, value] : command.set_env) {
    // A name in both lists stays out: removal wins over setting.
    if (std::find(command.remove_env.begin(), command.remove_env.end(), name) == command.remove_env.end()) {
      env.push_back(name + "=" + value);
    }
  }
  return env;
}

}  // namespace

std::expected<Child, std::string> spawn(const Command& command) {
  FileActions fa;
  UniqueFd parent_ends[3];
  UniqueFd child_ends[3];
  const Stdio* streams[3] = {&command.in, &command.out, &command.err};

  for (int target = 0; target < 3; ++target) {
    const Stdio& stdio = *streams[target];
    int rc = 0;
    switch (stdio.kind) {
      case Stdio::Kind::Null:
        // stdin is opened for reading and stdout and stderr for writing.
        rc = posix_spawn_file_actions_addopen(&fa.actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stdio::Kind::Inherit:
        break;
      case Stdio::Kind::Fd:
        rc = posix_spawn_file_actions_adddup2(&fa.actions, stdio.fd, target);
        break;
      case Stdio::Kind::Pipe: {
        // Close-on-exec from birth: a child started meanwhile on another
        // thread never inherits either end.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(system_error_text(errno));
        UniqueFd read_end(fds[0]), write_end(fds[1]);
        if (target == 0) {
          child_ends[target] = std::move(read_end);
          parent_ends[target] = std::move(write_end);
        } else {
          child_ends[target] = std::move(write_end);
          parent_ends[target] = std::move(read_end);
        }
        // The dup2 copy on 0, 1 or 2 has no close-on-exec, while the O_CLOEXEC original closes at
        // exec. The child ends left in this process close when spawn returns, so only the child
        // holds them and our read end sees end-of-file once the child's copies close.
        rc = posix_spawn_file_actions_adddup2(&fa.actions, child_ends[target].get(), target);
        break;
      }
    }
    // posix_spawn functions return the error number instead of setting errno, so rc itself is
    // passed to system_error_text.
    if (rc != 0) return std::unexpected(system_error_text(rc));
  }
  // Whatever else is open in this process (ours or a library's) stays out.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3); rc != 0) {
    return std::unexpected(system_error_text(rc));
  }
  if (command.cwd) {
    if (int rc = posix_spawn_file_actions_addchdir_np(&fa.actions, command.cwd->c_str()); rc != 0) {
      return std::unexpected(system_error_text(rc));
    }
  }

  SpawnAttr attr;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // We ignore SIGPIPE; the child must not inherit that.
  sigaddset(&defaults, SIGPIPE);
  // An empty mask means the child starts with no blocked signals, whatever this thread blocks.
  posix_spawnattr_setsigmask(&attr.attr, &none);
  posix_spawnattr_setsigdefault(&attr.attr, &defaults);
  posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string program = command.program.string();
  std::vector<std::string> args;
  args.reserve(command.args.size() + 1);
  // argv[0] is the program exactly as given.
  args.push_back(program);
  args.insert(args.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  // argv and envp point into the strings of args and env; neither vector changes after this, so
  // the pointers stay valid through the spawn call.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(command);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // A name without '/' goes through posix_spawnp and is searched in PATH; anything with '/' is
  // used as a path.
  const bool search = program.find('/') == std::string::npos;
  int rc = search ? posix_spawnp(&pid, program.c_str(), &fa.actions, &attr.attr, argv.data(), envp.data())
                  : posix_spawn(&pid, program.c_str(), &fa.actions, &attr.attr, argv.data(), envp.data());
  if (rc != 0) return std::unexpected(system_error_text(rc));

  // The parent ends move into the Child; the child ends are closed when this function returns.
  Child child(pid);
  child.stdin_ = std::move(parent_ends[0]);
  child.stdout_ = std::move(parent_ends[1]);
  child.stderr_ = std::move(parent_ends[2]);
  return child;
}

std::expected<Output, std::string> run_collect(Command command) {
  command.out = Stdio::pipe();
  command.err = Stdio::pipe();
  auto child = spawn(command);
  if (!child) return std::unexpected(child.error());
  child->take_stdin().reset();  // a piped stdin just reads its end at once

  UniqueFd out = child->take_stdout(), err = child->take_stderr();
  std::string collected[2];
  char buffer[8192];
  // Both pipes are drained together, so a child filling one pipe while we wait on the other cannot
  // stall. The loop ends when each has reached end-of-file or errored.
  while (out || err) {
    pollfd fds[2];
    nfds_t count = 0;
    int which[2];
    if (out) { fds[count] = {out.get(), POLLIN, 0}; which[count++] = 0; }
    if (err) { fds[count] = {err.get(), POLLIN, 0}; which[count++] = 1; }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      // A poll failure other than EINTR stops collecting; the output so far is kept and the open
      // ends close when the function returns.
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // POLLHUP with data still buffered still reads; a stream is closed only when read returns 0
      // or an error.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        (which[i] == 0 ? out : err).reset();
      } else {
        collected[which[i]].append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  // Waiting only after both pipes have closed; a child that has closed them but keeps running
  // blocks here.
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  return Output{*status, std::move(collected[0]), std::move(collected[1])};
}

// ---- stopping ---------------------------------------------------------------

void run_kill(std::string_view signal_arg, pid_t pid) {
  Command command;
  command.program = "kill";
  command.args = {std::string(signal_arg), std::to_string(pid)};
  command.out = Stdio::inherit();
  command.err = Stdio::inherit();
  // Spawn failure and the exit status of `kill` are both ignored.
  if (auto child = spawn(command)) (void)child->wait();
}

std::optional<ExitStatus> stop_child(Child& child, std::chrono::milliseconds grace) {
  using clock = std::chrono::steady_clock;
  // A child that has already ended gets no signal.
  if (auto ended = child.try_wait()) return ended;
  run_kill("-TERM", child.pid());
  const auto deadline = clock::now() + grace;
  while (clock::now() < deadline) {
    if (auto ended = child.try_wait()) return ended;
    // Checks every 200 ms, so the kill may come up to one interval after the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  (void)child.kill();
  auto status = child.wait();
  if (!status) return std::nullopt;
  return *status;
}

// ---- logs -------------------------------------------------------------------

std::expected<UniqueFd, std::string> open_log(const std::filesystem::path& path) {
  // O_TRUNC empties the log left by an earlier run.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  return UniqueFd(fd);
}

namespace {

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    std::uint32_t code;
    // Lead bytes 0xC0, 0xC1 and above 0xF4 are rejected outright: they can only start overlong or
    // out-of-range sequences.
    if (c >= 0xc2 && c <= 0xdf) extra = 1, code = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) extra = 2, code = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) extra = 3, code = c & 0x07;
    else return false;
    // The lead plus `extra` continuation bytes must fit: E2 followed by only one byte leaves end -
    // p = 2, which is not above 2, so it fails.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3f);
    }
    // Rejects overlong 3- and 4-byte forms, values past U+10FFFF and surrogates; E2 82 AC gives
    // 0x20AC and passes, ED A0 80 gives 0xD800 and fails.
    if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10ffff ||
        (code >= 0xd800 && code <= 0xdfff)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

}  // namespace

std::vector<std::string> read_log_tail(const std::filesystem::path& path, std::size_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {};
  const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  const bool cut = size > max_bytes;
  // Example: a 300 KiB file with the default 256 KiB limit is read from offset 44 KiB.
  if (cut && ::lseek(fd.get(), static_cast<off_t>(size - max_bytes), SEEK_SET) < 0) return {};

  std::string text;
  text.reserve(std::min(size, max_bytes));
  char buffer[64 * 1024];
  while (text.size() < max_bytes) {
    // Each read is capped at the remaining allowance, so a log still growing never makes the text
    // exceed max_bytes.
    ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, max_bytes - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  std::string_view rest = text;
  if (cut) {
    // Started inside a line: drop its end, which is also where a cut
    // multi-byte character would sit.
    std::size_t newline = rest.find('\n');
    // A cut tail with no newline yields no lines at all.
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
  }
  // One bad byte anywhere in the tail makes the whole result empty.
  if (!valid_utf8(rest)) return {};

  std::vector<std::string> lines;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A '\r' is stripped only before a '\n'; a last line without '\n' keeps its '\r'.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

// ---- pid files and programs left by an earlier run ---------------------------

std::optional<std::uint32_t> read_pid_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  const char* space = " \t\r\n\v\f";
  std::size_t first = digits.find_first_not_of(space);
  if (first == std::string_view::npos) return std::nullopt;
  digits = digits.substr(first, digits.find_last_not_of(space) - first + 1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The check after each digit keeps value at most UINT32_MAX before the next multiply, so it
    // cannot overflow; "4294967296" fails on its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::expected<void, std::string> write_pid_file(const std::filesystem::path& path, pid_t pid) {
  return replace_file(path, std::to_string(pid), 0644);
}

bool program_is_named(std::uint32_t pid, std::string_view needle) {
  Command command;
  command.program = "ps";
  command.args = {"-p", std::to_string(pid), "-o", "comm="};
  auto output = run_collect(std::move(command));
  // The exit status of `ps` is not examined: an unknown pid prints nothing and gives false, and an
  // empty needle matches whenever `ps` ran.
  return output && output->out.find(needle) != std::string::npos;
}

void clear_stale_program(const std::filesystem::path& pid_file, std::string_view needle,
                         std::chrono::milliseconds grace) {
  auto pid = read_pid_file(pid_file);
  if (!pid) return;
  ::unlink(pid_file.c_str());
  // `kill` reads 0 as our own process group and larger numbers may wrap to
  // -1 (every process we may signal): never pass those on.
  if (*pid == 0 || *pid > static_cast<std::uint32_t>(INT_MAX) || static_cast<pid_t>(*pid) == ::getpid()) return;
  if (!program_is_named(*pid, needle)) return;

  using clock = std::chrono::steady_clock;
  const auto pid_value = static_cast<pid_t>(*pid);
  run_kill("-TERM", pid_value);
  const auto signalled = clock::now();
  // Not our child, so it cannot be reaped; the name is checked again instead, and the loop stops
  // once `ps` no longer shows a matching name for that pid.
  bool ours = program_is_named(*pid, needle);
  while (ours && clock::now() - signalled < grace) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ours = program_is_named(*pid, needle);
  }
  if (ours) run_kill("-KILL", pid_value);
}

namespace {
// Atomic so any thread can set or read it without a lock.
std::atomic<bool> exiting_flag{false};
}  // namespace

void set_exiting(bool exiting) { exiting_flag = exiting; }
bool exiting() { return exiting_flag; }

}  // namespace platform
