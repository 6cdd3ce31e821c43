// Module set-up: the data folder, then nodes, exchange, private messages and
// last the maker's chain, on the detached start-up thread.
#pragma once

#include "platform/host.hpp"
#include "shell/shell.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct FullNode;
struct ExchangeEngine;
struct SimplexCore;

void start_modules(const shell::AppHandle& app);

// Lets the maker's chain, last of the real sections, start: called at the
// page's first paint, or sooner by the first command that asks the chain.
void let_chain_start();

// The module sections set-up runs, in order. Tests put their own in place to
// watch the order, the folders and the locks; `start_modules` uses the real ones.
struct ModuleSections {
  std::shared_ptr<FullNode> (*node)(const platform::Host&, const std::string& id, const std::filesystem::path&);
  std::shared_ptr<ExchangeEngine> (*exchange)(const platform::Host&, const std::filesystem::path&);
  bool (*simplex_known)(std::string_view identifier);
  std::shared_ptr<SimplexCore> (*simplex)(const platform::Host&, const std::filesystem::path&);
  void (*chain)(const platform::Host&, const std::optional<std::filesystem::path>&);
};

ModuleSections real_module_sections();

void start_modules_with(const shell::AppHandle& app, const ModuleSections& sections);
