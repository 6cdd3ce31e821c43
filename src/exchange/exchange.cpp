// The exchange record, its set-up section and the two synchronous commands.
#include "exchange/exchange.hpp"

#include "platform/companion/settings.hpp"
#include "platform/services.hpp"
#include "platform/thread.hpp"

#include <system_error>
#include <thread>

namespace {

// Copies the shared pointer under the state lock, so the caller keeps the engine alive after the
// lock is released; empty when none is stored.
std::shared_ptr<ExchangeEngine> stored_engine(const platform::Host& host) {
  auto& state = host.state<ExchangeState>();
  std::lock_guard lock(state.lock);
  return state.engine;
}

std::string builtin_manifest_url() {
  return "https://" + std::string(services::maker_web_host) + "/app/exchange/latest.json";
}

}  // namespace

// Both manifest fields start as the same built-in URL, and the engine's service is the given
// identifier.
std::shared_ptr<ExchangeEngine> exchange_make_engine(const std::filesystem::path& folder, std::string service) {
  auto engine = std::make_shared<ExchangeEngine>();
  engine->folder = folder;
  engine->public_key = std::string(services::maker_public_key);
  engine->manifest_url = builtin_manifest_url();
  engine->builtin_manifest_url = engine->manifest_url;
  engine->web_host = std::string(services::maker_web_host);
  engine->service = std::move(service);
  return engine;
}

// Absent optional fields are written as JSON null instead of being left out, so all seven keys are
// always present.
platform::json exchange_status_json(const ExchangeStatus& status) {
  auto optional = [](const auto& value) -> platform::json {
    if (value) return *value;
    return nullptr;
  };
  platform::json out = platform::json::object();
  out["enabled"] = status.enabled;
  out["phase"] = status.phase;
  out["version"] = optional(status.version);
  out["network"] = status.network;
  out["fetchedBytes"] = optional(status.fetched_bytes);
  out["fetchTotal"] = optional(status.fetch_total);
  out["error"] = optional(status.error);
  return out;
}

// Copies status under status_lock and replaces its phase with said_phase's view of it, given
// whether an error is set.
ExchangeStatus exchange_status_snapshot(ExchangeEngine& engine) {
  std::lock_guard lock(engine.status_lock);
  ExchangeStatus copy = engine.status;
  copy.phase = ExchangeEngine::said_phase(copy.phase, copy.error.has_value());
  return copy;
}

bool exchange_read_enabled(const std::filesystem::path& folder) { return platform::read_settings(folder).enabled; }

std::shared_ptr<ExchangeEngine> exchange_start_section(const platform::Host& host,
                                                       const std::filesystem::path& folder) {
  // A failure to create the folder is ignored, and set-up goes on.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  auto engine = exchange_make_engine(folder, host.identifier);
  bool enabled = exchange_read_enabled(folder);
  {
    std::lock_guard lock(engine->status_lock);
    engine->status.enabled = enabled;
    engine->status.version = exchange_find_program(folder);
  }
  // The one update check per application start.
  if (enabled) exchange_start_fetch(engine);
  // Without its thread nothing supervises the engine; the commands still work.
  (void)platform::start_named_thread("exchange", [engine] { exchange_supervisor(engine); });
  return engine;
}

std::optional<platform::json> exchange_status_now(ExchangeState& state) {
  // Only tries the lock: answers nullopt instead of blocking when another thread holds it, where
  // exchange_status waits.
  std::unique_lock lock(state.lock, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  if (!state.engine) return exchange_status_json(ExchangeStatus{});
  return exchange_status_json(exchange_status_snapshot(*state.engine));
}

platform::json exchange_status(const platform::Host& host) {
  auto& state = host.state<ExchangeState>();
  std::lock_guard lock(state.lock);
  if (!state.engine) return exchange_status_json(ExchangeStatus{});
  return exchange_status_json(exchange_status_snapshot(*state.engine));
}

std::expected<platform::json, std::string> exchange_set_enabled_on(const std::shared_ptr<ExchangeEngine>& engine,
                                                                bool enabled) {
  // The setting is written first; if writing fails, nothing else changes and the error is
  // returned.
  if (auto written = platform::write_settings(engine->folder, enabled); !written) return std::unexpected(written.error());
  engine->switched(enabled);
  if (enabled) {
    // Switching on asks the secret store again, even after it failed.
    std::lock_guard lock(engine->password_lock);
    engine->store_failure.reset();
  }
  {
    // A fresh try: a failing login is shown again only once it fails again.
    std::lock_guard lock(engine->run_lock);
    if (engine->run) engine->run->login_failing = false;
  }
  if (enabled) {
    // Switching on fetches only when no program is found in the folder.
    if (!exchange_find_program(engine->folder)) exchange_start_fetch(engine);
  } else {
    exchange_stop(*engine);
  }
  // The login waits on the engine for minutes at worst: the supervisor does
  // it, woken now, so the window never waits for it.
  exchange_tick(*engine, false);
  exchange_wake_supervisor(*engine);
  return exchange_status_json(exchange_status_snapshot(*engine));
}

std::expected<platform::json, std::string> exchange_set_enabled(const platform::Host& host, bool enabled) {
  auto engine = stored_engine(host);
  if (!engine) return std::unexpected("the exchange isn't ready yet");
  return exchange_set_enabled_on(engine, enabled);
}

namespace {

// Runs `work` on a fresh unnamed thread and answers with its result.
template <class Work> void answer_from_worker(platform::Answer answer, Work work) {
  // The thread is detached, so answer runs on it once work returns; a thread that can't be spawned
  // goes to platform::fatal.
  try {
    std::thread([answer = std::move(answer), work = std::move(work)]() mutable { answer(work()); }).detach();
  } catch (const std::system_error&) {
    platform::fatal("failed to spawn thread");
  }
}

}  // namespace

void exchange_api(const platform::Host& host, std::string method, std::string path, std::optional<platform::json> body,
                  platform::Answer answer) {
  auto engine = stored_engine(host);
  if (!engine) return answer(std::unexpected("the exchange isn't ready yet"));
  // A JSON null body counts as no body, which exchange_request then sends as {} for a POST.
  if (body && body->is_null()) body.reset();
  // The engine pointer is copied into the worker, so the engine lives until the call ends even if
  // the stored one changes.
  answer_from_worker(std::move(answer), [engine, method = std::move(method), path = std::move(path),
                                         body = std::move(body)]() mutable {
    return exchange_api_call(*engine, method, path, std::move(body));
  });
}

// module is the application handle; host is the market's host name passed on to the book request.
void exchange_book(const platform::Host& module, std::string host, std::uint32_t base, std::uint32_t quote,
                   platform::Answer answer) {
  auto engine = stored_engine(module);
  if (!engine) return answer(std::unexpected("the exchange isn't ready yet"));
  // The websocket fetch blocks for up to the book timings, so it runs on a worker that answers
  // when done.
  answer_from_worker(std::move(answer), [engine, host = std::move(host), base, quote] {
    return exchange_fetch_book(*engine, host, base, quote);
  });
}
