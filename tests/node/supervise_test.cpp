// Supervision of a node with the fake node program: command lines, restarts,
// the mains rule, sync phases, the write-ahead-log rule and stopping.
#include "node_fixture.hpp"

#include "support/children.hpp"
#include "support/threads.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>

namespace node_test {
namespace {

using json = nlohmann::json;

// The version the tests install for the asset-hub and kreivo nodes; program_path joins it to the
// row's program prefix to name the program file.
constexpr const char* omni = "stable2609-1";

// The ports of a recorded command line: --rpc-port values in order.
std::vector<std::string> ports_in(const std::vector<std::string>& args) {
  // Each "--rpc-port" is paired with the argument after it, and the bound i + 1 < size keeps
  // args[i + 1] in range. A trailing "--rpc-port" with nothing after it is skipped, and an empty
  // list gives no ports. For example, {"--rpc-port", "9000", "--", "--rpc-port", "9001"} gives
  // {"9000", "9001"}.
  std::vector<std::string> ports;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--rpc-port") ports.push_back(args[i + 1]);
  return ports;
}

// Empty subclass, so every test below gets the fixture's scratch folder, power folder and shared
// env, and they are grouped under Supervise.
class Supervise : public NodeFixture {};

// For each row, one tick must start the fake exactly once, and the command line it records must
// match the expected list element by element and in order. Rows with a version have a second half
// after "--" with its own RPC port.
TEST_F(Supervise, EachRowStartsWithItsExactCommandLine) {
  for (const std::string id : {"ostravine", "kreivo", "asset-hub"}) {
    SCOPED_TRACE(id);
    const FullNodeRow row = row_of(id);
    auto node = make(row);
    // A row without a version is installed as "1.0.0", and the status must then report that
    // version.
    const std::string version = row.version ? *row.version : "1.0.0";
    install_fake(*node, version);
    enable_on_disk(*node);
    node_tick(*node);
    // The fake appends a line to fake-node-starts when it runs, and the tick can return before
    // that happens, so the test waits for the count.
    ASSERT_TRUE(eventually([&] { return starts(*node) == 1; }));

    const auto args = recorded_args(*node);
    const auto ports = ports_in(args);
    // There are two RPC ports when the row has a version and one when it does not, which is
    // checked before ports[1] is read below.
    ASSERT_EQ(ports.size(), row.version ? 2u : 1u);
    const std::string folder = node->folder.string();
    std::vector<std::string> expected = {"--chain", folder + "/spec.json", "--base-path", folder + "/db", "--name",
                                         "keep-a-copy"};
    // Only kreivo's command line carries "--bootnodes" followed by each of its boot nodes; the
    // count is checked further down as three.
    if (id == "kreivo") {
      expected.push_back("--bootnodes");
      for (const auto& boot : row.boot_nodes) expected.push_back(boot);
    }
    // Rows with a version warp-sync and prune both blocks and state to 256. Rows without one sync
    // fully and keep canonical blocks as an archive.
    if (row.version)
      expected.insert(expected.end(), {"--sync", "warp", "--blocks-pruning", "256", "--state-pruning", "256"});
    else
      expected.insert(expected.end(),
                      {"--sync", "full", "--blocks-pruning", "archive-canonical", "--state-pruning", "256"});
    // The RPC port is chosen at start and can't be known ahead of time, so it is taken from the
    // recorded arguments; everything else in the list is then compared exactly.
    expected.insert(expected.end(), {"--port", "0", "--rpc-port", ports[0], "--rpc-methods", "safe", "--rpc-cors",
                                     "none", "--no-telemetry", "--no-mdns", "--no-prometheus"});
    // The part after "--" names the "kusama" chain and repeats the sync, pruning and network flags
    // with the second port.
    if (row.version)
      expected.insert(expected.end(),
                      {"--", "--chain", "kusama", "--sync", "warp", "--blocks-pruning", "256", "--state-pruning",
                       "256", "--port", "0", "--rpc-port", ports[1], "--rpc-methods", "safe", "--rpc-cors", "none",
                       "--no-telemetry", "--no-mdns", "--no-prometheus"});
    EXPECT_EQ(args, expected);
    if (row.version) {
      EXPECT_NE(ports[0], ports[1]);
    }
    EXPECT_EQ(row.boot_nodes.size(), id == "kreivo" ? 3u : 0u);

    // The maker's node gets the maker's chain specification at every start.
    if (!row.version) {
      EXPECT_EQ(read_text(node->folder / "spec.json"), env->maker_spec);
    }
    EXPECT_EQ(node_status_snapshot(*node).version, version);
    // Right after the start, before any status has been read, the phase is "starting".
    EXPECT_EQ(phase(*node), "starting");
  }
}

// One way the fake program dies: a name for the trace, the rules written to fake-node.json, and
// the error text the status must then show.
struct ExitCase {
  const char* name;
  json rules;
  const char* error;
};

TEST_F(Supervise, FiveExitsShowErrorAndNoRestartUntilSwitched) {
  // The fake writes these lines to stderr and exits with 3. The expected error quotes "Error:
  // database is locked", not the earlier line that also holds "Error:" and not the closing "bye".
  const ExitCase cases[] = {
      {"exit code and log line",
       {{"stderr", {"2026-01-01 Error: first", "warming up", "Error: database is locked", "bye"}}, {"exit", 3}},
       "the node stopped (exit status: 3): Error: database is locked"},
      {"signal without a log line", {{"signal", SIGKILL}}, "the node stopped (signal: 9 (SIGKILL))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FullNodeRow row = row_of("asset-hub");
    // Each case gets its own folder, so its start count and settings don't carry over from the
    // other case that uses the same row.
    row.folder = std::string("node-") + (c.rules.contains("exit") ? "exit" : "signal");
    auto node = make(row);
    install_fake(*node, omni);
    enable_on_disk(*node);
    control(*node, c.rules);

    // Each tick restarts the dead program until the fifth death, after which the phase turns to
    // "error".
    ASSERT_TRUE(tick_until(*node, [&] { return phase(*node) == "error"; }));
    EXPECT_EQ(starts(*node), 5);
    EXPECT_EQ(node_status_snapshot(*node).error, c.error);
    EXPECT_FALSE(running(*node));

    // Further ticks after the give-up start nothing: the count stays at five.
    for (int i = 0; i < 5; ++i) node_tick(*node);
    EXPECT_EQ(starts(*node), 5);
    EXPECT_EQ(phase(*node), "error");

    // Switching it on again gives it five more tries.
    NodeState state;
    state.nodes[row.id] = node;
    auto answer = node_set_enabled(state, row.id, true);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["error"], nullptr);
    EXPECT_TRUE(eventually([&] { return starts(*node) == 6; }));
  }
}

// Mode 0644 makes the program impossible to run, so every start fails at once, inside the tick
// itself.
TEST_F(Supervise, FiveFailedStartsShowErrorWithTheFailure) {
  auto node = make(row_of("kreivo"));
  install_fake(*node, omni, fs::perms(0644));  // can't be run
  enable_on_disk(*node);
  // The first four failures leave the phase at "starting"; the fifth turns it to "error", with the
  // system's error text for the failed run.
  for (int i = 0; i < 4; ++i) {
    node_tick(*node);
    EXPECT_EQ(phase(*node), "starting");
  }
  node_tick(*node);
  const auto status = node_status_snapshot(*node);
  EXPECT_EQ(status.phase, "error");
  EXPECT_EQ(status.error, "the node program wouldn't start: Permission denied");
  node_tick(*node);
  EXPECT_EQ(phase(*node), "error");

  // Switched on again on battery: waiting, not an error any more.
  set_power(Power::mains_offline_with_battery);
  // Switching it on while the mains are off but a battery is present clears the old error and
  // waits for power instead of starting.
  ASSERT_TRUE(node_apply_enabled(node, true).has_value());
  EXPECT_EQ(phase(*node), "waiting-for-power");
  EXPECT_EQ(node_status_snapshot(*node).error, std::nullopt);
}

TEST_F(Supervise, RunsOnlyOnMainsPower) {
  struct PowerCase {
    Power power;
    bool mains;
  };
  // Only mains reported offline beside a battery counts as off mains. No power folder at all, or a
  // battery with no mains entry, counts as on mains. Going through the cases in order: start, keep
  // running, stop, start again.
  const PowerCase cases[] = {{Power::no_folder, true},
                             {Power::mains_online, true},
                             {Power::mains_offline_with_battery, false},
                             {Power::battery_only, true}};
  auto node = make(row_of("asset-hub"));
  install_fake(*node, omni);
  enable_on_disk(*node);
  // With empty rules, the fake behaves in its default way.
  control(*node, json::object());
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.power));
    set_power(c.power);
    EXPECT_EQ(on_mains_power(env->power_root), c.mains);
    node_tick(*node);
    const auto status = node_status_snapshot(*node);
    EXPECT_EQ(status.on_mains, c.mains);
    EXPECT_EQ(running(*node), c.mains);
    EXPECT_EQ(status.phase, c.mains ? "starting" : "waiting-for-power");
    if (c.mains) {
      // Waits for the program to answer on its RPC port before the next power case changes the
      // folder.
      ASSERT_TRUE(eventually([&] { return listening(rpc_port_of(*node)); }));
    }
  }
  // Stopped when the mains went away, started again when they came back.
  EXPECT_TRUE(eventually([&] { return starts(*node) == 2; }));

  // node_status on an empty NodeState still reports onMains, read from the power folder alone,
  // here false.
  NodeState empty;
  set_power(Power::mains_offline_with_battery);
  EXPECT_EQ(node_status(empty, "kreivo", env->power_root)["onMains"], false);
}

TEST_F(Supervise, SyncStateDecidesBetweenSyncingAndSynced) {
  struct SyncCase {
    json sync, health;
    const char* phase;
  };
  // The phase is synced when the node isn't syncing and the gap to the highest block is at most
  // two: 1000 − 998 = 2 is synced, 1000 − 997 = 3 is syncing, and 1 − 0 = 1 is synced. isSyncing
  // true, or no health answer at all, gives syncing even with no gap.
  const SyncCase cases[] = {
      {{{"currentBlock", 998}, {"highestBlock", 1000}}, {{"peers", 7}, {"isSyncing", false}}, "synced"},
      {{{"currentBlock", 997}, {"highestBlock", 1000}}, {{"peers", 7}, {"isSyncing", false}}, "syncing"},
      {{{"currentBlock", 0}, {"highestBlock", 1}}, {{"peers", 7}, {"isSyncing", false}}, "synced"},
      {{{"currentBlock", 1000}, {"highestBlock", 1000}}, {{"peers", 7}, {"isSyncing", true}}, "syncing"},
      {{{"currentBlock", 1000}, {"highestBlock", 1000}}, nullptr, "syncing"},
  };
  auto node = make(row_of("ostravine"));
  install_fake(*node, "1.0.0");
  enable_on_disk(*node);
  control(*node, json::object());
  // One program serves all the cases, so the start count must still be one at the end.
  node_tick(*node);
  ASSERT_TRUE(running(*node));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sync.dump() + " " + c.health.dump());
    json rules = {{"sync", c.sync}};
    if (!c.health.is_null()) rules["health"] = c.health;
    control(*node, rules);
    // The test ticks until a block height has been read, then ticks once more so the phase follows
    // the answers now in hand.
    ASSERT_TRUE(tick_until(*node, [&] { return node_status_snapshot(*node).best.has_value(); }));
    node_tick(*node);
    const auto status = node_status_snapshot(*node);
    EXPECT_EQ(status.phase, c.phase);
    EXPECT_EQ(status.best, c.sync["currentBlock"].get<std::uint64_t>());
    EXPECT_EQ(status.highest, c.sync["highestBlock"].get<std::uint64_t>());
    if (!c.health.is_null()) {
      EXPECT_EQ(status.peers, 7u);
    }
    // Clearing best under status_lock makes the next case wait for a fresh answer, instead of
    // passing on this case's value.
    std::lock_guard lock(node->status_lock);
    node->status.best.reset();
  }
  EXPECT_EQ(starts(*node), 1);
}

TEST_F(Supervise, ASilentNodeIsStartingThenSyncing) {
  auto node = make(row_of("ostravine"));
  install_fake(*node, "1.0.0");
  enable_on_disk(*node);
  // Two ticks with no answer keep the phase at "starting".
  control(*node, json::object());  // never answers
  node_tick(*node);
  node_tick(*node);
  EXPECT_EQ(phase(*node), "starting");
  {
    // As if the start window had passed since the node began.
    std::lock_guard lock(node->run_lock);
    // Moves the start time back by the window instead of sleeping through it; run_lock guards run.
    node->run->started -= env->start_window;
  }
  node_tick(*node);
  EXPECT_EQ(phase(*node), "syncing");
  EXPECT_EQ(node_status_snapshot(*node).best, std::nullopt);
}

// A node that answers its status and gives out soon after still counts as a
// failed start: it is given up at the limit, and switching on again ("Try
// again") gives it five more tries.
TEST_F(Supervise, ANodeThatDiesSoonAfterAnsweringIsGivenUpUntilTriedAgain) {
  auto node = make(row_of("ostravine"));
  install_fake(*node, "1.0.0");
  enable_on_disk(*node);
  // The fake answers its status, then exits 300 ms after starting, with exit status 1 and an
  // "Error: gave out" line.
  control(*node, {{"sync", {{"currentBlock", 5}, {"highestBlock", 9}}}, {"health", {{"peers", 2}}},
                  {"dieAfterMs", 300}});
  // Latches true if any tick saw a block height, so the test shows the node came up before it
  // died.
  bool answered = false;
  ASSERT_TRUE(tick_until(*node, [&] {
    answered = answered || node_status_snapshot(*node).best.has_value();
    return phase(*node) == "error";
  }, 30s));
  EXPECT_TRUE(answered) << "it came up before it died";
  EXPECT_EQ(starts(*node), 5);
  EXPECT_EQ(node_status_snapshot(*node).error, "the node stopped (exit status: 1): Error: gave out");
  for (int i = 0; i < 3; ++i) node_tick(*node);
  EXPECT_EQ(starts(*node), 5);

  // New rules without dieAfterMs, so the sixth run stays up.
  control(*node, {{"sync", {{"currentBlock", 5}, {"highestBlock", 9}}}});
  NodeState state;
  state.nodes["ostravine"] = node;
  auto again = node_set_enabled(state, "ostravine", true);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ((*again)["error"], nullptr);
  EXPECT_EQ((*again)["phase"], "starting");
  EXPECT_TRUE(eventually([&] { return starts(*node) == 6; }));
}

TEST_F(Supervise, FailuresAreForgottenOnceTheNodeStaysUp) {
  auto node = make(row_of("ostravine"));
  // The node must stay up for 300 ms before its failed attempts are cleared.
  node->healthy_after = 300ms;
  install_fake(*node, "1.0.0", fs::perms(0644));  // the first start fails
  enable_on_disk(*node);
  // This start fails because the file can't be run, leaving one attempt counted. The mode is then
  // restored, so the next tick starts the program.
  node_tick(*node);
  ASSERT_EQ(node->attempts.count(), 1u);
  fs::permissions(program_path(*node, "1.0.0"), fs::perms(0755));
  control(*node, {{"sync", {{"currentBlock", 5}, {"highestBlock", 9}}}});
  ASSERT_TRUE(tick_until(*node, [&] { return node_status_snapshot(*node).best.has_value(); }));
  EXPECT_EQ(node->attempts.count(), 1u) << "answering alone doesn't clear it";
  ASSERT_TRUE(tick_until(*node, [&] { return node->attempts.count() == 0; }));
  // Only runs of the fake are recorded, so the failed start doesn't count: one.
  EXPECT_EQ(starts(*node), 1);
}

// Nonsense in answer to the status questions is said, not read as a node
// that is still copying; the node keeps running.
TEST_F(Supervise, AnUnreadableStatusIsSaid) {
  // Status answers that can't be read: sync given as text, HTML instead of JSON, a JSON-RPC error
  // with no result, currentBlock given as a string, and a valid answer behind 5 << 20 = 5,242,880
  // spaces.
  const json cases[] = {
      {{"sync", "banana"}, {"health", {{"peers", 3}}}},
      {{"raw", "<html>Bad gateway</html>"}},
      {{"raw", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601}})"}},
      {{"sync", {{"currentBlock", "12"}}}, {"health", {{"peers", 3}}}},
      // Past the limit the answer is not read on.
      {{"raw", std::string(5 << 20, ' ') + R"({"jsonrpc":"2.0","id":1,"result":{}})"}},
  };
  auto node = make(row_of("ostravine"));
  install_fake(*node, "1.0.0");
  enable_on_disk(*node);
  for (const auto& rules : cases) {
    SCOPED_TRACE(rules.dump().substr(0, 100));
    control(*node, rules);
    // Each bad answer sets node_unreadable_status_text as the error while the program keeps
    // running.
    ASSERT_TRUE(tick_until(*node, [&] { return node_status_snapshot(*node).error.has_value(); }));
    EXPECT_EQ(node_status_snapshot(*node).error, std::string(node_unreadable_status_text));
    EXPECT_TRUE(running(*node));
    // A readable answer clears it.
    control(*node, {{"sync", {{"currentBlock", 5}, {"highestBlock", 9}}}, {"health", {{"peers", 3}}}});
    ASSERT_TRUE(tick_until(*node, [&] { return !node_status_snapshot(*node).error.has_value(); }));
    // 5 of 9 is a gap of four, so the phase is "syncing" once the error is cleared.
    EXPECT_EQ(phase(*node), "syncing");
  }
  EXPECT_EQ(starts(*node), 1);
}

TEST_F(Supervise, WriteAheadLogsOverTheLimitRestartTheNode) {
  // The fake writes files of these sizes under the node's db folder: two .log files of 300u << 20
  // = 314,572,800 bytes each, and a MANIFEST of 900 MiB. chain_logs_size adds only the two logs,
  // 600 MiB, so the MANIFEST is left out of the sum.
  const json big_logs = {{"wal",
                          {{{"path", "chains/one/db/full/000001.log"}, {"size", 300u << 20}},
                           {{"path", "polkadot/chains/ksmcc3/db/full/000002.log"}, {"size", 300u << 20}},
                           {{"path", "chains/one/db/full/MANIFEST"}, {"size", 900u << 20}}}}};
  // The maker's node restarts whenever the logs are too large.
  auto maker = make(row_of("ostravine"));
  install_fake(*maker, "1.0.0");
  enable_on_disk(*maker);
  control(*maker, big_logs);
  node_tick(*maker);
  // The listed files are ready once the second log exists under db/polkadot/chains.
  ASSERT_TRUE(eventually([&] { return fs::exists(maker->folder / "db/polkadot/chains/ksmcc3/db/full/000002.log"); }));
  EXPECT_EQ(chain_logs_size(maker->folder / "db/chains") + chain_logs_size(maker->folder / "db/polkadot/chains"),
            600u << 20);
  // Logs over the limit make the next tick stop the program, and the tick after that starts a new
  // process with a different pid.
  const pid_t first = pid_of(*maker);
  node_tick(*maker);
  EXPECT_FALSE(running(*maker));
  node_tick(*maker);  // started again
  EXPECT_TRUE(eventually([&] { return starts(*maker) == 2; }));
  EXPECT_NE(pid_of(*maker), first);

  // An omni node only while synced.
  auto hub = make(row_of("asset-hub"));
  install_fake(*hub, omni);
  enable_on_disk(*hub);
  control(*hub, big_logs);
  node_tick(*hub);
  ASSERT_TRUE(eventually([&] { return fs::exists(hub->folder / "db/polkadot/chains/ksmcc3/db/full/000002.log"); }));
  // While syncing, the hub's tick leaves the same process running despite the large logs.
  const pid_t syncing = pid_of(*hub);
  node_tick(*hub);
  EXPECT_EQ(pid_of(*hub), syncing);
  json synced = big_logs;
  synced["sync"] = {{"currentBlock", 10}, {"highestBlock", 10}};
  synced["health"] = {{"peers", 3}, {"isSyncing", false}};
  control(*hub, synced);
  // Once the phase is synced, the next tick stops the program. The files stay behind: dir_size
  // still counts all three, 1500 MiB.
  ASSERT_TRUE(tick_until(*hub, [&] { return phase(*hub) == "synced"; }));
  node_tick(*hub);
  EXPECT_FALSE(running(*hub));
  EXPECT_EQ(dir_size(hub->folder / "db"), (300u << 20) * 2 + (900u << 20));
}

TEST_F(Supervise, StatusAnswersAtOnceWhileTheNodeIsSlowToAnswer) {
  auto node = make(row_of("ostravine"));
  install_fake(*node, "1.0.0");
  enable_on_disk(*node);
  // Each status answer arrives 2.5 s late.
  control(*node, {{"delayMs", 2500},
                  {"sync", {{"currentBlock", 5}, {"highestBlock", 5}}},
                  {"health", {{"peers", 1}, {"isSyncing", false}}}});
  // A command-kind tick starts the program; the supervisor-kind tick in the thread below is the
  // one that asks for status.
  node_tick(*node, TickKind::command);
  ASSERT_TRUE(running(*node));
  ASSERT_TRUE(eventually([&] { return listening(rpc_port_of(*node)); }));

  std::atomic<bool> done{false};
  // The tick asks two questions of 2.5 s each, so it runs for about five seconds; done marks when
  // it returns.
  std::thread poller([&] {
    node_tick(*node);  // asks the node twice, each answer 2.5 s late
    done = true;
  });
  // The tick is now inside its first question, whose answer is 2.5 s away.
  ASSERT_TRUE(eventually([&] { return fs::exists(node->folder / "fake-node-requests"); }));
  NodeState state;
  state.nodes["ostravine"] = node;
  // Five status reads, each under a second, take place while the tick is still waiting. They show
  // the phase from before the answers, "starting", so node_status doesn't wait on the tick.
  for (int i = 0; i < 5; ++i) {
    const auto began = std::chrono::steady_clock::now();
    const auto answer = node_status(state, std::nullopt, env->power_root);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_EQ(answer["phase"], "starting");
  }
  EXPECT_FALSE(done) << "the statuses were answered while the tick waited";
  poller.join();
  // After the tick returns, 5 of 5 blocks with isSyncing false gives "synced".
  EXPECT_EQ(phase(*node), "synced");
}

TEST_F(Supervise, ConcurrentTicksStartOneProgram) {
  auto node = make(row_of("asset-hub"));
  install_fake(*node, omni);
  enable_on_disk(*node);
  control(*node, json::object());
  // Four threads tick the same node at the same time, forty ticks in all, with both kinds of tick.
  std::vector<std::thread> tickers;
  for (int t = 0; t < 4; ++t)
    tickers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) node_tick(*node, t % 2 ? TickKind::command : TickKind::supervisor);
    });
  for (auto& ticker : tickers) ticker.join();
  // Every start there was has happened by now, recorded by the fake or not.
  EXPECT_EQ(test_support::children_started_from(program_path(*node, omni)).size(), 1u);
  // The fake's own record of the start can come later than the process itself.
  EXPECT_TRUE(eventually([&] { return starts(*node) >= 1; }));
}

TEST_F(Supervise, ExitStopsTheNodeForGood) {
  // A supervised node has a thread that ticks it, so the test never ticks it before the stop. The
  // fake ignores the termination signal.
  auto node = make(row_of("ostravine"), /*supervise=*/true);
  install_fake(*node, "1.0.0");
  control(*node, {{"ignoreTerm", true}});
  enable_on_disk(*node);
  // Running and past its signal set-up.
  ASSERT_TRUE(eventually([&] { return running(*node) && listening(rpc_port_of(*node)); }));
  const pid_t pid = pid_of(*node);

  const auto began = std::chrono::steady_clock::now();
  node_stop(*node);
  // It ignored the termination signal, so it was killed after the wait.
  EXPECT_GE(std::chrono::steady_clock::now() - began, env->stop_wait);
  // kill with signal 0 fails once the process is gone and has been reaped.
  EXPECT_NE(::kill(pid, 0), 0);

  // The supervisor's loop has ended: no turn of it can start the node again.
  ASSERT_TRUE(eventually([&] {
    const auto threads = test_support::threads();
    // Names are compared by prefix, because a thread's listed name may be shorter than
    // supervisor_thread.
    return std::ranges::none_of(threads, [&](const auto& t) { return node->supervisor_thread.starts_with(t.name); });
  }));
  // After the stop, a manual tick doesn't start the program again, and no child process was
  // started from the program file.
  node_tick(*node);
  EXPECT_FALSE(running(*node));
  EXPECT_EQ(test_support::children_started_from(program_path(*node, "1.0.0")), std::vector<pid_t>{});
  EXPECT_EQ(starts(*node), 1);
}

TEST_F(Supervise, ExitWaitsForAStopATickBegan) {
  // A one-second wait keeps the time spent killing the program short.
  env->stop_wait = 1s;
  auto node = start_ignoring_term(row_of("ostravine"));
  ASSERT_TRUE(eventually([&] { return listening(rpc_port_of(*node)); }));
  const pid_t pid = pid_of(*node);

  set_power(Power::mains_offline_with_battery);
  // Reporting mains offline makes this tick take the program out and wait through stop_wait before
  // killing it.
  std::thread ticker([&] { node_tick(*node); });  // takes the program out and waits for it
  ASSERT_TRUE(eventually([&] { return !running(*node); }));
  // node_stop, called while the tick's stop is still in progress, must not return until that
  // process is gone.
  node_stop(*node);
  EXPECT_NE(::kill(pid, 0), 0);  // gone by the time Exit's stop returns
  ticker.join();
}

TEST_F(Supervise, SizesCountFilesNotLinksTargets) {
  const fs::path db = root / "sizes";
  write_text(db / "a", std::string(100, 'a'));
  write_text(db / "sub" / "b", std::string(50, 'b'));
  write_text(db / "elsewhere", std::string(1000, 'c'));
  // A link inside the folder points at a file that is also in it.
  fs::create_symlink(db / "elsewhere", db / "sub" / "link");
  const auto link_size = fs::read_symlink(db / "sub" / "link").string().size();
  // A link is counted by its own size, which is the length of its target path, not by the 1000
  // bytes it points to. The target is counted once, as a regular file.
  EXPECT_EQ(dir_size(db), 100 + 50 + 1000 + link_size);
  // Missing folders give a size of zero instead of failing.
  EXPECT_EQ(dir_size(root / "missing"), 0u);
  EXPECT_EQ(chain_logs_size(root / "missing"), 0u);
}

}  // namespace
}  // namespace node_test
