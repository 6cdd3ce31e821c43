// Assistant runner: finds the `claude` program, runs prompts and streams
// their output to the pages as `claude` events.
#pragma once

#include "platform/process.hpp"
#include "platform/host.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Each run's `claude`, by run id, its pipes already taken out. An entry
// stays until the run's reader reaches the end of output; only then does the
// reader take the child out and wait for it, so a stop never signals a
// process that has been reaped.
struct ClaudeState {
  std::mutex lock;  // held only to insert, look up and kill, or remove
  std::map<std::string, platform::Child> runs;
};

// What a run needs from the application. The commands build it from the
// application handle; tests build it with their own event sink.
struct ClaudeHost {
  ClaudeState* state = nullptr;
  std::function<std::optional<std::filesystem::path>()> data_dir;
  std::function<void(platform::json)> emit;  // one `claude` event payload; may be called from any thread
};
ClaudeHost claude_host(const platform::Host& host);

// The folders searched for the program, joined with ":"; also the PATH of
// every `claude` we start.
std::string claude_search_path();
std::optional<std::filesystem::path> claude_find_program();
// The program with our environment, PATH replaced and the API key removed.
platform::Command claude_command(const std::filesystem::path& program);

// {found, version}; blocks while the version query runs.
platform::json claude_probe();
std::expected<void, std::string> start_claude_run(const ClaudeHost& host, const std::string& id,
                                                  const std::string& system, const std::string& prompt);
void stop_claude_run(ClaudeState& state, const std::string& id);

// Task command: answers {found, version}.
void claude_status(const platform::Host& host, platform::Answer answer);
std::expected<void, std::string> claude_ask(const platform::Host& host, const std::string& id,
                                            const std::string& system, const std::string& prompt);
void claude_stop(const platform::Host& host, const std::string& id);
