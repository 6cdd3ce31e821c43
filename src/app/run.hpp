// The program's entry and its life cycle on the window shell.
#pragma once

#include "shell/shell.hpp"

#include <expected>
#include <string>

[[noreturn]] void run();
std::expected<void, std::string> setup_hook(const shell::AppHandle& app);
void on_run_event(const shell::AppHandle& app, shell::RunEvent event);
