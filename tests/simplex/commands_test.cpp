/*
 * Drives the private-messages commands as the application calls them: each command takes the Host,
 * reads the SimplexState kept there and acts on the core stored in it under the state's lock, so
 * every test first puts a core in place. An unknown identifier gets no edition, and every command
 * refuses. The other tests run enabling through a signed download, the program's start, readiness
 * and stop, then the limit on failed starts, shutdown, naming, removal, a failed settings write
 * and invite posting. calls(folder) returns one record per start of the fake program, with its
 * arguments, environment and pid.
 */
#include "simplex_fixture.hpp"

#include "platform/companion/settings.hpp"
#include "support/children.hpp"
#include "support/threads.hpp"

#include <algorithm>
#include <future>

namespace simplex_test {
namespace {

// Turns the callback form into a blocking call: the result comes from the promise the callback
// fills, so the callback must run exactly once (a second set_value throws) and get() waits until
// it has.
std::expected<platform::json, std::string> post_invite(const platform::Host& app, const std::string& base,
                                                     platform::json body) {
  std::promise<std::expected<platform::json, std::string>> answered;
  auto future = answered.get_future();
  simplex_invite_post(app, base, std::move(body),
                      [&answered](std::expected<platform::json, std::string> outcome) { answered.set_value(outcome); });
  return future.get();
}

TEST(SimplexCommands, NoEditionMeansNeverReady) {
  // With no edition, starting gives no core and creates no folder; each command fails with the
  // same message, while ws succeeds with no address.
  const auto app = test_app("app.example.other");
  EXPECT_FALSE(simplex_edition_known(app.identifier));
  const auto folder = fake_http::temp_dir("no-edition") / "simplex";
  EXPECT_EQ(simplex_start_section(app, folder), nullptr);
  EXPECT_FALSE(fs::exists(folder));

  EXPECT_EQ(simplex_status(app), simplex_status_json(SimplexStatus{}));
  EXPECT_EQ(simplex_set_enabled(app, true, "x").error(), "private messages aren't ready yet");
  EXPECT_EQ(simplex_remove(app).error(), "private messages aren't ready yet");
  EXPECT_EQ(simplex_ws(app).value(), std::nullopt);
  EXPECT_EQ(post_invite(app, "https://127.0.0.1:9", {}).error(), "private messages aren't ready yet");
}

TEST(SimplexCommands, StartSectionOfTheDefaultEdition) {
  const auto app = test_app("app.ostravine.vantle");
  const auto folder = fake_http::temp_dir("start") / "simplex";
  fs::create_directories(folder);
  const auto edition = *simplex_edition_for("app.ostravine.vantle");
  // No setting on this computer: the build's default relay address lets the
  // default edition connect out of the box.
  ::unsetenv(std::string(simplex_relay_env).c_str());
  const std::string password = simplex_default_relay_setting().substr(6 + edition.relay_fingerprint.size() + 1, 28);

  auto core = simplex_start_section(app, folder);
  ASSERT_TRUE(core);
  // Starting the section creates the database folder but leaves the module disabled.
  EXPECT_TRUE(fs::is_directory(folder / "db"));
  const auto status = status_of(*core);
  EXPECT_EQ(status["canConnect"], true);
  EXPECT_EQ(status["relayHost"], edition.relay_host);
  EXPECT_EQ(status["enabled"], false);
  EXPECT_EQ(status.dump().find(password), std::string::npos);
  EXPECT_TRUE(eventually([&] {
    // The supervisor thread runs under its own name.
    const auto threads = test_support::threads();
    return std::ranges::any_of(threads, [](const auto& t) { return t.name == "simplex"; });
  }));
}

// The whole way through the commands: a signed download from the edition's
// host, then the program started as a local bot until it answers.
TEST(SimplexCommands, EnableFetchesStartsAndAnswersTheWebsocket) {
  fake_http::trust_test_tls();
  fake_http::Server server(fake_http::Server::Tls::On);
  const auto signer = fake_http::Signer::test_key();
  const std::string program = fake_http::gzip(fake_program_bytes());
  const std::string library = fake_http::gzip("not really a library");
  // One platform entry holding the program and a shared library, each gzipped and signed by the
  // test key under its file name, both fetched from the fake HTTPS host.
  const platform::json manifest = {
      {"platforms",
       {{"linux-x86_64",
         {{"version", "1.0.0"},
          {"url", server.base_url() + "/app/simplex/simplex-chat-1.0.0.gz"},
          {"signature", signer.sign_release(program, "simplex-chat-1.0.0.gz")},
          {"libs",
           {{{"name", "libfake.so.1"},
             {"url", server.base_url() + "/app/simplex/libfake.so.1.gz"},
             {"signature", signer.sign_release(library, "libfake.so.1.gz")}}}}}}}}};
  // The manifest is held back a little so the answer to the enabling shows the download.
  server.serve("/app/simplex/latest.json", {.body = manifest.dump(), .hold = 300ms});
  server.serve("/app/simplex/simplex-chat-1.0.0.gz", {.body = program});
  server.serve("/app/simplex/libfake.so.1.gz", {.body = library});

  const auto app = test_app("app.ostravine.vantle");
  const auto folder = fake_http::temp_dir("flow") / "simplex";
  // Slow to open its port, so "starting" can be seen before "ready".
  fs::create_directories(folder);
  script(folder, "sleep 3000\nlisten\n");
  // The core gets an edition pointing at this service and key, and shortened timings; the commands
  // see it only once it is stored in the app's state under the lock.
  auto core = simplex_make_core(folder, edition_for(server.base_url(), server.host_port(), signer.public_key_base64()),
                                quick_timing());
  simplex_begin(core);
  {
    auto& state = app.state<SimplexState>();
    std::lock_guard lock(state.lock);
    state.core = core;
  }
  EXPECT_EQ(simplex_status(app)["phase"], "off");

  // Enabling answers at once, in the fetching phase because the manifest is held back, and the
  // name is stored in sanitised form.
  const auto enabled = simplex_set_enabled(app, true, "Blue Fern");
  ASSERT_TRUE(enabled) << enabled.error();
  EXPECT_EQ((*enabled)["phase"], "fetching");
  EXPECT_EQ((*enabled)["enabled"], true);

  bool saw_starting = false;
  ASSERT_TRUE(eventually([&] {
    const auto phase = simplex_status(app)["phase"];
    if (phase == "starting") {
      saw_starting = true;
      // While starting, no websocket address is given out; it appears only once ready.
      EXPECT_EQ(simplex_ws(app).value(), std::nullopt);
    }
    return phase == "ready";
  })) << simplex_status(app).dump();
  EXPECT_TRUE(saw_starting);

  const auto status = simplex_status(app);
  EXPECT_EQ(status["version"], "1.0.0");
  EXPECT_EQ(status["error"], nullptr);
  // The download counters are cleared once the fetch is done.
  EXPECT_EQ(status["fetchedBytes"], nullptr);
  const auto started = calls(folder, 1);
  ASSERT_EQ(started.size(), 1u);
  const auto& args = started[0]["args"];
  ASSERT_EQ(args.size(), 9u);
  const std::string port = args[3];
  // The port is whatever the core chose; the rest is fixed: the database prefix, the relay address
  // and the sanitised bot name.
  EXPECT_EQ(args, nlohmann::json({"-d", (folder / "db" / "vantle").string(), "-p", port, "-s",
                                  "smp://" + std::string(fingerprint) + "@" + std::string(relay_host), "-y",
                                  "--create-bot-display-name", "Blue_Fern"}));
  // The downloaded library is found through the lib folder.
  EXPECT_EQ(started[0]["env"]["LD_LIBRARY_PATH"], (folder / "lib").string());
  EXPECT_EQ(simplex_ws(app).value(), "ws://127.0.0.1:" + port);
  // core.pid holds exactly the pid the fake recorded, as text.
  EXPECT_EQ(read_text(folder / "core.pid"), std::to_string(started[0]["pid"].get<pid_t>()));

  // Switched off: the program goes and the address with it.
  const auto off = simplex_set_enabled(app, false, std::nullopt);
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["phase"], "off");
  EXPECT_EQ(simplex_ws(app).value(), std::nullopt);
  EXPECT_FALSE(fs::exists(folder / "core.pid"));
  // Disabling keeps the stored name.
  EXPECT_EQ(read_text(folder / "settings.json"), R"({"enabled":false,"name":"Blue_Fern"})");
}

// Each test gets a core on an offline edition, already stored in the app's state, with folder and
// core coming from CoreTest.
class SimplexCommandsOnCore : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    make_core(offline_edition());
    auto& state = app.state<SimplexState>();
    std::lock_guard lock(state.lock);
    state.core = core;
  }
  platform::Host app = test_app("app.ostravine.vantle");
};

TEST_F(SimplexCommandsOnCore, FiveFailedStartsEndInErrorUntilEnabledAgain) {
  install_fake(folder, "1.0.0");
  // Every start prints three lines, the last one blank, and exits with status 1.
  script(folder, "say starting up\nsay cannot open database\nsay \nexit 1\n");
  ASSERT_TRUE(simplex_set_enabled(app, true, std::nullopt));
  ASSERT_TRUE(eventually([&] {
    simplex_tick(*core);
    // The test ticks the core itself; each tick may start the program again until the limit is
    // reached.
    return simplex_status(app)["phase"] == "error";
  }));
  // No sixth start, however many ticks follow.
  for (int i = 0; i < 5; ++i) simplex_tick(*core);
  EXPECT_EQ(calls(folder).size(), 5u);
  // The error gives the exit status and quotes 'cannot open database', not the blank line printed
  // after it.
  EXPECT_EQ(simplex_status(app)["error"], "private messages stopped (exit status: 1): cannot open database");

  const auto again = simplex_set_enabled(app, true, std::nullopt);
  ASSERT_TRUE(again);
  // Enabling again starts at once: a sixth start, phase starting, and the error cleared.
  EXPECT_EQ(calls(folder, 6).size(), 6u);
  EXPECT_EQ((*again)["phase"], "starting");
  EXPECT_EQ((*again)["error"], nullptr);
}

TEST_F(SimplexCommandsOnCore, ExitStopsEvenAProgramThatIgnoresTermination) {
  install_fake(folder, "1.0.0");
  script(folder, "ignore-term\nlisten\n");
  enable();
  ASSERT_TRUE(eventually([&] {
    simplex_tick(*core);
    return simplex_ws(app).value().has_value();
  }));
  const pid_t pid = calls(folder, 1).at(0)["pid"];

  // As the application's Exit does it: under the state's lock.
  const auto before = std::chrono::steady_clock::now();
  {
    auto& state = app.state<SimplexState>();
    std::lock_guard lock(state.lock);
    simplex_stop(*state.core);
  }
  // The fake ignores termination, so the stop waits at least stop_grace before the process is
  // gone.
  EXPECT_GE(std::chrono::steady_clock::now() - before, core->timing.stop_grace);
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(fs::exists(folder / "core.pid"));
  // A stop is no failure: nothing recorded, nothing counted.
  simplex_tick(*core);
  EXPECT_EQ(status_of(*core)["error"], nullptr);
}

TEST_F(SimplexCommandsOnCore, NothingStartsOnceTheApplicationExits) {
  install_fake(folder, "1.0.0");
  script(folder, "listen\n");
  enable();
  ASSERT_TRUE(eventually([&] {
    simplex_tick(*core);
    return simplex_ws(app).value().has_value();
  }));
  platform::set_exiting();
  // Clears the exiting flag on every way out of this test, so later tests are not affected.
  struct Reset {
    ~Reset() { platform::set_exiting(false); }
  } reset;
  simplex_stop(*core);
  simplex_tick(*core);
  // No supervisor runs here: once the tick is back, any start it made has happened.
  EXPECT_EQ(test_support::children_started_from(folder / "simplex-chat-1.0.0"), std::vector<pid_t>{});
  // Still only the one start made before the exit.
  EXPECT_EQ(calls(folder).size(), 1u);
  EXPECT_FALSE(simplex_ws(app).value().has_value());
}

TEST_F(SimplexCommandsOnCore, NameIsFixedTheFirstTimeItIsSet) {
  install_fake(folder, "1.0.0");
  ASSERT_TRUE(simplex_set_enabled(app, true, std::nullopt));
  // With no name given, the name is stored as null and the program starts under 'member'.
  EXPECT_EQ(read_text(folder / "settings.json"), R"({"enabled":true,"name":null})");
  {
    // With a version already installed, enabling starts it without fetching.
    EXPECT_FALSE(core->fetching.is_set()) << "a program is installed: no download";
  }
  ASSERT_TRUE(simplex_set_enabled(app, true, "Blue Fern"));
  ASSERT_TRUE(simplex_set_enabled(app, true, "Red Oak"));
  // The first name given is kept; later names are ignored.
  EXPECT_EQ(read_text(folder / "settings.json"), R"({"enabled":true,"name":"Blue_Fern"})");
  EXPECT_EQ(calls(folder, 1).at(0)["args"][8], "member") << "started before any name was stored";
}

TEST_F(SimplexCommandsOnCore, RemoveEmptiesTheFolderButKeepsTheRelaySetting) {
  install_fake(folder, "1.0.0");
  script(folder, "listen\n");
  ASSERT_TRUE(simplex_set_enabled(app, true, "Blue Fern"));
  fs::create_directories(folder / "lib");
  write_text(folder / "lib" / "libx.so", "x");
  write_text(folder / "db" / "vantle_chat.db", "contacts");
  write_text(folder / simplex_relay_file, "smp://relay-setting");
  const pid_t pid = calls(folder, 1).at(0)["pid"];

  // Remove stops the program and deletes the folder's contents except the relay setting file and
  // an emptied db folder.
  const auto removed = simplex_remove(app);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ((*removed)["version"], nullptr);
  EXPECT_EQ((*removed)["enabled"], false);
  EXPECT_EQ((*removed)["phase"], "off");
  EXPECT_FALSE(alive(pid));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"db", std::string(simplex_relay_file)}));
  EXPECT_TRUE(fs::is_empty(folder / "db"));

  // The next name is taken again.
  ASSERT_TRUE(simplex_set_enabled(app, false, "Red Oak"));
  // Even a disable stores a name when none is stored.
  EXPECT_EQ(read_text(folder / "settings.json"), R"({"enabled":false,"name":"Red_Oak"})");
}

TEST_F(SimplexCommandsOnCore, FailedSettingsWriteChangesNothing) {
  install_fake(folder, "1.0.0");
  fs::create_directories(folder / "settings.json");  // a folder where the file must go
  const auto before = simplex_status(app);
  const auto answer = simplex_set_enabled(app, true, std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().empty());
  // The status and the call log stay as they were: the failed write changes no state and starts
  // nothing, and remove fails with the same error.
  EXPECT_EQ(simplex_status(app), before);
  EXPECT_TRUE(calls(folder).empty());
  EXPECT_EQ(simplex_remove(app).error(), answer.error());
}

TEST_F(SimplexCommandsOnCore, InvitePostGoesThroughTheCommand) {
  fake_http::Server server;
  server.serve("/api/vantle/invite", {.body = "{}"});
  // Points the edition's invite bases at this service; a base passed with a trailing slash still
  // matches.
  core->edition.invite_bases = {server.base_url()};
  const auto answer = post_invite(app, server.base_url() + "/", nullptr);
  ASSERT_TRUE(answer) << answer.error();
  // The answer wraps the HTTP status and the parsed JSON body; the null body is sent as the text
  // null.
  EXPECT_EQ(*answer, platform::json({{"status", 200}, {"body", platform::json::object()}}));
  EXPECT_EQ(server.requests().at(0).body, "null");
}

}  // namespace
}  // namespace simplex_test
