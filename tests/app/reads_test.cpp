// Status reads answer from their record at once, never behind a module's
// writes, and never make the caller's thread wait for a lock.
#include "app/dispatch.hpp"
#include "node/node_fixture.hpp"
#include "support/locks.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace node_test;
using shell::json;
using test_app::Counted;
using test_app::send;
using test_support::held_elsewhere;


using Reads = NodeFixture;

// Status reads never queue behind a write: while one node's stop winds down
// (its program ignores the termination signal), every status read answers
// from its record at once, the stopping node's own included. The module's
// next write still waits its turn.
TEST_F(Reads, StatusReadsAnswerWhileAnotherNodeStops) {
  env->stop_wait = 3s;
  const auto app = test_app::make(test_app::unique_identifier("reads"));
  // The maker's node runs the fake program; the other node stays off.
  auto maker = start_ignoring_term(row_of("ostravine"));
  auto kreivo = make(row_of("kreivo"));
  ASSERT_TRUE(eventually([&] { return listening(rpc_port_of(*maker)); }));
  {
    auto& state = app.state<NodeState>();
    std::lock_guard lock(state.lock);
    state.nodes["kreivo"] = kreivo;
    state.nodes["ostravine"] = maker;
  }

  // Each write notes its place among the answers.
  struct Placed : shell::Invocation::Reply {
    std::atomic<int>* answers;
    std::atomic<int> place{0};
    explicit Placed(std::atomic<int>* counter) : answers(counter) {}
    void send(bool, json) override { place = ++*answers; }
  };
  std::atomic<int> writes{0};
  auto stop_maker = std::make_shared<Placed>(&writes);
  auto stop_kreivo = std::make_shared<Placed>(&writes);
  auto send_write = [&](const char* chain, std::shared_ptr<Placed> reply) {
    shell::Invocation invocation("node_set_enabled", {{"chain", chain}, {"enabled", false}}, false, std::move(reply));
    ASSERT_TRUE(dispatch_command(app, invocation));
  };
  send_write("ostravine", stop_maker);
  // The stop holds its lock while the program winds down.
  ASSERT_TRUE(eventually([&] { return held_elsewhere(maker->stop_lock); }));
  send_write("kreivo", stop_kreivo);

  const std::pair<const char*, json> reads[] = {
      {"node_status", json::object()},
      {"node_status", {{"chain", "ostravine"}}},
      {"node_status", {{"chain", "kreivo"}}},
      {"exchange_status", json::object()},
      {"simplex_status", json::object()},
      {"chain_status", json::object()},
  };
  for (const auto& [name, args] : reads) {
    SCOPED_TRACE(name + (" " + args.dump()));
    std::atomic<int> answered{0};
    auto reply = std::make_shared<Counted>(&answered);
    const auto sent = std::chrono::steady_clock::now();
    send(app, name, args, reply);
    ASSERT_TRUE(eventually([&] { return answered == 1; }));
    EXPECT_LE(std::chrono::steady_clock::now() - sent, 100ms);
    std::lock_guard lock(reply->lock);
    EXPECT_TRUE(reply->values.at(0).first);
  }
  EXPECT_TRUE(held_elsewhere(maker->stop_lock));  // the reads didn't wait it out
  EXPECT_EQ(writes, 0);                          // nor did the other node's switch jump the queue

  ASSERT_TRUE(eventually([&] { return writes == 2; }, 30s));
  EXPECT_EQ(stop_maker->place, 1);
  EXPECT_EQ(stop_kreivo->place, 2);
}

// A read that would have to wait for a lock (set-up filling the node table)
// leaves the window's thread and answers once the lock is free.
TEST_F(Reads, AReadNeverWaitsOnTheCallersThread) {
  const auto app = test_app::make(test_app::unique_identifier("busy"));
  auto maker = make(row_of("ostravine"));
  auto& state = app.state<NodeState>();
  state.nodes["ostravine"] = maker;
  std::promise<void> release;
  std::promise<void> holding;
  std::thread setup([&] {
    std::lock_guard lock(state.lock);
    holding.set_value();
    release.get_future().wait();
  });
  holding.get_future().wait();

  std::atomic<int> answered{0};
  auto reply = std::make_shared<Counted>(&answered);
  send(app, "node_status", json::object(), reply);  // returns although the table is held
  EXPECT_EQ(answered, 0);
  release.set_value();
  setup.join();
  ASSERT_TRUE(eventually([&] { return answered == 1; }));
  std::lock_guard lock(reply->lock);
  EXPECT_TRUE(reply->values.at(0).first);
  EXPECT_TRUE(reply->values.at(0).second.contains("phase"));
}

}  // namespace
