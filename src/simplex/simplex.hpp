// Private messages: the per-edition program, its supervision as a local bot,
// its websocket address and invite posts.
#pragma once

#include "platform/host.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct SimplexCore;

struct SimplexState {
  std::mutex lock;
  std::shared_ptr<SimplexCore> core;
};

// True when the application identifier selects a private-messages edition.
bool simplex_edition_known(std::string_view identifier);

// Set-up section: makes the record for the identifier's edition (not yet
// stored) and starts its threads; null when no edition matches. The default
// edition's relay address with its password is read here, from the
// environment variable VANTLE_SIMPLEX_RELAY or else the file "relay-address"
// in `folder`.
std::shared_ptr<SimplexCore> simplex_start_section(const platform::Host& host,
                                                   const std::filesystem::path& folder);

platform::json simplex_status(const platform::Host& host);
std::expected<platform::json, std::string> simplex_set_enabled(const platform::Host& host, bool enabled,
                                                            const std::optional<std::string>& name);
std::expected<platform::json, std::string> simplex_remove(const platform::Host& host);
std::expected<std::optional<std::string>, std::string> simplex_ws(const platform::Host& host);
// `simplex_status` and `simplex_ws` without waiting, for the window's thread:
// none while another thread holds the state's lock.
std::optional<platform::json> simplex_status_now(SimplexState& state);
std::optional<std::optional<std::string>> simplex_ws_now(SimplexState& state);
void simplex_invite_post(const platform::Host& host, std::string base, platform::json body,
                         platform::Answer answer);

// Exit: stops the program.
void simplex_stop(SimplexCore& core);
