// Assistant runner: finds the `claude` program, runs prompts and streams
// their output to the pages as `claude` events.
#pragma once

#include "shell/shell.hpp"

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct ClaudeRun;

struct ClaudeState {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<ClaudeRun>> runs;
};

// Task command: answers {found, version}.
void claude_status(const shell::AppHandle& app, shell::Answer answer);
std::expected<void, std::string> claude_ask(const shell::AppHandle& app, const std::string& id,
                                            const std::string& system, const std::string& prompt);
void claude_stop(const shell::AppHandle& app, const std::string& id);
