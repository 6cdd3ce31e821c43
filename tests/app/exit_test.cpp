// The program's end: the stops at Exit in their order, and a set-up that
// fails ending the program with its text.
#include "app/run.hpp"

#include "exchange/exchange.hpp"
#include "node/node.hpp"
#include "platform/process.hpp"
#include "shell/plugins.hpp"
#include "simplex/core.hpp"
#include "simplex/simplex.hpp"
#include "support/locks.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

struct Seen {
  std::vector<std::string> steps;
  bool exiting_before_each = true;
  bool own_lock_held = true;
} seen;

shell::AppHandle current;

using test_support::held_elsewhere;

void note(std::string step, std::mutex& lock) {
  seen.steps.push_back(std::move(step));
  seen.exiting_before_each &= platform::exiting();
  seen.own_lock_held &= held_elsewhere(lock);
}

// The stops mark the whole process as exiting; the next test in this process
// must find it as before.
struct ExitingCleared {
  ~ExitingCleared() { platform::set_exiting(false); }
};

void stop_node(FullNode& node) { note("node " + node.row.id, current.state<NodeState>().lock); }
void stop_exchange(ExchangeEngine& engine) {
  note("exchange " + engine.folder.filename().string(), current.state<ExchangeState>().lock);
}
void stop_simplex(SimplexCore& core) { note("simplex " + core.folder.filename().string(), current.state<SimplexState>().lock); }

TEST(AppExit, NodesThenTheExchangeThenPrivateMessages) {
  ExitingCleared cleared;
  seen = Seen{};
  platform::set_exiting(false);
  current = test_app::make(test_app::unique_identifier("exit"));
  // Filled in an order other than the stops', so the order seen is the stops' own.
  {
    auto simplex = std::make_shared<SimplexCore>();
    simplex->folder = "/nowhere/simplex";
    current.state<SimplexState>().core = simplex;
    auto engine = std::make_shared<ExchangeEngine>();
    engine->folder = "/nowhere/exchange";
    current.state<ExchangeState>().engine = engine;
    auto& nodes = current.state<NodeState>().nodes;
    for (const char* id : {"kreivo", "asset-hub", "ostravine"}) {
      auto node = std::make_shared<FullNode>();
      node->row.id = id;
      nodes[id] = node;
    }
    nodes["not-set-up"] = nullptr;
  }
  ASSERT_FALSE(platform::exiting());

  stop_modules_with(current, ModuleStops{stop_node, stop_exchange, stop_simplex});

  // Nodes in the state's order (by id), then the exchange, then private messages.
  EXPECT_EQ(seen.steps, (std::vector<std::string>{"node asset-hub", "node kreivo", "node ostravine",
                                                  "exchange exchange", "simplex simplex"}));
  EXPECT_TRUE(seen.exiting_before_each) << "a supervisor could start a program again during the stops";
  EXPECT_TRUE(seen.own_lock_held);
}

TEST(AppExit, ModulesThatWereNeverSetUpAreSkipped) {
  ExitingCleared cleared;
  seen = Seen{};
  platform::set_exiting(false);
  current = test_app::make(test_app::unique_identifier("exit-empty"));
  stop_modules_with(current, ModuleStops{stop_node, stop_exchange, stop_simplex});
  EXPECT_TRUE(seen.steps.empty());
  EXPECT_TRUE(platform::exiting());
}

// The set-up hook failing (here: the updater plugin is already there) ends
// the program at once with the hook's text and the failure exit code.
TEST(AppExitDeathTest, FailedSetUpEndsTheProgramWithItsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        shell::Builder builder;
        builder.plugin(shell::plugins::updater({{}, ""})).setup(setup_hook);
        shell::Config config;
        config.product_name = "Vantle exit test";
        config.identifier = test_app::unique_identifier("failed-setup");
        config.version = "0.0.1";
        config.scheme = "vantle";
        config.window.label = "main";
        auto app = builder.build(std::move(config));
        if (!app) std::_Exit(3);
        shell::run(*app, nullptr);
      },
      testing::ExitedWithCode(101), "^Failed to setup app: plugin updater is already registered\n");
}

}  // namespace
