#include "simplex_fixture.hpp"

#include "support/children.hpp"
#include "support/file_events.hpp"
#include "support/locks.hpp"
#include "platform/process.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <set>

namespace simplex_test {
namespace {

class SimplexSupervision : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    make_core(offline_edition());
  }
  std::string error() { return status_of(*core)["error"].is_null() ? "" : status_of(*core)["error"].get<std::string>(); }
  // Ticks until the fake started by the first tick has ended and been noticed.
  void tick_until_stopped() {
    ASSERT_TRUE(eventually([&] {
      simplex_tick(*core);
      return !error().empty();
    }));
  }
};

TEST_F(SimplexSupervision, WhyTheProgramStopped) {
  struct Case {
    std::string steps;
    std::string error;
  };
  const Case cases[] = {
      {"say first\nsay second\r\nsay   \nexit 1\n", "private messages stopped (exit status: 1): second"},
      {"exit 1\n", "private messages stopped (exit status: 1)"},
      {"say dying\nsignal 9\n", "private messages stopped (signal: 9 (SIGKILL)): dying"},
      {"exit 0\n", "private messages stopped (exit status: 0)"},
  };
  install_fake(folder, "1.0.0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    script(folder, c.steps);
    enable();  // also clears the error and the attempts
    tick_until_stopped();
    EXPECT_EQ(error(), c.error);
    {
      EXPECT_EQ(core->attempts.count(), 1u);
    }
    // The restart that tick made must not run into the next case.
    ASSERT_TRUE(simplex_apply_enabled(core, false, std::nullopt));
  }
}

TEST_F(SimplexSupervision, LibraryPathOnlyWithALibFolder) {
  install_fake(folder, "1.0.0");
  ::setenv("LD_LIBRARY_PATH", "/inherited", 1);
  enable();
  ASSERT_EQ(calls(folder, 1).size(), 1u);
  simplex_stop(*core);
  fs::create_directories(folder / "lib");
  simplex_tick(*core);
  const auto started = calls(folder, 2);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0]["env"]["LD_LIBRARY_PATH"], "/inherited");
  EXPECT_EQ(started[1]["env"]["LD_LIBRARY_PATH"], (folder / "lib").string());
  // Only what the command line table names is passed.
  EXPECT_EQ(started[1]["args"][5], "smp://" + std::string(fingerprint) + "@" + std::string(relay_host));
}

TEST_F(SimplexSupervision, StartFailuresAreCountedAndShown) {
  install_fake(folder, "1.0.0");
  fs::permissions(folder / "simplex-chat-1.0.0", fs::perms(0644));
  enable();
  EXPECT_TRUE(error().starts_with("private messages wouldn't start: ")) << error();
  EXPECT_EQ(status_of(*core)["phase"], "starting") << "attempts remain";
  {
    EXPECT_EQ(core->attempts.count(), 1u);
  }
  EXPECT_FALSE(fs::exists(folder / "core.pid"));
}

TEST_F(SimplexSupervision, PhaseWithoutAProgram) {
  write_text(folder / "settings.json", R"({"enabled":true,"name":null})");
  simplex_tick(*core);
  EXPECT_EQ(status_of(*core)["phase"], "starting");
  {
    std::lock_guard lock(core->status_lock);
    core->status.error = "couldn't reach the host";
  }
  simplex_tick(*core);
  EXPECT_EQ(status_of(*core)["phase"], "error");
  // A download under way with a failure standing reads as one or the other,
  // never both: the failure, as when the download recorded it just now.
  core->fetching.set(true);
  simplex_tick(*core);
  EXPECT_EQ(status_of(*core)["phase"], "error");
  core->set_error(std::nullopt);
  simplex_tick(*core);
  EXPECT_EQ(status_of(*core)["phase"], "fetching");
}

// Replaces the fake's steps for the next start only: the running fake keeps
// the file it opened.
void script_next(const fs::path& folder, std::string_view steps) {
  write_text(folder / "fake-script.next", steps);
  fs::rename(folder / "fake-script.next", folder / "fake-script");
}

TEST_F(SimplexSupervision, AProgramThatKeepsDyingSoonAfterItsPortOpensIsGivenUp) {
  install_fake(folder, "1.0.0");
  script(folder, "deaf\nsleep 200\nsay cannot open database\nexit 1\n");
  enable();
  std::set<std::string> phases_after_a_second_stop;
  ASSERT_TRUE(eventually([&] {
    simplex_tick(*core);
    const auto status = status_of(*core);
    if (core->attempts.count() >= 2) phases_after_a_second_stop.insert(status["phase"].get<std::string>());
    return status["phase"] == "error";
  }, 30s));
  // Each one came up (its port answered) and still counted.
  EXPECT_EQ(calls(folder).size(), 5u);
  EXPECT_EQ(error(), "private messages stopped (exit status: 1): cannot open database");
  // Once it had stopped again, it read as starting until it gave up, never as ready.
  EXPECT_EQ(phases_after_a_second_stop, (std::set<std::string>{"starting", "error"}));
  for (int i = 0; i < 5; ++i) simplex_tick(*core);
  EXPECT_EQ(calls(folder).size(), 5u);

  // "Try again": five more starts.
  script_next(folder, "deaf\n");
  enable();
  EXPECT_EQ(calls(folder, 6).size(), 6u);
  EXPECT_EQ(status_of(*core)["error"], nullptr);
}

TEST_F(SimplexSupervision, FailuresAreForgottenOnceTheProgramStaysUp) {
  SimplexTiming timing = quick_timing();
  timing.healthy_after = 500ms;
  make_core(offline_edition(), timing);
  install_fake(folder, "1.0.0");
  fs::permissions(folder / "simplex-chat-1.0.0", fs::perms(0644));
  enable();
  simplex_tick(*core);
  ASSERT_EQ(core->attempts.count(), 2u) << "two failed starts: held until it stays up";
  fs::permissions(folder / "simplex-chat-1.0.0", fs::perms(0755));
  script(folder, "deaf\n");
  ASSERT_TRUE(eventually([&] {
    simplex_tick(*core);
    return status_of(*core)["phase"] == "ready";
  }));
  EXPECT_EQ(calls(folder).size(), 1u);
  // Held as starting, with the stop shown, until it had stayed up.
  EXPECT_EQ(core->attempts.count(), 0u);
  EXPECT_EQ(status_of(*core)["error"], nullptr);
  {
    std::lock_guard lock(core->run_lock);
    ASSERT_TRUE(core->run && core->run->up_since);
    EXPECT_GE(std::chrono::steady_clock::now() - *core->run->up_since, timing.healthy_after);
  }
}

TEST_F(SimplexSupervision, APortThatNeverOpensEndsInAFailureAtTheLimit) {
  SimplexTiming timing = quick_timing();
  timing.port_wait = 400ms;
  make_core(offline_edition(), timing);
  install_fake(folder, "1.0.0");
  script(folder, "");  // runs, never listens
  enable();
  EXPECT_EQ(status_of(*core)["phase"], "starting");
  const pid_t pid = calls(folder, 1)[0]["pid"].get<pid_t>();
  ASSERT_TRUE(eventually([&] {
    simplex_tick(*core);
    return status_of(*core)["phase"] == "error";
  }));
  EXPECT_EQ(error(), simplex_port_never_opened_text);
  EXPECT_FALSE(core->running());
  EXPECT_FALSE(alive(pid)) << "stopped and reaped";
  for (int i = 0; i < 3; ++i) simplex_tick(*core);
  EXPECT_EQ(calls(folder).size(), 1u) << "not started again until the member says so";

  script_next(folder, "deaf\n");
  enable();
  ASSERT_TRUE(eventually([&] {
    simplex_tick(*core);
    return status_of(*core)["phase"] == "ready";
  }));
  EXPECT_EQ(calls(folder).size(), 2u);
}

// Ticks from the supervisor and from a command can overlap: one program only.
TEST_F(SimplexSupervision, OverlappingTicksStartOneProgram) {
  install_fake(folder, "1.0.0");
  script(folder, "sleep 300\nlisten\n");
  write_text(folder / "settings.json", R"({"enabled":true,"name":null})");
  // Each start leaves its pid file; a later start would first stop the
  // program named there, so counting programs alone can miss one.
  test_support::FilesPutInPlace written(folder);
  std::vector<std::thread> ticks;
  for (int i = 0; i < 8; ++i) ticks.emplace_back([&] { simplex_tick(*core); });
  for (auto& tick : ticks) tick.join();
  // Every start there was has happened by now, recorded by the fake or not.
  EXPECT_EQ(written.count("core.pid"), 1);
  EXPECT_EQ(test_support::children_started_from(folder / "simplex-chat-1.0.0").size(), 1u);
  EXPECT_EQ(calls(folder, 1).size(), 1u);
}

TEST_F(SimplexSupervision, ChangedOrRemovedProgramIsStopped) {
  install_fake(folder, "1.0.0");
  script(folder, "listen\n");
  enable();
  const pid_t first = calls(folder, 1).at(0)["pid"];

  // A newer file: the old program makes way for it.
  install_fake(folder, "1.1.0");
  fs::last_write_time(folder / "simplex-chat-1.1.0", fs::last_write_time(folder / "simplex-chat-1.0.0") + 1s);
  simplex_tick(*core);
  EXPECT_FALSE(alive(first));
  ASSERT_EQ(calls(folder, 2).size(), 2u);
  EXPECT_EQ(status_of(*core)["version"], "1.1.0");

  // No file at all: stopped and not started again.
  fs::remove(folder / "simplex-chat-1.0.0");
  fs::remove(folder / "simplex-chat-1.1.0");
  simplex_tick(*core);
  simplex_tick(*core);
  EXPECT_EQ(calls(folder).size(), 2u);
  EXPECT_FALSE(alive(calls(folder).at(1)["pid"]));
  EXPECT_EQ(error(), "") << "a stop is not a failure";
}

TEST_F(SimplexSupervision, UnreadableSettingsCountAsOff) {
  install_fake(folder, "1.0.0");
  script(folder, "listen\n");
  enable();
  const pid_t pid = calls(folder, 1).at(0)["pid"];
  write_text(folder / "settings.json", "{\"enabled\":tru");
  simplex_tick(*core);
  EXPECT_FALSE(alive(pid));
  EXPECT_EQ(status_of(*core)["enabled"], false);
  EXPECT_EQ(status_of(*core)["phase"], "off");
}

// A program that ignores the termination signal takes the whole grace to
// stop: meanwhile no lock is held (a command or the window never waits on
// one), and no tick starts a second program on the same database.
TEST_F(SimplexSupervision, StoppingHoldsNoLockAndStartsNothingUntilTheProgramIsGone) {
  core->timing.stop_grace = 5s;
  install_fake(folder, "1.0.0");
  script(folder, "ignore-term\n");
  enable();
  const auto started = calls(folder, 1);
  ASSERT_EQ(started.size(), 1u);
  const pid_t first = started[0]["pid"];
  ASSERT_TRUE(eventually([&] { return std::ifstream("/proc/" + std::to_string(first) + "/status").good(); }));

  auto stopping = std::async(std::launch::async, [&] { simplex_stop(*core); });
  ASSERT_TRUE(eventually([&] { return core->stops_under_way.load() == 1; }));
  EXPECT_TRUE(alive(first));
  for (auto* lock : {&core->start_lock, &core->run_lock, &core->status_lock})
    EXPECT_FALSE(test_support::held_elsewhere(*lock));
  // Still switched on, so a tick would start one at once if it might.
  simplex_tick(*core);
  EXPECT_EQ(calls(folder).size(), 1u);
  EXPECT_EQ(stopping.wait_for(0s), std::future_status::timeout) << "the checks above ran after the stop";

  stopping.get();
  EXPECT_FALSE(alive(first));
  simplex_tick(*core);
  EXPECT_EQ(calls(folder, 2).size(), 2u) << "once the old program is gone the next tick starts one";
  simplex_stop(*core);
}

// A copy left running by an earlier run is cleared through core.pid; anything
// else the file names is left alone.
TEST_F(SimplexSupervision, ProgramLeftByAnEarlierRun) {
  const auto elsewhere = fake_http::temp_dir("stale");
  fs::copy_file(FAKE_SIMPLEX_CHAT, elsewhere / "simplex-left");
  fs::permissions(elsewhere / "simplex-left", fs::perms(0755));
  // It says so once it ignores the termination signal.
  write_text(elsewhere / "fake-script", "ignore-term\nsay ignoring\n");
  auto log = platform::open_log(elsewhere / "left.log");
  ASSERT_TRUE(log) << log.error();
  platform::Command command;
  command.program = elsewhere / "simplex-left";
  command.err = platform::Stdio::to(log->get());
  auto left = platform::spawn(command);
  ASSERT_TRUE(left) << left.error();
  ASSERT_TRUE(eventually([&] { return read_text(elsewhere / "left.log").find("ignoring") != std::string::npos; }));
  auto unrelated = platform::spawn({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(unrelated) << unrelated.error();
  ASSERT_TRUE(eventually([&] { return simplex_pid_is_ours(left->pid()); }));
  EXPECT_FALSE(simplex_pid_is_ours(unrelated->pid()));

  install_fake(folder, "1.0.0");
  write_text(folder / "core.pid", "+" + std::to_string(left->pid()) + "\n");
  enable();
  // The kill was sent before the new start; the kernel ends the copy a moment later.
  std::optional<platform::ExitStatus> ended;
  ASSERT_TRUE(eventually([&] { return (ended = left->try_wait()).has_value(); }))
      << "the stale copy must be ended";
  EXPECT_EQ(ended->signal(), SIGKILL) << "it ignored the termination signal";
  const auto started = calls(folder, 1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(read_text(folder / "core.pid"), std::to_string(started[0]["pid"].get<pid_t>()));

  simplex_stop(*core);
  write_text(folder / "core.pid", std::to_string(unrelated->pid()));
  simplex_tick(*core);
  EXPECT_FALSE(unrelated->try_wait()) << "not ours: left running";
  unrelated->kill();
}

}  // namespace
}  // namespace simplex_test
