/*
 * Connects the private messages module to the host. It builds the shared core for the host's
 * edition, starts the update fetch and the supervisor thread, and serves the commands for status,
 * switching on and off, removal, the websocket address and invites. The host's SimplexState holds
 * the core behind its own mutex, while the core's status and run each have their own lock.
 * Snapshots copy the status under its lock and work on the copy. Switching on or off ends with a
 * tick, so the phase shown is current at once.
 */
#include "simplex/simplex.hpp"

#include "platform/companion/settings.hpp"
#include "simplex/core.hpp"
#include "platform/thread.hpp"

#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view not_ready_text = "private messages aren't ready yet";

using platform::optional_json;

// Copies the core pointer out under the state's lock, so commands can work on it without holding
// that lock.
std::shared_ptr<SimplexCore> stored_core(const platform::Host& host) {
  auto& state = host.state<SimplexState>();
  std::lock_guard lock(state.lock);
  return state.core;
}

void make_db_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::create_directories(folder / "db", ignored);
}

}  // namespace

platform::json simplex_status_json(const SimplexStatus& status) {
  platform::json out;
  out["enabled"] = status.enabled;
  out["phase"] = status.phase;
  out["version"] = optional_json(status.version);
  out["canConnect"] = status.can_connect;
  out["relayHost"] = status.relay_host;
  out["fetchedBytes"] = optional_json(status.fetched_bytes);
  out["fetchTotal"] = optional_json(status.fetch_total);
  out["error"] = optional_json(status.error);
  return out;
}

platform::json simplex_status_snapshot(SimplexCore& core) {
  SimplexStatus copy;
  {
    std::lock_guard lock(core.status_lock);
    copy = core.status;
  }
  // The phase is worked out on the copy. said_phase is told there is a failure only when an error
  // other than the relay refusal is shown.
  copy.phase = SimplexCore::said_phase(copy.phase, copy.error && copy.error != core.relay_refusal);
  return simplex_status_json(copy);
}

// The passworded relay address must already be on the edition, since both can_connect and
// relay_refusal are worked out from it here. A refused relay starts as the status's error.
std::shared_ptr<SimplexCore> simplex_make_core(const fs::path& folder, SimplexEdition edition, SimplexTiming timing) {
  make_db_folder(folder);
  auto core = std::make_shared<SimplexCore>();
  core->folder = folder;
  core->public_key = edition.public_key;
  core->manifest_url = edition.manifest_url;
  core->edition = std::move(edition);
  core->timing = timing;
  core->healthy_after = timing.healthy_after;
  const bool can_connect = simplex_relay_address(core->edition).second;
  core->relay_refusal = simplex_relay_refusal(core->edition);
  const platform::Settings settings = platform::read_settings(folder);
  std::lock_guard lock(core->status_lock);
  core->status = SimplexStatus{.enabled = settings.enabled,
                               .phase = "off",
                               .version = simplex_find_program(folder),
                               .can_connect = can_connect,
                               .relay_host = core->edition.relay_host,
                               .fetched_bytes = std::nullopt,
                               .fetch_total = std::nullopt,
                               .error = core->relay_refusal};
  return core;
}

void simplex_begin(const std::shared_ptr<SimplexCore>& core) {
  bool enabled;
  {
    std::lock_guard lock(core->status_lock);
    enabled = core->status.enabled;
  }
  // The one update check of a run, and only while private messages are on.
  if (enabled) simplex_start_fetch(core);
  // Without its supervisor the module stays idle; the commands still work.
  (void)platform::start_named_thread("simplex", [core] { simplex_supervisor(core); });
}

bool simplex_edition_known(std::string_view identifier) { return simplex_edition_for(identifier).has_value(); }

std::shared_ptr<SimplexCore> simplex_start_section(const platform::Host& host, const fs::path& folder) {
  auto edition = simplex_edition_for(host.identifier);
  if (!edition) return nullptr;
  // Only the default edition reads a passworded relay address. The partner edition has none, so it
  // is never refused and connects through its passwordless address.
  if (host.identifier == simplex_default_identifier)
    edition->relay_address_with_password = simplex_relay_setting(folder);
  auto core = simplex_make_core(folder, std::move(*edition));
  simplex_begin(core);
  return core;
}

std::expected<void, std::string> simplex_apply_enabled(const std::shared_ptr<SimplexCore>& core, bool enabled,
                                                       const std::optional<std::string>& name) {
  const platform::Settings stored = platform::read_settings(core->folder);
  // The display name is fixed the first time it is set.
  std::optional<std::string> keep = stored.name;
  // A name given later is ignored once one is stored, and a new one is sanitized before it is
  // written.
  if (!keep && name) keep = simplex_sanitize_name(*name);
  if (auto written = platform::write_settings(core->folder, enabled, keep); !written) return written;
  core->switched(enabled);
  // Set again after the switch, so a refused relay is still the error shown.
  if (core->relay_refusal) core->set_error(core->relay_refusal);
  if (enabled) {
    // Switching on fetches only when no program is installed.
    if (!simplex_find_program(core->folder)) simplex_start_fetch(core);
  } else {
    simplex_stop(*core);
  }
  // Ticking here updates the phase at once instead of waiting for the supervisor's next tick.
  simplex_tick(*core);
  return {};
}

std::expected<platform::json, std::string> simplex_remove_core(const std::shared_ptr<SimplexCore>& core) {
  // Switching off stops the program before its files are deleted.
  if (auto applied = simplex_apply_enabled(core, false, std::nullopt); !applied)
    return std::unexpected(applied.error());
  std::error_code error;
  // Listing stops at the first error, and each entry's removal errors are ignored, so a removal
  // can leave files behind.
  for (fs::directory_iterator entries(core->folder, error), end; !error && entries != end;
       entries.increment(error)) {
    // The relay setting belongs to whoever set up this computer, not to the
    // program's data, so a removal keeps it.
    if (entries->path().filename() == simplex_relay_file) continue;
    std::error_code ignored;
    fs::remove_all(entries->path(), ignored);
  }
  // The db folder is made again, as simplex_make_core does, so a later start finds it.
  make_db_folder(core->folder);
  {
    std::lock_guard lock(core->status_lock);
    core->status.version.reset();
    core->status.enabled = false;
    core->status.phase = "off";
  }
  return simplex_status_snapshot(*core);
}

std::optional<std::string> simplex_ws_core(SimplexCore& core) {
  std::lock_guard lock(core.run_lock);
  // There is no address until the running program has been marked ready, so callers never get a
  // port that isn't yet accepting.
  if (!core.run || !core.run->ready) return std::nullopt;
  return "ws://127.0.0.1:" + std::to_string(core.run->port);
}

std::optional<platform::json> simplex_status_now(SimplexState& state) {
  // When the lock is free but no core exists, the default status is returned.
  std::unique_lock lock(state.lock, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  if (!state.core) return simplex_status_json(SimplexStatus{});
  return simplex_status_snapshot(*state.core);
}

// The outer none means the state was busy; an inner none means no core, or a program not ready
// yet.
std::optional<std::optional<std::string>> simplex_ws_now(SimplexState& state) {
  std::unique_lock lock(state.lock, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  if (!state.core) return std::optional<std::string>{};
  return simplex_ws_core(*state.core);
}

platform::json simplex_status(const platform::Host& host) {
  auto& state = host.state<SimplexState>();
  std::lock_guard lock(state.lock);
  if (!state.core) return simplex_status_json(SimplexStatus{});
  return simplex_status_snapshot(*state.core);
}

std::expected<platform::json, std::string> simplex_set_enabled(const platform::Host& host, bool enabled,
                                                            const std::optional<std::string>& name) {
  auto core = stored_core(host);
  if (!core) return std::unexpected(std::string(not_ready_text));
  if (auto applied = simplex_apply_enabled(core, enabled, name); !applied) return std::unexpected(applied.error());
  return simplex_status_snapshot(*core);
}

std::expected<platform::json, std::string> simplex_remove(const platform::Host& host) {
  auto core = stored_core(host);
  if (!core) return std::unexpected(std::string(not_ready_text));
  return simplex_remove_core(core);
}

std::expected<std::optional<std::string>, std::string> simplex_ws(const platform::Host& host) {
  auto& state = host.state<SimplexState>();
  std::lock_guard lock(state.lock);
  if (!state.core) return std::optional<std::string>{};
  return simplex_ws_core(*state.core);
}

void simplex_invite_post(const platform::Host& host, std::string base, platform::json body, platform::Answer answer) {
  std::optional<SimplexEdition> edition;
  {
    auto& state = host.state<SimplexState>();
    std::lock_guard lock(state.lock);
    // The edition is copied under the lock, so the posting thread never touches shared state.
    if (state.core) edition = state.core->edition;
  }
  if (!edition) {
    answer(std::unexpected(std::string(not_ready_text)));
    return;
  }
  // The request blocks for up to its time-out, so it gets a thread of its own.
  try {
    // The thread is detached and owns its copies, and answer is called from that thread with the
    // send's result.
    std::thread([edition = std::move(*edition), base = std::move(base), body = std::move(body),
                 answer = std::move(answer)] { answer(simplex_invite_send(edition, base, body)); })
        .detach();
  } catch (const std::system_error&) {
    platform::fatal("failed to spawn thread");
  }
}
