// One supervised companion program (a full node, the exchange engine, private
// messages): the running program's slot with the locks around starting and
// stopping it, and the tick every supervisor runs over it. A program fills in
// only what is its own: how it starts (its command line), the text for an end
// it wasn't asked for, and what it does once running (a readiness probe, a
// login), which its module's tick does after the shared part.
//
// Locks, where two are held at once: `stop_lock` before `start_lock`,
// `start_lock` before `run_lock`, `run_lock` before `status_lock`; the
// restart count's lock is taken last. No lock but `stop_lock` is held while a
// program winds down, and no lock at all while a program is asked anything.
#pragma once

#include "platform/companion/record.hpp"
#include "platform/process.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace platform::companion {

// What a program is, for the shared part of its supervision.
template <class Run> struct Program {
  // The pid file left for the next start to find a program this one left
  // behind, and the name that program must have; empty: no pid file.
  std::filesystem::path pid_file;
  std::string process_name;
  // How long a stopped program may take to end before it is killed.
  std::chrono::milliseconds stop_wait{10000};
  // Starts the installed version: its settings, command line and log. The
  // running program (its `child` and what else the program keeps), or why not.
  std::function<std::expected<Run, std::string>(const std::string& version)> start;
  // The status text for a program that ended without being asked to.
  std::function<std::string(const platform::ExitStatus&)> ended_text;
};

// What one tick found and did.
struct TickOutcome {
  bool ended = false;       // the program had ended by itself
  bool gave_up = false;     // ... and no start is left to try
  bool should_run = false;  // switched on, installed, starts left
  bool started = false;     // this tick started the program
};

// `Run` holds a `platform::Child child`; `Status` has `enabled`, `version`
// and `error`.
template <class Run, class Status> struct Supervised {
  std::mutex status_lock;
  Status status;

  std::mutex run_lock;
  std::optional<Run> run;

  // Held from the decision to start until the program is stored, so two
  // overlapping ticks never start two programs on one database.
  std::mutex start_lock;
  // Held across a whole stop, so Exit also waits for a stop a tick began.
  std::mutex stop_lock;
  // Programs taken out and still ending: nothing starts until they are gone.
  std::atomic<int> stops_under_way{0};

  FetchFlag fetching;
  RestartCount attempts;
  // How long a program stays up before its failures are forgotten; tests shorten it.
  std::chrono::milliseconds healthy_after{companion::healthy_after};

  // The running program came up at `up`: once it has stayed up long enough,
  // its failed starts are forgotten. True when this call forgot some.
  bool forget_failures_once_up_since(std::chrono::steady_clock::time_point up) {
    if (std::chrono::steady_clock::now() - up < healthy_after || attempts.count() == 0) return false;
    attempts.reset();
    return true;
  }

  bool running() {
    std::lock_guard lock(run_lock);
    return run.has_value();
  }

  void set_error(std::optional<std::string> text) {
    std::lock_guard lock(status_lock);
    status.error = std::move(text);
  }

  // The member switched the program on or off: a fresh start, with no
  // failure standing and the count of failed starts cleared.
  void switched(bool enabled) {
    {
      std::lock_guard lock(status_lock);
      status.enabled = enabled;
      status.error.reset();
    }
    attempts.reset();
  }

  // The phase as read: never "fetching" once a failure stands (`failed`),
  // since the download that ends in one records it before its flag is down.
  static std::string said_phase(const std::string& phase, bool failed) {
    return phase == "fetching" && failed ? "error" : phase;
  }

  // The phase while no program runs: off, a download under way, starts given
  // up, or about to start (a failure stands only while nothing is installed).
  std::string phase_without_program(bool enabled, bool fetching, bool installed) {
    if (!enabled) return "off";
    if (fetching) return "fetching";
    if (attempts.exhausted()) return "error";
    if (installed) return "starting";
    std::lock_guard lock(status_lock);
    return status.error ? "error" : "starting";
  }

  // The shared part of a tick: notes a program that ended by itself, stops
  // one that is other than the installed version or no longer wanted, and
  // starts the installed one when it should run and doesn't.
  TickOutcome tick(bool switched_on, const std::optional<std::string>& installed, const Program<Run>& program) {
    TickOutcome outcome;
    std::optional<platform::ExitStatus> ended;
    {
      std::lock_guard lock(run_lock);
      if (run) {
        ended = run->child.try_wait();
        if (ended) run.reset();
      }
    }
    if (ended) {
      outcome.ended = true;
      outcome.gave_up = attempts.add() >= restart_limit;
      set_error(program.ended_text(*ended));
    }
    // An installed update, or a removed program, replaces the running one.
    if (runs_other_version(installed)) stop(program);

    outcome.should_run = switched_on && installed && !attempts.exhausted();
    // (A stop already winding down has taken its program out: no tick waits for it.)
    if (!outcome.should_run && running()) stop(program);
    else if (outcome.should_run) outcome.started = start(*installed, program);
    return outcome;
  }

  // Takes the program out and stops it (up to the program's wait, then
  // killed); returns once it has ended, or at once when none runs.
  void stop(const Program<Run>& program) {
    std::lock_guard stopping(stop_lock);
    std::optional<Run> taken;
    {
      // A start under way finishes first, so the stop sees what it started.
      std::lock_guard starting(start_lock);
      std::lock_guard lock(run_lock);
      taken.swap(run);
      if (!taken) return;
      ++stops_under_way;
    }
    if (!program.pid_file.empty()) {
      std::error_code ignored;
      std::filesystem::remove(program.pid_file, ignored);
    }
    platform::stop_child(taken->child, program.stop_wait);
    --stops_under_way;
  }

  // The supervisor's loop: a tick, then a sleep of `interval` that `wake`
  // cuts short; ends once `close` is called.
  void supervise(std::chrono::milliseconds interval, const std::function<void()>& one_tick) {
    for (;;) {
      {
        std::lock_guard lock(wake_lock_);
        if (closed_) return;
      }
      one_tick();
      std::unique_lock lock(wake_lock_);
      wake_.wait_for(lock, interval, [&] { return woken_ || closed_; });
      if (closed_) return;
      woken_ = false;
    }
  }
  void wake() {
    {
      std::lock_guard lock(wake_lock_);
      woken_ = true;
    }
    wake_.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(wake_lock_);
      closed_ = true;
    }
    wake_.notify_all();
  }

 private:
  bool runs_other_version(const std::optional<std::string>& installed) {
    std::lock_guard lock(run_lock);
    if (!run) return false;
    std::lock_guard status_guard(status_lock);
    return status.version != installed;
  }

  bool start(const std::string& version, const Program<Run>& program) {
    std::lock_guard starting(start_lock);
    // Another tick may have started it, a stop be winding down, or Exit have
    // begun, since the decision was made.
    if (running() || stops_under_way > 0 || !may_start() || attempts.exhausted()) return false;
    if (!program.pid_file.empty())
      platform::clear_stale_program(program.pid_file, program.process_name, program.stop_wait);
    auto started = program.start(version);
    if (!started) {
      set_error(started.error());
      attempts.add();
      return false;
    }
    if (!program.pid_file.empty()) (void)platform::write_pid_file(program.pid_file, started->child.pid());
    std::lock_guard lock(run_lock);
    run.emplace(std::move(*started));
    std::lock_guard status_guard(status_lock);
    status.version = version;
    return true;
  }

  std::mutex wake_lock_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool closed_ = false;
};

}  // namespace platform::companion
