// The program's own commands: names, arguments, main thread or task.
#pragma once

#include "shell/shell.hpp"

#include <expected>
#include <optional>
#include <string>

// Answers false for a name that is not one of ours; the shell then rejects
// the call with "Command {} not found".
bool dispatch_command(const shell::AppHandle& app, shell::Invocation& invocation);

// A text answers as a JSON string, nothing as null, a failure rejects.
void answer_optional_text(shell::Invocation& invocation,
                          std::expected<std::optional<std::string>, std::string> outcome);
