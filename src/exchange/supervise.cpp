// Keeps the engine running while the module is enabled, and turns it into a
// logged-in session with an application password that never leaves the back
// end: it lives in the desktop's secret store (a 0600 file only where the
// store can't be reached) and is sent only to the engine on 127.0.0.1.
#include "exchange/exchange.hpp"

#include "platform/net.hpp"
#include "platform/files.hpp"
#include "platform/secret_store.hpp"

#include <sys/random.h>

#include <cerrno>
#include <thread>

namespace {

using platform::companion::restart_limit;

std::filesystem::path pid_file(const ExchangeEngine& engine) { return engine.folder / "engine.pid"; }
std::filesystem::path password_file(const ExchangeEngine& engine) { return engine.folder / "app-password"; }

void set_error(ExchangeEngine& engine, std::optional<std::string> error) {
  std::lock_guard lock(engine.status_lock);
  engine.status.error = std::move(error);
}

bool has_run(ExchangeEngine& engine) {
  std::lock_guard lock(engine.run_lock);
  return engine.run.has_value();
}

// ---- The application password. ----

secret_store::Entry password_entry(const ExchangeEngine& engine) {
  return {engine.service, std::string(exchange_password_secret)};
}

std::optional<std::string> password_in_file(const ExchangeEngine& engine) {
  auto text = platform::read_file(password_file(engine));
  if (!text) return std::nullopt;
  auto password = exchange_trimmed(*text);
  if (password.empty()) return std::nullopt;
  return password;
}

// The 0600 file, written through a temporary file made afresh, so no older
// temporary file can lend it wider permissions.
std::expected<void, std::string> write_password_file(const ExchangeEngine& engine, const std::string& password) {
  std::error_code ignored;
  std::filesystem::remove(engine.folder / "app-password.tmp", ignored);
  return platform::replace_file(password_file(engine), password, 0600);
}

void remove_password_file(const ExchangeEngine& engine) {
  std::error_code ignored;
  std::filesystem::remove(password_file(engine), ignored);
}

struct KnownPassword {
  std::optional<std::string> password;
  std::optional<std::string> store_failure;  // the store could not be asked
};

// The password kept so far: the store's, else the file's. A file left from
// where the store was out of reach moves into the store once it answers.
KnownPassword known_password(ExchangeEngine& engine) {
  {
    // A store that couldn't be read is not asked again (with its unlock
    // prompt) on every tick: only once the member switches the exchange on.
    std::lock_guard lock(engine.password_lock);
    if (engine.store_failure) return {password_in_file(engine), engine.store_failure};
  }
  auto stored = secret_store::get_password(password_entry(engine));
  if (stored && !exchange_trimmed(*stored).empty()) {
    remove_password_file(engine);
    return {exchange_trimmed(*stored), std::nullopt};
  }
  bool store_answered = stored || stored.error().kind == secret_store::ErrorKind::NoEntry;
  auto from_file = password_in_file(engine);
  if (!store_answered) {
    std::lock_guard lock(engine.password_lock);
    engine.store_failure = stored.error().text;
    return {from_file, stored.error().text};
  }
  if (from_file && secret_store::set_password(password_entry(engine), *from_file)) remove_password_file(engine);
  return {from_file, std::nullopt};
}

std::expected<std::string, std::string> new_password() {
  unsigned char bytes[32];
  std::size_t done = 0;
  while (done < sizeof bytes) {
    ssize_t got = getrandom(bytes + done, sizeof bytes - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::unexpected("no randomness available on this computer");
    done += static_cast<std::size_t>(got);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string password;
  for (auto byte : bytes) {
    password += hex[byte >> 4];
    password += hex[byte & 15];
  }
  return password;
}

std::expected<void, std::string> keep_password(const ExchangeEngine& engine, const std::string& password) {
  if (secret_store::set_password(password_entry(engine), password)) return {};
  return write_password_file(engine, password);
}

// ---- Login. ----

bool json_true(const platform::json& answer, const char* key) {
  if (!answer.is_object()) return false;
  auto value = answer.find(key);
  return value != answer.end() && value->is_boolean() && value->get<bool>();
}

std::string answer_msg(const platform::json& answer) {
  if (!answer.is_object() || !answer.contains("msg")) return "null";
  return answer["msg"].dump();
}

struct Login {
  std::uint16_t port;
  std::uint64_t serial;
  std::chrono::steady_clock::time_point started;
};

// Sets up the engine's password on first use and logs in: the cookie, or why not.
std::expected<std::string, std::string> log_in(ExchangeEngine& engine, const Login& login) {
  auto timeout = engine.timings.request_timeout;
  auto known = known_password(engine);
  // Asked before any new password is made: an engine set up earlier must
  // never be given up for a password we no longer have.
  auto asked = exchange_request(login.port, "GET", "/isinitialized", std::nullopt, std::nullopt, timeout);
  if (!asked) return std::unexpected(asked.error());
  bool initialized = json_true(asked->answer, "initialized");

  std::string password;
  if (known.password) {
    password = *known.password;
  } else if (initialized) {
    if (known.store_failure)
      return std::unexpected("couldn't read the exchange password from this computer's secure store: " +
                             *known.store_failure);
    return std::unexpected("the exchange engine was set up with a password this computer no longer has");
  } else {
    auto made = new_password();
    if (!made) return std::unexpected(made.error());
    if (auto kept = keep_password(engine, *made); !kept) return std::unexpected(kept.error());
    password = *made;
  }

  platform::json pass = platform::json::object();
  pass["pass"] = password;
  if (!initialized) {
    auto init = exchange_request(login.port, "POST", "/init", pass, std::nullopt, timeout);
    if (!init) return std::unexpected(init.error());
    if (!json_true(init->answer, "ok"))
      return std::unexpected("couldn't set up the exchange engine: " + answer_msg(init->answer));
  }
  auto opened = exchange_request(login.port, "POST", "/login", pass, std::nullopt, timeout);
  if (!opened) return std::unexpected(opened.error());
  if (!json_true(opened->answer, "ok"))
    return std::unexpected("couldn't open the exchange engine: " + answer_msg(opened->answer));
  std::string cookie;
  for (std::size_t i = 0; i < opened->cookies.size(); ++i) {
    if (i > 0) cookie += "; ";
    cookie += opened->cookies[i];
  }
  return cookie;
}

void handshake(ExchangeEngine& engine) {
  std::unique_lock busy(engine.login_lock, std::try_to_lock);
  if (!busy) return;  // another tick is logging in
  Login login;
  {
    std::lock_guard lock(engine.run_lock);
    if (!engine.run || engine.run->cookie) return;
    login = {engine.run->port, engine.run->serial, engine.run->started};
  }
  auto outcome = log_in(engine, login);
  if (outcome) {
    {
      std::lock_guard lock(engine.run_lock);
      if (engine.run && engine.run->serial == login.serial) {
        engine.run->cookie = *outcome;
        engine.run->login_failing = false;
      }
    }
    engine.attempts.reset();
    set_error(engine, std::nullopt);
    return;
  }
  // The engine needs a while to come up: stay quiet about that time.
  if (std::chrono::steady_clock::now() - login.started < engine.timings.login_grace) return;
  set_error(engine, outcome.error());
  std::lock_guard lock(engine.run_lock);
  if (engine.run && engine.run->serial == login.serial) engine.run->login_failing = true;
}

// ---- Start. ----

std::expected<void, std::string> start_engine(ExchangeEngine& engine, const std::string& installed) {
  platform::clear_stale_program(pid_file(engine), "bisonw", engine.timings.stop_wait);
  auto port = platform::free_port();
  if (!port) return std::unexpected(std::string(platform::no_free_port_text));
  auto log = platform::open_log(engine.folder / "engine.log");
  if (!log) return std::unexpected(log.error());

  platform::Command command;
  command.program = engine.folder / exchange_program_name(installed);
  command.args = {"--testnet", "--appdata", (engine.folder / "data").string(), "--webaddr",
                  "127.0.0.1:" + std::to_string(*port), "--log=info"};
  command.err = platform::Stdio::to(log->get());
  auto child = platform::spawn(command);
  if (!child) return std::unexpected("the exchange engine wouldn't start: " + child.error());

  (void)platform::write_pid_file(pid_file(engine), child->pid());
  std::lock_guard lock(engine.run_lock);
  engine.run.emplace(ExchangeRun{engine.next_serial++, std::nullopt, std::chrono::steady_clock::now(),
                                 std::move(*child), *port, false});
  std::lock_guard status(engine.status_lock);
  engine.status.version = installed;
  return {};
}

std::string phase(ExchangeEngine& engine, bool enabled, bool fetching, bool installed) {
  {
    std::lock_guard lock(engine.run_lock);
    if (engine.run) {
      if (engine.run->cookie) return "ready";
      // A login that keeps failing is shown, not left "starting" for ever.
      return engine.run->login_failing ? "error" : "starting";
    }
  }
  if (!enabled) return "off";
  if (fetching) return "fetching";
  if (engine.attempts.count() >= restart_limit) return "error";
  if (installed) return "starting";
  std::lock_guard lock(engine.status_lock);
  return engine.status.error ? "error" : "starting";
}

}  // namespace

bool exchange_pid_is_ours(std::uint32_t pid) { return platform::program_is_named(pid, "bisonw"); }

std::string exchange_log_detail(const std::filesystem::path& log) {
  auto lines = platform::read_log_tail(log);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    if (line->find("[ERR]") != std::string::npos || line->find("[CRT]") != std::string::npos) return exchange_trimmed(*line);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    if (!exchange_trimmed(*line).empty()) return exchange_trimmed(*line);
  return {};
}

void exchange_tick(ExchangeEngine& engine, bool login) {
  bool enabled = exchange_read_enabled(engine.folder);
  auto installed = exchange_find_program(engine.folder);
  const bool fetching = engine.fetching.is_set();

  // An engine that ended by itself.
  std::optional<platform::ExitStatus> ended;
  {
    std::lock_guard lock(engine.run_lock);
    if (engine.run) {
      ended = engine.run->child.try_wait();
      if (ended) engine.run.reset();
    }
  }
  if (ended) {
    engine.attempts.add();
    auto detail = exchange_log_detail(engine.folder / "engine.log");
    set_error(engine, "the exchange engine stopped (" + ended->text() + ")" + (detail.empty() ? "" : ": " + detail));
  }

  // A program other than the installed one is running.
  if (platform::companion::runs_other_version(engine.run_lock, engine.run, engine.status_lock, engine.status,
                                             installed))
    exchange_stop(engine);

  bool may_run = enabled && installed && engine.attempts.count() < restart_limit;
  if (!may_run && has_run(engine)) exchange_stop(engine);

  if (may_run) {
    std::lock_guard starting(engine.start_lock);
    if (!has_run(engine) && engine.stops_under_way == 0 && platform::companion::may_start()) {
      if (auto started = start_engine(engine, *installed); !started) {
        set_error(engine, started.error());
        engine.attempts.add();
      }
    }
  }

  if (login) handshake(engine);

  auto now = phase(engine, enabled, fetching, installed.has_value());
  std::lock_guard lock(engine.status_lock);
  engine.status.enabled = enabled;
  engine.status.phase = now;
}

void exchange_wake_supervisor(ExchangeEngine& engine) {
  {
    std::lock_guard lock(engine.wake_lock);
    engine.woken = true;
  }
  engine.wake.notify_all();
}

void exchange_supervisor(std::shared_ptr<ExchangeEngine> engine) {
  for (;;) {
    exchange_tick(*engine);
    std::unique_lock lock(engine->wake_lock);
    engine->wake.wait_for(lock, engine->timings.tick_interval, [&] { return engine->woken; });
    engine->woken = false;
  }
}

void exchange_stop(ExchangeEngine& engine) {
  decltype(engine.run) run;
  {
    // A start under way finishes first, so the stop sees what it started.
    std::lock_guard starting(engine.start_lock);
    run = platform::companion::take_run(engine.run_lock, engine.run);
    if (!run) return;
    ++engine.stops_under_way;
  }
  // The engine ends (up to the wait, then killed) with no lock held.
  std::error_code ignored;
  std::filesystem::remove(pid_file(engine), ignored);
  platform::stop_child(run->child, engine.timings.stop_wait);
  --engine.stops_under_way;
}
