// Exchange engine: download, supervision, login and the passthrough to its
// web API and order book.
#pragma once

#include "shell/shell.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct ExchangeEngine;

struct ExchangeState {
  std::mutex lock;
  std::shared_ptr<ExchangeEngine> engine;
};

// Set-up section: makes the record (not yet stored), starts its threads.
std::shared_ptr<ExchangeEngine> exchange_start_section(const shell::AppHandle& app,
                                                       const std::filesystem::path& folder);

shell::json exchange_status(const shell::AppHandle& app);
std::expected<shell::json, std::string> exchange_set_enabled(const shell::AppHandle& app, bool enabled);
// Task commands: they answer through `answer`, from whichever thread ends the work.
void exchange_api(const shell::AppHandle& app, std::string method, std::string path,
                  std::optional<shell::json> body, shell::Answer answer);
void exchange_book(const shell::AppHandle& app, std::string host, std::uint32_t base,
                   std::uint32_t quote, shell::Answer answer);

// Exit: stops the engine.
void exchange_stop(ExchangeEngine& engine);
