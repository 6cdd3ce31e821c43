// The program's entry and its life cycle on the window shell.
#pragma once

#include "shell/shell.hpp"

#include <expected>
#include <string>

[[noreturn]] void run();
std::expected<void, std::string> setup_hook(const shell::AppHandle& app);
void on_run_event(const shell::AppHandle& app, shell::RunEvent event);

struct FullNode;
struct ExchangeEngine;
struct SimplexCore;

// The stops at Exit, in order: every node, then the exchange engine, then
// private messages, each under its module's state lock, after the exiting
// flag is set. Tests put their own in place to watch the order.
struct ModuleStops {
  void (*node)(FullNode&);
  void (*exchange)(ExchangeEngine&);
  void (*simplex)(SimplexCore&);
};
ModuleStops real_module_stops();
void stop_modules_with(const shell::AppHandle& app, const ModuleStops& stops);
