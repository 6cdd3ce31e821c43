// The program's own commands: names, arguments, main thread or task.
#pragma once

#include "shell/shell.hpp"

// Answers false for a name that is not one of ours; the shell then rejects
// the call with "Command {} not found".
bool dispatch_command(const shell::AppHandle& app, shell::Invocation& invocation);
