/*
 * Builds the windowless test application and runs single commands so that a test can wait for
 * their answers. make registers the command dispatcher and six module states on a shell builder,
 * builds it with a fixed config, and stops through shell::fatal if the build fails. call hands one
 * invocation to dispatch_command with a Capture reply, then blocks on the Capture's promise for up
 * to 30 seconds. The Capture also records which thread answered, so a test can tell answers sent
 * inline from those sent by other threads.
 */
#include "test_app.hpp"

#include "app/dispatch.hpp"
#include "chain/chain.hpp"
#include "chain/hub.hpp"
#include "claude/claude.hpp"
#include "exchange/exchange.hpp"
#include "node/node.hpp"
#include "simplex/simplex.hpp"

#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace test_app {

namespace {

struct Capture : shell::Invocation::Reply {
  // A std::promise can be fulfilled only once, so this reply expects a single send.
  std::promise<std::pair<bool, shell::json>> promise;
  std::thread::id thread;
  void send(bool ok, shell::json value) override {
    thread = std::this_thread::get_id();
    promise.set_value({ok, std::move(value)});
  }
};

}  // namespace

shell::AppHandle make(std::string identifier) {
  shell::Builder builder;
  builder.invoke_handler(dispatch_command)
      .manage<ChainState>()
      .manage<NodeState>()
      .manage<ExchangeState>()
      .manage<SimplexState>()
      .manage<HubState>()
      .manage<ClaudeState>();
  shell::Config config;
  config.product_name = "Vantle test";
  config.identifier = std::move(identifier);
  config.version = "0.7.6";
  config.scheme = "vantle";
  config.window.label = "main";
  auto app = builder.build(std::move(config));
  if (!app) shell::fatal("test app: " + app.error());
  return *app;
}

std::string unique_identifier(std::string_view what) {
  // The process id makes the name per-process, for example "test.vantle.secrets.p4242".
  return "test.vantle." + std::string(what) + ".p" + std::to_string(::getpid());
}

Outcome call(const shell::AppHandle& app, std::string name, shell::json args, bool bytes_payload) {
  auto capture = std::make_shared<Capture>();
  auto answered = capture->promise.get_future();
  Outcome outcome;
  {
    shell::Invocation invocation(std::move(name), std::move(args), bytes_payload, capture);
    outcome.handled = dispatch_command(app, invocation);
  }
  // The time limit turns a command that never answers into a fatal stop instead of a hung test.
  if (answered.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    shell::fatal("test app: a command never answered");
  auto [ok, value] = answered.get();
  outcome.ok = ok;
  outcome.value = std::move(value);
  // The answer came inline exactly when the sending thread is the one that called dispatch.
  outcome.answered_on_caller_thread = capture->thread == std::this_thread::get_id();
  return outcome;
}

}  // namespace test_app
