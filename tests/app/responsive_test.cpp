// The window's thread never waits: while a node that ignores the termination
// signal is being stopped and a secret command waits on a slow store, the main
// loop keeps turning. And commands sent in a row to one module take effect in
// that order.
#include "app/dispatch.hpp"
#include "app/secrets.hpp"
#include "node/node_fixture.hpp"
#include "test_app.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

using namespace node_test;
using shell::json;
using test_app::Counted;
using test_app::send;


class Responsive : public NodeFixture {
 protected:
  void TearDown() override {
    secret_backend() = SecretBackend{};
    NodeFixture::TearDown();
  }
};

TEST_F(Responsive, MainLoopKeepsTurningWhileCommandsWait) {
  env->stop_wait = 2s;
  const auto app = test_app::make(test_app::unique_identifier("responsive"));
  auto node = start_ignoring_term(row_of("ostravine"));
  ASSERT_TRUE(eventually([&] { return listening(rpc_port_of(*node)); }));
  {
    auto& state = app.state<NodeState>();
    std::lock_guard lock(state.lock);
    state.nodes["ostravine"] = node;
  }

  // The loop's own count of turns, which the slow store waits on: were the
  // window's thread held by a command, the store would never see the loop turn
  // and would give up. Proven by what happened, not by how late a timer was,
  // so a busy machine can't fail it.
  struct Loop {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::atomic<int> node_answered{0};
    std::atomic<int> secret_answered{0};
    std::atomic<int> turns_while_node_waits{0};
    std::atomic<int> turns_while_secret_waits{0};
    std::mutex lock;
    std::condition_variable turned;
  } state;
  auto node_reply = std::make_shared<Counted>(&state.node_answered);
  auto secret_reply = std::make_shared<Counted>(&state.secret_answered);
  std::atomic<bool> store_gave_up{false};
  secret_backend().get = [&](const secret_store::Entry&) -> std::expected<std::string, secret_store::Error> {
    std::unique_lock lock(state.lock);
    if (!state.turned.wait_for(lock, 120s, [&] { return state.turns_while_secret_waits >= 5; })) store_gave_up = true;
    return "slow";
  };

  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto& s = *static_cast<Loop*>(data);
        {
          std::lock_guard lock(s.lock);
          if (s.node_answered == 0) ++s.turns_while_node_waits;
          if (s.secret_answered == 0) ++s.turns_while_secret_waits;
        }
        s.turned.notify_all();
        if (s.node_answered == 1 && s.secret_answered == 1) g_main_loop_quit(s.loop);
        return G_SOURCE_CONTINUE;
      },
      &state);
  // The commands are sent from the loop itself, as the bridge does.
  struct Sends {
    const shell::AppHandle* app;
    std::shared_ptr<Counted> node_reply;
    std::shared_ptr<Counted> secret_reply;
  } sends{&app, node_reply, secret_reply};
  const auto began = std::chrono::steady_clock::now();
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto& s = *static_cast<Sends*>(data);
        send(*s.app, "node_set_enabled", {{"enabled", false}}, s.node_reply);
        send(*s.app, "secret_get", {{"name", "slow.one"}}, s.secret_reply);
        return G_SOURCE_REMOVE;
      },
      &sends);
  g_main_loop_run(state.loop);
  g_main_loop_unref(state.loop);

  EXPECT_GE(std::chrono::steady_clock::now() - began, env->stop_wait);  // the stop really waited
  EXPECT_FALSE(store_gave_up);
  EXPECT_GE(state.turns_while_secret_waits, 5);
  EXPECT_GE(state.turns_while_node_waits, 1);  // the loop turned while the stop waited
  EXPECT_FALSE(running(*node));
  for (const auto& reply : {node_reply, secret_reply}) {
    std::lock_guard lock(reply->lock);
    for (const auto& [ok, value] : reply->values) EXPECT_TRUE(ok) << value;
  }
}

// A page's secret_set followed at once by secret_get reads what was just set,
// however slowly the store writes.
TEST_F(Responsive, OneModulesCommandsKeepTheirOrder) {
  const auto app = test_app::make(test_app::unique_identifier("order"));
  auto stored = std::make_shared<std::map<std::string, std::string>>();
  auto stored_lock = std::make_shared<std::mutex>();
  secret_backend().set = [=](const secret_store::Entry& entry,
                             std::string_view value) -> std::expected<void, secret_store::Error> {
    std::this_thread::sleep_for(200ms);
    std::lock_guard lock(*stored_lock);
    (*stored)[entry.user] = value;
    return {};
  };
  secret_backend().get = [=](const secret_store::Entry& entry) -> std::expected<std::string, secret_store::Error> {
    std::lock_guard lock(*stored_lock);
    if (auto it = stored->find(entry.user); it != stored->end()) return it->second;
    return std::unexpected(secret_store::Error{secret_store::ErrorKind::NoEntry, "none"});
  };

  std::atomic<int> answered{0};
  auto reply = std::make_shared<Counted>(&answered);
  send(app, "secret_set", {{"name", "k"}, {"value", "first"}}, reply);
  send(app, "secret_get", {{"name", "k"}}, reply);
  send(app, "secret_set", {{"name", "k"}, {"value", "second"}}, reply);
  send(app, "secret_get", {{"name", "k"}}, reply);
  ASSERT_TRUE(eventually([&] { return answered == 4; }));
  std::lock_guard lock(reply->lock);
  ASSERT_EQ(reply->values.size(), 4u);
  EXPECT_EQ(reply->values[1].second, "first");
  EXPECT_EQ(reply->values[3].second, "second");
}

}  // namespace
