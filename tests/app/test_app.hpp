// A windowless application for tests: the shell's builder with the six module
// states registered, built but never run, and a way to call one command and
// wait for its answer.
#pragma once

#include "shell/shell.hpp"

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

}  // namespace test_app
