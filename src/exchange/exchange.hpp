// Exchange engine: download, supervision, login and the passthrough to its
// web API and order book.
//
// Locks of an ExchangeEngine, where two are held at once: ExchangeState's lock
// before the supervised program's (whose order platform/companion/supervised.hpp
// gives). `login_lock` is taken before any of those and never while one is held.
#pragma once

#include "platform/companion/supervised.hpp"
#include "platform/process.hpp"
#include "platform/host.hpp"


#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct ExchangeEngine;

struct ExchangeState {
  std::mutex lock;
  std::shared_ptr<ExchangeEngine> engine;
};

// Set-up section: makes the record (not yet stored), starts its threads.
std::shared_ptr<ExchangeEngine> exchange_start_section(const platform::Host& host,
                                                       const std::filesystem::path& folder);

platform::json exchange_status(const platform::Host& host);
// `exchange_status` without waiting, for the window's thread: none while
// another thread holds the state's lock.
std::optional<platform::json> exchange_status_now(ExchangeState& state);
std::expected<platform::json, std::string> exchange_set_enabled(const platform::Host& host, bool enabled);
// Task commands: they answer through `answer`, from whichever thread ends the work.
void exchange_api(const platform::Host& host, std::string method, std::string path,
                  std::optional<platform::json> body, platform::Answer answer);
void exchange_book(const platform::Host& module, std::string host, std::uint32_t base,
                   std::uint32_t quote, platform::Answer answer);

// Exit: stops the engine.
void exchange_stop(ExchangeEngine& engine);

// ---- The module's inside, open to its tests. ----

using Millis = std::chrono::milliseconds;

// Waits and intervals; tests shorten them.
struct ExchangeTimings {
  Millis tick_interval{3000};
  Millis stop_wait{10000};
  Millis stop_poll{200};
  Millis login_grace{60000};  // login failures stay quiet this long after a start
  Millis request_timeout{120000};
  Millis fetch_timeout{600000};
  Millis book_connect_timeout{3000};
  Millis book_read_timeout{20000};
  Millis book_deadline{20000};
};

struct ExchangeStatus {
  bool enabled = false;
  std::string phase = "off";
  std::optional<std::string> version;
  std::string network = "testnet";
  std::optional<std::uint64_t> fetched_bytes;
  std::optional<std::uint64_t> fetch_total;
  std::optional<std::string> error;
};

// The running engine.
struct ExchangeRun {
  std::uint64_t serial = 0;  // tells one run from the next
  std::optional<std::string> cookie;
  std::chrono::steady_clock::time_point started;
  platform::Child child;
  std::uint16_t port = 0;
  bool login_failing = false;  // a login failure has been shown for this run
  std::optional<std::chrono::steady_clock::time_point> up_since;  // logged in
};

// The supervised engine (see platform/companion/supervised.hpp) and what the
// exchange keeps beside it.
struct ExchangeEngine : platform::companion::Supervised<ExchangeRun, ExchangeStatus> {
  std::filesystem::path folder;
  std::string public_key;     // base64 of a minisign public-key file
  std::string manifest_url;
  std::string builtin_manifest_url;  // decides the allowed download prefix
  std::string web_host;              // named in download failure texts
  std::string service;               // secret-store service
  ExchangeTimings timings;

  std::uint64_t next_serial = 1;  // under start_lock

  std::mutex login_lock;  // one login at a time

  // Why the secret store couldn't be read for the engine's password; while
  // set the store is not asked again. Cleared when the exchange is switched on.
  std::mutex password_lock;  // taken last
  std::optional<std::string> store_failure;
};

// A record with the built-in addresses and key, nothing started.
std::shared_ptr<ExchangeEngine> exchange_make_engine(const std::filesystem::path& folder, std::string service);

platform::json exchange_status_json(const ExchangeStatus& status);
ExchangeStatus exchange_status_snapshot(ExchangeEngine& engine);
bool exchange_read_enabled(const std::filesystem::path& folder);
std::expected<platform::json, std::string> exchange_set_enabled_on(const std::shared_ptr<ExchangeEngine>& engine,
                                                                bool enabled);

// Supervision.
void exchange_supervisor(std::shared_ptr<ExchangeEngine> engine);
// One supervision step. `login` false leaves the login to the supervisor, so
// a command on the main thread never waits on the engine's API.
void exchange_tick(ExchangeEngine& engine, bool login = true);
void exchange_wake_supervisor(ExchangeEngine& engine);
bool exchange_pid_is_ours(std::uint32_t pid);
std::string exchange_log_detail(const std::filesystem::path& log);
inline constexpr std::string_view exchange_password_secret = "exchange.app-password";

// API passthrough.
// Bytes as UTF-8 text, each invalid byte shown as U+FFFD.
std::string exchange_lossy_text(std::string_view bytes);
// Without white space at either end.
std::string exchange_trimmed(std::string_view text);
struct ExchangeRoute {
  std::string_view method;
  std::string_view path;
};
extern const std::vector<ExchangeRoute> exchange_routes;

struct ExchangeAnswer {
  platform::json answer;
  std::vector<std::string> cookies;
};
std::expected<ExchangeAnswer, std::string> exchange_request(std::uint16_t port, const std::string& method,
                                                            const std::string& path,
                                                            const std::optional<platform::json>& body,
                                                            const std::optional<std::string>& cookie,
                                                            Millis timeout = Millis(120000));
std::expected<platform::json, std::string> exchange_api_call(ExchangeEngine& engine, const std::string& method,
                                                          const std::string& path, std::optional<platform::json> body);

// Order book.
std::string exchange_book_request(const std::string& host, std::uint32_t base, std::uint32_t quote);
struct BookKeepReading {};
// A book, a failure text, or keep reading.
std::variant<platform::json, std::string, BookKeepReading> exchange_book_message(const platform::json& message);
std::expected<platform::json, std::string> exchange_fetch_book(ExchangeEngine& engine, const std::string& host,
                                                            std::uint32_t base, std::uint32_t quote);

// Download.
std::optional<std::string> exchange_find_program(const std::filesystem::path& folder);
std::string exchange_program_name(const std::string& version);
void exchange_start_fetch(const std::shared_ptr<ExchangeEngine>& engine);
void exchange_fetch(ExchangeEngine& engine);
