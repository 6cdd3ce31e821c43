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

namespace {

std::filesystem::path pid_file(const ExchangeEngine& engine) { return engine.folder / "engine.pid"; }
std::filesystem::path password_file(const ExchangeEngine& engine) { return engine.folder / "app-password"; }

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

// The start of an answer for the failure text: the body as it came (which
// the request keeps as `msg` when it isn't JSON), cut on a character's edge.
std::string answer_start(const platform::json& answer) {
  const bool wrapped = answer.is_object() && answer.contains("msg") && answer["msg"].is_string();
  std::string text = wrapped ? answer["msg"].get<std::string>() : answer.dump();
  if (text.size() > 200) {
    std::size_t end = 200;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end) + "…";
  }
  return text;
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
  // Only a plain yes or no is taken: an answer that can't be read is never a
  // "no", which would make a new password and set the engine up again.
  const auto said = asked->answer.is_object() ? asked->answer.find("initialized") : asked->answer.end();
  if (!asked->answer.is_object() || said == asked->answer.end() || !said->is_boolean())
    return std::unexpected("the exchange engine's answer about its set-up couldn't be read: " +
                           answer_start(asked->answer));
  const bool initialized = said->get<bool>();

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
        engine.run->up_since = std::chrono::steady_clock::now();
      }
    }
    engine.set_error(std::nullopt);
    return;
  }
  // The engine needs a while to come up: stay quiet about that time.
  if (std::chrono::steady_clock::now() - login.started < engine.timings.login_grace) return;
  engine.set_error(outcome.error());
  std::lock_guard lock(engine.run_lock);
  if (engine.run && engine.run->serial == login.serial) engine.run->login_failing = true;
}

// ---- Start. ----

std::expected<ExchangeRun, std::string> start_engine(ExchangeEngine& engine, const std::string& installed) {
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
  return ExchangeRun{.serial = engine.next_serial++,
                     .cookie = std::nullopt,
                     .started = std::chrono::steady_clock::now(),
                     .child = std::move(*child),
                     .port = *port};
}

platform::companion::Program<ExchangeRun> program_of(ExchangeEngine& engine) {
  return {.pid_file = pid_file(engine),
          .process_name = "bisonw",
          .stop_wait = engine.timings.stop_wait,
          .start = [&engine](const std::string& version) { return start_engine(engine, version); },
          .ended_text = [&engine](const platform::ExitStatus& ended) {
            auto detail = exchange_log_detail(engine.folder / "engine.log");
            return "the exchange engine stopped (" + ended.text() + ")" + (detail.empty() ? "" : ": " + detail);
          }};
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

  engine.tick(enabled, installed, program_of(engine));
  if (login) handshake(engine);
  // Failures are forgotten only once the engine has stayed up a while after
  // its login: one that logs in and dies soon after still counts.
  std::optional<std::chrono::steady_clock::time_point> up;
  {
    std::lock_guard lock(engine.run_lock);
    if (engine.run) up = engine.run->up_since;
  }
  if (up) engine.forget_failures_once_up_since(*up);

  std::string phase;
  {
    std::lock_guard lock(engine.run_lock);
    // A login that keeps failing is shown, not left "starting" for ever.
    if (engine.run) phase = engine.run->cookie ? "ready" : engine.run->login_failing ? "error" : "starting";
  }
  if (phase.empty()) phase = engine.phase_without_program(enabled, fetching, installed.has_value());
  std::lock_guard lock(engine.status_lock);
  engine.status.enabled = enabled;
  engine.status.phase = phase;
}

void exchange_wake_supervisor(ExchangeEngine& engine) { engine.wake(); }

void exchange_supervisor(std::shared_ptr<ExchangeEngine> engine) {
  engine->supervise(engine->timings.tick_interval, [&engine] { exchange_tick(*engine); });
}

void exchange_stop(ExchangeEngine& engine) { engine.stop(program_of(engine)); }
