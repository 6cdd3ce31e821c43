// Supervision, password and login against the fake engine, through the
// commands and the supervision step.
#include "exchange_fixture.hpp"
#include "support/locks.hpp"

#include "platform/files.hpp"

#include <sys/stat.h>

#include <future>

namespace exchange_test {
namespace {

using SuperviseTest = EngineTest;

// Signal 0 delivers nothing: kill only reports whether the process exists and may be signalled, so
// a child that has exited but is not yet reaped still reads as alive.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Reads under run_lock, as the supervisor does. "(none)" marks a missing run or a missing cookie,
// which keeps that case apart from an empty cookie string: that test expects "" after a login that
// sets no cookie.
std::string cookie_of(ExchangeEngine& engine) {
  std::lock_guard lock(engine.run_lock);
  return engine.run && engine.run->cookie ? *engine.run->cookie : "(none)";
}

// The shape a made password must have: exactly 64 characters, all lowercase hexadecimal digits.
// Uppercase letters or any other length fail.
bool is_password(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Without a set-up engine, status reports "off" with null fields, and every command refuses with
// the same text. exchange_api and exchange_book report through their callback instead of a return
// value.
TEST(ExchangeCommands, NotReadyBeforeSetUp) {
  auto app = test_app("test.vantle.exchange");
  EXPECT_EQ(exchange_status(app).dump(),
            R"({"enabled":false,"phase":"off","version":null,"network":"testnet","fetchedBytes":null,)"
            R"("fetchTotal":null,"error":null})");
  EXPECT_EQ(exchange_set_enabled(app, true).error(), "the exchange isn't ready yet");
  std::vector<std::string> refusals;
  auto collect = [&](std::expected<json, std::string> outcome) { refusals.push_back(outcome.error()); };
  exchange_api(app, "GET", "/user", std::nullopt, collect);
  exchange_book(app, "h", 1, 2, collect);
  // Two entries means both callbacks ran before their commands returned, since nothing waits
  // between the calls and this check.
  EXPECT_EQ(refusals, std::vector<std::string>(2, "the exchange isn't ready yet"));
}

// The fake is scripted to answer a good login with two Set-Cookie values, one of them carrying
// attributes.
TEST_F(SuperviseTest, FirstStartMakesAPasswordSetsUpTheEngineAndLogsIn) {
  script({{"cookies", {"a=1; Path=/; HttpOnly", "b=2"}}});
  start_ready();

  // A fresh engine reports uninitialized, so the supervisor posts /init with a new password and
  // then logs in with it, in exactly this order.
  EXPECT_EQ(request_paths(), (std::vector<std::string>{"GET /isinitialized", "POST /init", "POST /login"}));
  auto seen = requests();
  EXPECT_TRUE(seen[0]["cookie"].is_null());
  EXPECT_TRUE(seen[0]["body"].is_null());
  // The password is the "pass" field of the JSON body posted to /init. The login below must send a
  // byte-identical body.
  auto password = json::parse(seen[1]["body"].get<std::string>())["pass"].get<std::string>();
  EXPECT_TRUE(is_password(password)) << password;
  EXPECT_EQ(seen[2]["body"], seen[1]["body"]);
  // No cookie exists before the login, so neither the set-up call nor the login call carries one.
  EXPECT_TRUE(seen[1]["cookie"].is_null());
  EXPECT_TRUE(seen[2]["cookie"].is_null());

  // The password is kept in the secret store, not in a file.
  EXPECT_EQ(secret_store::get_password(password_entry()).value_or(""), password);
  EXPECT_FALSE(fs::exists(folder / "app-password"));

  // Each cookie keeps only its name=value part and the parts are joined with "; ". So "a=1;
  // Path=/; HttpOnly" and "b=2" become "a=1; b=2".
  EXPECT_EQ(cookie_of(*engine), "a=1; b=2");
  ASSERT_TRUE(exchange_api_call(*engine, "GET", "/user", std::nullopt).has_value());
  EXPECT_EQ(requests().back()["cookie"], "a=1; b=2");
  // The pid file holds the child's pid as bare decimal text, with no newline, because the
  // comparison is exact.
  EXPECT_EQ(read_text(folder / "engine.pid"), std::to_string(engine_pid().value()));
  EXPECT_EQ(status().version, "1.0");
  EXPECT_FALSE(status().error);
}

// Both cases find an engine that is already set up, so neither may post /init; only the place the
// password is read from differs.
TEST_F(SuperviseTest, PasswordSources) {
  const std::string kept(64, 'a');
  struct Case {
    const char* name;
    bool in_store;
    std::optional<std::string> file;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"from the store", true, std::nullopt, {"GET /isinitialized", "POST /login"}},
      // A file left from where the store was out of reach moves into it.
      {"from an older file", false, kept + "\n", {"GET /isinitialized", "POST /login"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's TearDown runs by hand before the folder is wiped, so each case begins from an
    // empty folder.
    TearDown();
    fs::remove_all(folder);
    fs::create_directories(folder);
    // With data/pass present, the fake reports itself initialized, and its login accepts only this
    // exact text.
    write_text(folder / "data" / "pass", kept);
    if (c.in_store) {
      auto stored = secret_store::set_password(password_entry(), kept);
      ASSERT_TRUE(stored.has_value()) << stored.error().text;
    }
    // The older file carries a trailing newline. The login still matches, so the file's text is
    // trimmed before use; afterwards it lives in the store and the file is gone.
    if (c.file) write_text(folder / "app-password", *c.file);
    start_ready();
    EXPECT_EQ(request_paths(), c.calls);
    EXPECT_EQ(secret_store::get_password(password_entry()).value_or(""), kept);
    EXPECT_FALSE(fs::exists(folder / "app-password"));
  }
}

// The engine is initialized but the application holds no password. Making a new one would lock the
// engine's data away, so the supervisor must stop with an error instead.
TEST_F(SuperviseTest, SetUpEngineWithoutItsPasswordIsNeverGivenANewOne) {
  // With no login grace, the error shows on the tick that finds it instead of after a quiet spell.
  engine->timings.login_grace = 0ms;
  write_text(folder / "data" / "pass", std::string(64, 'b'));
  write_text(folder / "app-password", "  \n");  // white space only counts as missing
  install_fake(folder, "1.0");
  ASSERT_TRUE(exchange_set_enabled_on(engine, true).has_value());
  const std::string locked_out = "the exchange engine was set up with a password this computer no longer has";
  ASSERT_TRUE(eventually([&] {
    exchange_tick(*engine);
    return status().error == locked_out;
  })) << status().error.value_or("no error");
  EXPECT_EQ(phase(), "error");
  // Only set-up queries were made: no /init and no /login. The data/pass check below confirms the
  // engine's own password was left untouched.
  for (const auto& call : request_paths()) EXPECT_EQ(call, "GET /isinitialized");
  EXPECT_EQ(secret_store::get_password(password_entry()).error().kind, secret_store::ErrorKind::NoEntry);
  EXPECT_EQ(read_text(folder / "data" / "pass"), std::string(64, 'b'));
}

// An answer about the set-up that can't be read is a failure, never a "no":
// no password is made and nothing is posted to /init.
TEST_F(SuperviseTest, UnreadableSetUpAnswerIsAFailureNeverANo) {
  struct Case {
    int status;
    std::string body;
  };
  const Case cases[] = {
      {200, "<html>503 Service Unavailable</html>"},
      {200, R"({"ok":true})"},
      {200, R"({"ok":true,"initialized":"false"})"},
      {200, "[]"},
      {500, R"({"ok":false,"msg":"internal"})"},
      {200, R"({"ok":true,"initialized":fal)"},
  };
  engine->timings.login_grace = 0ms;
  install_fake(folder, "1.0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The scripted answer replaces the fake's usual /isinitialized reply.
    script({{"answers", {{"/isinitialized", {{"status", c.status}, {"body", c.body}}}}}});
    // Enabling again clears the previous case's error, so the wait below sees this case's error
    // and not the last one's.
    ASSERT_TRUE(exchange_set_enabled_on(engine, true).has_value());
    ASSERT_TRUE(eventually([&] {
      exchange_tick(*engine);
      return status().error.has_value();
    }));
    EXPECT_TRUE(status().error->starts_with("the exchange engine's answer about its set-up couldn't be read: "))
        << *status().error;
    EXPECT_EQ(phase(), "error");
    for (const auto& call : request_paths()) EXPECT_EQ(call, "GET /isinitialized");
    EXPECT_EQ(secret_store::get_password(password_entry()).error().kind, secret_store::ErrorKind::NoEntry);
    // Nothing is written anywhere: no store entry, no fallback file and no engine password.
    EXPECT_FALSE(fs::exists(folder / "app-password"));
    EXPECT_FALSE(fs::exists(folder / "data" / "pass"));
  }
  // Once it answers plainly, the set-up goes ahead.
  script(json::object());
  ASSERT_TRUE(eventually([&] {
    exchange_tick(*engine);
    return phase() == "ready";
  }));
  EXPECT_TRUE(fs::exists(folder / "data" / "pass"));
}

// An engine that logs in and dies soon after still counts: it is given up.
TEST_F(SuperviseTest, AnEngineThatDiesSoonAfterItsLoginIsGivenUp) {
  install_fake(folder, "1.0");
  ASSERT_TRUE(exchange_set_enabled_on(engine, true).has_value());
  int logins = 0;
  // Each tick that finds a logged-in run kills the engine. The supervisor keeps restarting it
  // until it gives up, which can take several starts and hence the longer 30s limit.
  ASSERT_TRUE(eventually([&] {
    exchange_tick(*engine);
    if (cookie_of(*engine) != "(none)") {
      ++logins;
      // Killed from outside right after it came up.
      if (auto pid = engine_pid()) ::kill(*pid, SIGKILL);
    }
    return phase() == "error";
  }, 30s));
  EXPECT_GE(logins, 1);
  EXPECT_TRUE(status().error->starts_with("the exchange engine stopped (signal: 9 (SIGKILL))")) << *status().error;
  EXPECT_FALSE(engine->running());
}

TEST_F(SuperviseTest, RefusedLoginIsQuietAtFirstThenShown) {
  script({{"refuse_login", true}});
  install_fake(folder, "1.0");
  ASSERT_TRUE(exchange_set_enabled_on(engine, true).has_value());
  // Enabling only starts the process; every HTTP call, the login included, comes from ticks.
  EXPECT_EQ(request_paths(), std::vector<std::string>{}) << "the command left the login to the supervisor";
  ASSERT_TRUE(eventually([&] {
    exchange_tick(*engine);
    auto calls = request_paths();
    // Two refused logins show the supervisor retried, while the error stayed hidden within the
    // grace period.
    return std::count(calls.begin(), calls.end(), "POST /login") >= 2;
  }));
  EXPECT_EQ(phase(), "starting");
  EXPECT_FALSE(status().error);

  // Once the grace is gone, the next refusal is shown, with the engine's own message quoted.
  engine->timings.login_grace = 0ms;
  exchange_tick(*engine);
  EXPECT_EQ(phase(), "error");
  EXPECT_EQ(status().error, R"(couldn't open the exchange engine: "wrong password")");

  // An empty cookie list still makes the login succeed. The run's cookie becomes "" rather than
  // "(none)", and API calls send that empty header.
  script({{"cookies", json::array()}});  // the login works now, and sets no cookie
  exchange_tick(*engine);
  EXPECT_EQ(phase(), "ready");
  EXPECT_EQ(cookie_of(*engine), "");
  EXPECT_FALSE(status().error);
  ASSERT_TRUE(exchange_api_call(*engine, "GET", "/user", std::nullopt).has_value());
  EXPECT_EQ(requests().back()["cookie"], "") << "an empty cookie is still sent";
}

TEST_F(SuperviseTest, SupervisorLogsInAsSoonAsACommandWakesIt) {
  // With an hour between ticks, only wake-ups can drive the supervisor once its first tick has
  // run.
  engine->timings.tick_interval = std::chrono::hours(1);
  std::thread(exchange_supervisor, engine).detach();
  ASSERT_TRUE(eventually([&] { return phase() == "off"; }));  // its first tick ran
  install_fake(folder, "1.0");
  auto answer = exchange_set_enabled_on(engine, true);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["phase"], "starting");
  // The engine may need a moment to listen: every command wakes the supervisor.
  EXPECT_TRUE(eventually([&] {
    // A single wake may come before the engine listens, so the loop wakes it again on every poll.
    exchange_wake_supervisor(*engine);
    return phase() == "ready";
  })) << status().error.value_or("no error");
}

TEST_F(SuperviseTest, FiveFailedStartsGiveErrorUntilEnabledAgain) {
  // Every start writes these four stderr lines and exits with status 3, so each attempt fails.
  script({{"err_lines", {"[INF] starting", "[ERR] wallet db locked", "[INF] bye", "  "}}, {"exit_code", 3}});
  install_fake(folder, "1.0");
  ASSERT_TRUE(exchange_set_enabled_on(engine, true).has_value());
  ASSERT_TRUE(eventually([&] {
    exchange_tick(*engine);
    return phase() == "error";
  }));
  // Of the four lines, only the "[ERR]" one is quoted after the exit status.
  EXPECT_EQ(status().error, "the exchange engine stopped (exit status: 3): [ERR] wallet db locked");
  EXPECT_EQ(engine->attempts.count(), 5u);
  EXPECT_FALSE(engine_pid());
  exchange_tick(*engine);
  EXPECT_FALSE(engine_pid()) << "no sixth start";

  // Enabling again resets the attempt count and the error, and starts the process before
  // answering; engine_pid is set right away.
  script(json::object());
  auto answer = exchange_set_enabled_on(engine, true);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["phase"], "starting");
  EXPECT_TRUE((*answer)["error"].is_null());
  EXPECT_TRUE(engine_pid());
}

TEST_F(SuperviseTest, EngineKilledFromOutsideIsRestartedInTheSameTick) {
  start_ready();
  auto first = engine_pid().value();
  ::kill(first, SIGKILL);
  ASSERT_TRUE(eventually([&] {
    // The death and the restart happen within one tick. The error keeps the last stderr line the
    // fake wrote before it was killed, and phase returns to "starting" because the new engine has
    // not logged in.
    exchange_tick(*engine, false);
    return engine_pid() != first;
  }));
  EXPECT_TRUE(status().error->starts_with("the exchange engine stopped (signal: 9 (SIGKILL)): [INF] web server"))
      << *status().error;
  EXPECT_TRUE(engine_pid());
  EXPECT_EQ(phase(), "starting");
}

TEST_F(SuperviseTest, DisablingStopsTheEngineBeforeAnswering) {
  start_ready();
  auto pid = engine_pid().value();
  auto answer = exchange_set_enabled_on(engine, false);
  ASSERT_TRUE(answer.has_value());
  // The command stops the engine before it answers. The pid is dead, the pid file is removed and
  // settings.json holds exactly {"enabled":false}.
  EXPECT_EQ((*answer)["phase"], "off");
  EXPECT_EQ((*answer)["enabled"], false);
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(fs::exists(folder / "engine.pid"));
  EXPECT_EQ(read_text(folder / "settings.json"), R"({"enabled":false})");
}

// An engine that ignores the termination signal takes the whole wait to
// stop: meanwhile no lock is held and no tick starts a second engine.
TEST_F(SuperviseTest, StoppingHoldsNoLockAndStartsNothingUntilTheEngineIsGone) {
  // The fake ignores SIGTERM, so exchange_stop sits out the whole 5s wait before the engine goes.
  engine->timings.stop_wait = 5s;
  script({{"ignore_term", true}});
  start_ready();
  const pid_t first = engine_pid().value();

  auto stopping = std::async(std::launch::async, [&] { exchange_stop(*engine); });
  // stops_under_way reaching 1 shows the stop is inside its wait. The checks that follow run
  // during that window.
  ASSERT_TRUE(eventually([&] { return engine->stops_under_way.load() == 1; }));
  EXPECT_TRUE(alive(first));
  for (auto* lock : {&engine->start_lock, &engine->run_lock, &engine->status_lock})
    EXPECT_FALSE(test_support::held_elsewhere(*lock));
  // Still switched on, so a tick would start one at once if it might.
  exchange_tick(*engine, false);
  EXPECT_FALSE(engine_pid());
  EXPECT_EQ(stopping.wait_for(0s), std::future_status::timeout) << "the checks above ran after the stop";

  stopping.get();
  EXPECT_FALSE(alive(first));
  // An empty script makes the next engine honour SIGTERM again, so the final exchange_stop returns
  // quickly.
  script(json::object());
  exchange_tick(*engine, false);
  EXPECT_TRUE(engine_pid()) << "once the old engine is gone the next tick starts one";
  exchange_stop(*engine);
}

TEST_F(SuperviseTest, NothingStartsOnceTheApplicationExits) {
  start_ready();
  auto pid = engine_pid().value();
  platform::set_exiting();
  // The destructor puts the exiting flag back at scope end, so later tests are not affected.
  struct Reset {
    ~Reset() { platform::set_exiting(false); }
  } reset;
  exchange_stop(*engine);
  // After the exit flag is set, a tick must not start the engine again even though it is still
  // enabled.
  exchange_tick(*engine, false);
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(engine_pid());
}

TEST_F(SuperviseTest, NewerProgramReplacesTheRunningOne) {
  start_ready();
  auto first = engine_pid().value();
  install_fake(folder, "2.0");
  // 2.0 is given a later write time than 1.0, so it counts as the newer program and the tick
  // replaces the running one.
  fs::last_write_time(folder / "bisonw-2.0", fs::last_write_time(folder / "bisonw-1.0") + 1s);
  exchange_tick(*engine, false);
  EXPECT_FALSE(alive(first));
  EXPECT_TRUE(engine_pid());
  EXPECT_EQ(status().version, "2.0");
}

TEST_F(SuperviseTest, StaleEnginePidFile) {
  install_fake(folder, "0.9");
  // Starts either an unrelated sleep, or an engine program with its own data folder and a free
  // port, so it cannot clash with the engine under test.
  auto start = [&](const std::string& program) {
    platform::Command command;
    command.program = program;
    command.args = program == "sleep" ? std::vector<std::string>{"60"}
                                      : std::vector<std::string>{"--appdata", (folder / "old").string(), "--webaddr",
                                                                 "127.0.0.1:" + std::to_string(platform::free_port().value())};
    return platform::spawn(command).value();
  };
  auto other = start("sleep");
  auto left_over = start((folder / "bisonw-0.9").string());
  // The left-over engine keeps running after its program file is deleted; it must still be
  // recognised and stopped.
  fs::remove(folder / "bisonw-0.9");

  struct Case {
    const char* name;
    std::string pid_text;
    pid_t pid;
    bool killed;
  };
  const Case cases[] = {
      {"another program keeps running", std::to_string(other.pid()), other.pid(), false},
      {"an engine left running is stopped", "+" + std::to_string(left_over.pid()) + "\n", left_over.pid(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(folder / "engine.pid", c.pid_text);
    start_ready();
    EXPECT_EQ(read_text(folder / "engine.pid"), std::to_string(engine_pid().value()));
    if (c.killed) {
      // try_wait reaps the killed child, which a bare alive() check would miss.
      EXPECT_TRUE(eventually([&] { return left_over.try_wait().has_value(); })) << "ended a moment after the kill";
    } else {
      EXPECT_TRUE(alive(c.pid));
    }
    exchange_stop(*engine);
  }
  platform::stop_child(other, 1s);

  // Text that is no number is left alone until the start writes over it.
  write_text(folder / "engine.pid", "bisonw");
  start_ready();
  EXPECT_EQ(read_text(folder / "engine.pid"), std::to_string(engine_pid().value()));
}

TEST_F(SuperviseTest, PasswordFileWhereTheStoreCannotBeReached) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantle-test-bus", 1);
  auto probe = secret_store::get_password(password_entry());
  if (probe || probe.error().kind == secret_store::ErrorKind::NoEntry)
    GTEST_SKIP() << "the secret store was reached before this test took the bus away";
  // A left-over temporary file with wide permissions must be replaced. The password file ends up
  // at mode 0600 and the temporary file is gone.
  write_text(folder / "app-password.tmp", "left over");
  fs::permissions(folder / "app-password.tmp", fs::perms(0644));
  start_ready();
  auto password = exchange_trimmed(read_text(folder / "app-password"));
  EXPECT_TRUE(is_password(password));
  EXPECT_EQ(read_text(folder / "data" / "pass"), password);
  struct stat info{};
  ASSERT_EQ(::stat((folder / "app-password").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(folder / "app-password.tmp"));

  // The store's failure is kept, so no tick asks it again (with its unlock
  // prompt), until the member switches the exchange on again.
  auto failure = [&] {
    std::lock_guard lock(engine->password_lock);
    return engine->store_failure;
  };
  EXPECT_TRUE(failure());
  exchange_tick(*engine);
  EXPECT_TRUE(failure());
  ASSERT_TRUE(exchange_set_enabled_on(engine, true));
  EXPECT_FALSE(failure());
}

}  // namespace
}  // namespace exchange_test
