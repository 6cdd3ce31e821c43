// The shared supervision of a companion program, over real child processes:
// restarts up to the limit, an update replacing the running program, and no
// start while a stop is still winding down.
#include "platform/companion/supervised.hpp"

#include "support/locks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using platform::companion::Program;
using platform::companion::restart_limit;
using platform::companion::TickOutcome;

namespace {

// Holds the child of one start. The record keeps it in `run` while the program runs.
struct Run {
  platform::Child child;
};

// The record's status: the version last started and the text of an end.
struct Status {
  std::optional<std::string> version;
  std::optional<std::string> error;
};

using Record = platform::companion::Supervised<Run, Status>;

// A program that runs `script` in a shell, counting its starts.
Program<Run> shell_program(const std::string& script, std::atomic<int>& starts) {
  // stop_wait bounds how long a stop waits after the polite signal. The start callback ignores its
  // string argument. `starts` counts only starts whose spawn succeeded.
  return {.stop_wait = 1500ms,
          .start = [script, &starts](const std::string&) -> std::expected<Run, std::string> {
            platform::Command command;
            command.program = "/bin/sh";
            command.args = {"-c", script};
            auto child = platform::spawn(command);
            if (!child) return std::unexpected(child.error());
            ++starts;
            return Run{std::move(*child)};
          },
          .ended_text = [](const platform::ExitStatus& ended) { return "it stopped (" + ended.text() + ")"; }};
}

// Ticks until a tick finds the program ended by itself.
TickOutcome tick_until_ended(Record& record, const Program<Run>& program) {
  // Polls at most 500 times, 10 ms apart, about 5 s in all. Each tick asks for version "1" to run.
  // If no tick reports an end, it records a failure and returns a default outcome.
  for (int i = 0; i < 500; ++i) {
    auto outcome = record.tick(true, "1", program);
    if (outcome.ended) return outcome;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "the program never ended";
  return {};
}

// The first tick makes start 1. Each of the next restart_limit - 1 ends is followed by a restart,
// and the end after that gives up. With a limit of 3, that is start, end, restart, end, restart,
// end, then give up: 3 starts in all.
TEST(Supervised, AnEndedProgramIsRestartedUntilTheLimitThenLeftWithItsText) {
  Record record;
  std::atomic<int> starts = 0;
  const auto program = shell_program("exit 3", starts);

  EXPECT_TRUE(record.tick(true, "1", program).started);
  for (std::uint32_t end = 1; end < restart_limit; ++end) {
    const auto outcome = tick_until_ended(record, program);
    EXPECT_FALSE(outcome.gave_up);
    EXPECT_TRUE(outcome.started) << "restarted after end " << end;
  }
  const auto last = tick_until_ended(record, program);
  EXPECT_TRUE(last.gave_up);
  EXPECT_FALSE(last.should_run);
  EXPECT_FALSE(last.started);
  EXPECT_EQ(starts.load(), static_cast<int>(restart_limit));
  EXPECT_EQ(record.status.error, "it stopped (exit status: 3)");
  EXPECT_EQ(record.status.version, "1");
  EXPECT_EQ(record.phase_without_program(true, false, true), "error");

  // A later tick starts nothing until the count is cleared.
  EXPECT_FALSE(record.tick(true, "1", program).started);
  // Clearing the attempt count is what allows starting again.
  record.attempts.reset();
  EXPECT_TRUE(record.tick(true, "1", program).started);
  // Stopping here keeps the last child from outliving the test.
  record.stop(program);
}

// Asking for version "2" while "1" runs stops the running child and starts another. That end was
// caused by the stop, so it is not reported as ended.
TEST(Supervised, AnInstalledUpdateOrASwitchOffStopsTheRunningProgram) {
  Record record;
  std::atomic<int> starts = 0;
  const auto program = shell_program("exec sleep 30", starts);

  ASSERT_TRUE(record.tick(true, "1", program).started);
  const pid_t first = record.run->child.pid();
  const auto updated = record.tick(true, "2", program);
  EXPECT_TRUE(updated.started);
  EXPECT_FALSE(updated.ended) << "a program we stopped did not end by itself";
  EXPECT_NE(record.run->child.pid(), first);
  EXPECT_EQ(record.status.version, "2");
  EXPECT_FALSE(record.status.error);

  // A tick with should_run false stops the child. Only 2 starts were ever made.
  const auto off = record.tick(false, "2", program);
  EXPECT_FALSE(off.should_run);
  EXPECT_FALSE(record.running());
  EXPECT_EQ(record.phase_without_program(false, false, true), "off");
  EXPECT_EQ(starts.load(), 2);
}

// The child ignores TERM, so the stop stays under way for the whole stop_wait of 1500 ms and the
// test can act meanwhile.
TEST(Supervised, NothingStartsWhileAStopIsWindingDownAndNoLockIsHeldMeanwhile) {
  Record record;
  std::atomic<int> starts = 0;
  // Ignores the polite signal, so the stop waits the whole stop_wait.
  const auto program = shell_program("trap '' TERM; exec sleep 60", starts);
  ASSERT_TRUE(record.tick(true, "1", program).started);
  // The shell has set its trap once it has become `sleep`.
  const auto pid = static_cast<std::uint32_t>(record.run->child.pid());
  // Polls for up to about 5 s until the child is named sleep, which means it is past exec with the
  // trap in force.
  for (int i = 0; i < 1000 && !platform::program_is_named(pid, "sleep"); ++i) std::this_thread::sleep_for(5ms);

  // The stop runs on another thread, and the test waits until `stops_under_way` shows it has
  // begun.
  std::thread stopping([&] { record.stop(program); });
  for (int i = 0; i < 500 && record.stops_under_way.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(record.stops_under_way.load(), 1);

  // held_elsewhere checks that another thread holds none of the three locks while the stop waits.
  for (auto* lock : {&record.start_lock, &record.run_lock, &record.status_lock})
    EXPECT_FALSE(test_support::held_elsewhere(*lock)) << "a lock is held while the program ends";
  // The tick still wants the program to run but starts nothing while a stop is counted.
  const auto meanwhile = record.tick(true, "1", program);
  EXPECT_TRUE(meanwhile.should_run);
  EXPECT_FALSE(meanwhile.started) << "a second program on the same data while the first still ends";
  EXPECT_EQ(record.stops_under_way.load(), 1);
  record.tick(false, "1", program);
  EXPECT_EQ(record.stops_under_way.load(), 1) << "a tick that finds nothing running waits for no stop";

  // A second stop (Exit's) returns only once the first has ended the program.
  record.stop(program);
  EXPECT_EQ(record.stops_under_way.load(), 0);
  stopping.join();

  // With no stop left under way, a tick starts again, making 2 starts in all.
  EXPECT_TRUE(record.tick(true, "1", program).started);
  EXPECT_EQ(starts.load(), 2);
  record.stop(program);
}

// supervise calls its callback once at once and then sleeps for up to an hour. A wake ends the
// sleep early, and close ends the loop without another tick.
TEST(Supervised, TheLoopTicksWokenEarlyAndEndsWhenClosed) {
  Record record;
  std::atomic<int> ticks = 0;
  std::thread loop([&] { record.supervise(1h, [&] { ++ticks; }); });
  for (int i = 0; i < 500 && ticks.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ticks.load(), 1);
  record.wake();
  for (int i = 0; i < 500 && ticks.load() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ticks.load(), 2) << "a wake cuts the hour's sleep short";
  record.close();
  loop.join();
  EXPECT_EQ(ticks.load(), 2);
}

}  // namespace
