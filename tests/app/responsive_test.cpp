// The window's thread never waits: while a node that ignores the termination
// signal is being stopped and a secret command waits on a slow store, a
// 50 ms timer on the main loop keeps its time. And commands sent in a row to
// one module take effect in that order.
#include "app/dispatch.hpp"
#include "app/secrets.hpp"
#include "node/node_fixture.hpp"
#include "test_app.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {

using namespace node_test;
using shell::json;

// Counts answers; they arrive on the runtime's threads.
struct Counted : shell::Invocation::Reply {
  std::atomic<int>* answered;
  std::mutex lock;
  std::vector<std::pair<bool, json>> values;
  explicit Counted(std::atomic<int>* counter) : answered(counter) {}
  void send(bool ok, json value) override {
    {
      std::lock_guard guard(lock);
      values.emplace_back(ok, std::move(value));
    }
    ++*answered;
  }
};

void send(const shell::AppHandle& app, const std::string& name, json args, std::shared_ptr<Counted> reply) {
  shell::Invocation invocation(name, std::move(args), false, std::move(reply));
  ASSERT_TRUE(dispatch_command(app, invocation));
}

class Responsive : public NodeFixture {
 protected:
  void TearDown() override {
    secret_backend() = SecretBackend{};
    NodeFixture::TearDown();
  }
};

TEST_F(Responsive, MainLoopKeepsTimeWhileCommandsWait) {
  env->stop_wait = 2s;
  const auto app = test_app::make(test_app::unique_identifier("responsive"));
  auto node = make(row_of("ostravine"));
  install_fake(*node, "1.0.0");
  control(*node, {{"ignoreTerm", true}});
  enable_on_disk(*node);
  node_tick(*node, TickKind::command);
  ASSERT_TRUE(eventually([&] { return listening(rpc_port_of(*node)); }));
  {
    auto& state = app.state<NodeState>();
    std::lock_guard lock(state.lock);
    state.nodes["ostravine"] = node;
  }
  secret_backend().get = [](const secret_store::Entry&) -> std::expected<std::string, secret_store::Error> {
    std::this_thread::sleep_for(1500ms);
    return "slow";
  };

  struct Loop {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration worst{};
    std::atomic<int> answered{0};
    int ticks = 0;
  } state;
  auto reply = std::make_shared<Counted>(&state.answered);

  const auto began = std::chrono::steady_clock::now();
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto& s = *static_cast<Loop*>(data);
        const auto now = std::chrono::steady_clock::now();
        s.worst = std::max(s.worst, now - s.last - std::chrono::milliseconds(50));
        s.last = now;
        // Both answers in, and a few ticks past them; or given up.
        if ((s.answered == 2 && ++s.ticks > 3) || s.ticks > 400) g_main_loop_quit(s.loop);
        if (s.answered < 2) ++s.ticks;
        return G_SOURCE_CONTINUE;
      },
      &state);
  // The commands are sent from the loop itself, as the bridge does.
  struct Sends {
    const shell::AppHandle* app;
    std::shared_ptr<Counted> reply;
  } sends{&app, reply};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto& s = *static_cast<Sends*>(data);
        send(*s.app, "node_set_enabled", {{"enabled", false}}, s.reply);
        send(*s.app, "secret_get", {{"name", "slow.one"}}, s.reply);
        return G_SOURCE_REMOVE;
      },
      &sends);
  g_main_loop_run(state.loop);
  g_main_loop_unref(state.loop);

  ASSERT_EQ(state.answered, 2);
  EXPECT_GE(std::chrono::steady_clock::now() - began, env->stop_wait);  // the stop really waited
  EXPECT_LE(state.worst, std::chrono::milliseconds(100));
  EXPECT_FALSE(running(*node));
  std::lock_guard lock(reply->lock);
  for (const auto& [ok, value] : reply->values) EXPECT_TRUE(ok) << value;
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
