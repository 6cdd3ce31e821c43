// Child processes: posix_spawn with an argument vector (never a shell). In a
// child only its three standard streams stay open, so no descriptor of ours
// (a pipe made for another child on another thread included) leaks into it.
// We reap only our own children, by process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Owns one file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Where one standard stream of a child goes.
struct Stdio {
  enum class Kind { Null, Inherit, Pipe, Fd };
  Kind kind = Kind::Null;
  int fd = -1;  // Kind::Fd: borrowed; it stays open and ours

  static Stdio null() { return {Kind::Null, -1}; }
  static Stdio inherit() { return {Kind::Inherit, -1}; }
  static Stdio pipe() { return {Kind::Pipe, -1}; }
  static Stdio to(int fd) { return {Kind::Fd, fd}; }
};

struct Command {
  // A path; a bare name (no "/") is looked up in our own PATH.
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program name
  std::vector<std::pair<std::string, std::string>> set_env;  // added or replaced
  std::vector<std::string> remove_env;                        // taken out
  std::optional<std::filesystem::path> cwd;                   // none: ours
  Stdio in = Stdio::null();
  Stdio out = Stdio::null();
  Stdio err = Stdio::null();
};

// How a child ended, as waitpid told it.
class ExitStatus {
 public:
  explicit ExitStatus(int wait_status) : raw_(wait_status) {}
  bool success() const;              // exited with code 0
  std::optional<int> code() const;   // the exit code, when it exited
  std::optional<int> signal() const; // the signal, when one ended it
  bool core_dumped() const;
  // "exit status: 1", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
  std::string text() const;
  int raw() const { return raw_; }

 private:
  int raw_;
};

// A started child. Not thread-safe: its owner keeps it behind a lock. Dropping
// it never kills the program; an already ended one is reaped then.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Without waiting: the status once it has ended; none while it runs (or
  // when asking fails).
  std::optional<ExitStatus> try_wait();
  // Waits for the end (at once if already reaped).
  std::expected<ExitStatus, std::string> wait();
  // SIGKILL; does nothing once the child has been reaped.
  std::expected<void, std::string> kill();

  // The parent's ends of the pipes asked for (empty otherwise); each can be
  // taken once.
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

 private:
  friend std::expected<Child, std::string> spawn(const Command& command);
  explicit Child(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  UniqueFd stdin_, stdout_, stderr_;
};

// Starts the program; the failure is the system's text ("No such file or directory").
std::expected<Child, std::string> spawn(const Command& command);

struct Output {
  ExitStatus status;
  std::string out;  // everything the child wrote to its standard output
  std::string err;  // and to its error output
};
// Runs the command to its end, collecting its output and error output
// (both are made pipes, whatever the command says).
std::expected<Output, std::string> run_collect(Command command);

// Writes all bytes, retrying after signals; the system's text on failure.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// Runs the system's `kill` with `signal_arg` ("-TERM", "-KILL") and the
// process id, waits for it and ignores its result; its output is ours.
void run_kill(std::string_view signal_arg, pid_t pid);

// Stops a child gently: the system's `kill -TERM`, a test every 200 ms until
// `grace` has passed, then SIGKILL and a wait. Blocks; hold no lock while it
// runs. The status, when the child could be reaped.
std::optional<ExitStatus> stop_child(Child& child, std::chrono::milliseconds grace = std::chrono::seconds(10));

// Opens a program's log for its error output: created if missing, emptied,
// mode 0666 (before the umask), closed on exec.
std::expected<UniqueFd, std::string> open_log(const std::filesystem::path& path);

// The last lines of a log, reading at most its last `max_bytes` (a partial
// first line is dropped then). Lines end at "\n", a "\r" before it is dropped,
// a last line without "\n" counts. Empty when unreadable or not UTF-8.
std::vector<std::string> read_log_tail(const std::filesystem::path& path, std::size_t max_bytes = 256 * 1024);

// The process id of a pid file: its trimmed text as an unsigned 32-bit
// decimal number, a leading "+" allowed; none otherwise (or unreadable).
std::optional<std::uint32_t> read_pid_file(const std::filesystem::path& path);
// Writes the process id as decimal text without a line end.
std::expected<void, std::string> write_pid_file(const std::filesystem::path& path, pid_t pid);

// Whether `ps -p PID -o comm=` prints a name containing `needle`; false when
// `ps` cannot be run.
bool program_is_named(std::uint32_t pid, std::string_view needle);

// Clears a program left running by an earlier run: when the pid file holds a
// number, the file is removed and, if `ps` names the process with `needle`,
// it gets `kill -TERM`, is tested every 200 ms until `grace` has passed and
// then gets `kill -KILL`. A file that is missing or holds no number stays.
void clear_stale_program(const std::filesystem::path& pid_file, std::string_view needle,
                         std::chrono::milliseconds grace = std::chrono::seconds(10));

// Set when the application exits: from then on supervisors start no program,
// so nothing is left running once the Exit stops are done.
void set_exiting(bool exiting = true);
bool exiting();

}  // namespace platform
