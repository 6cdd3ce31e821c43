// A windowless application for tests: the shell's builder with the six module
// states registered, built but never run, and a way to call one command and
// wait for its answer.
#pragma once

#include "app/dispatch.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <string>
#include <string_view>

namespace test_app {

// `identifier` doubles as the secret-store service, so tests running side by
// side pick their own.
shell::AppHandle make(std::string identifier);

// A service name no other test process uses.
std::string unique_identifier(std::string_view what);

struct Outcome {
  bool handled = false;
  bool ok = false;
  shell::json value;  // the answer, or the rejection text
  bool answered_on_caller_thread = false;
};

// Runs one command through `dispatch_command` and waits for its answer (task
// commands answer from the runtime's threads).
Outcome call(const shell::AppHandle& app, std::string name, shell::json args = shell::json::object(),
             bool bytes_payload = false);

// Keeps every answer and counts them; they arrive on the runtime's threads.
struct Counted : shell::Invocation::Reply {
  std::atomic<int>* answered;
  std::mutex lock;
  std::vector<std::pair<bool, shell::json>> values;
  explicit Counted(std::atomic<int>* counter) : answered(counter) {}
  void send(bool ok, shell::json value) override {
    {
      std::lock_guard guard(lock);
      values.emplace_back(ok, std::move(value));
    }
    ++*answered;
  }
};

// Hands one command to the dispatcher without waiting for its answer.
inline void send(const shell::AppHandle& app, const std::string& name, shell::json args,
                 std::shared_ptr<Counted> reply) {
  shell::Invocation invocation(name, std::move(args), false, std::move(reply));
  ASSERT_TRUE(dispatch_command(app, invocation));
}

}  // namespace test_app
