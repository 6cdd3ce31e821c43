// What the exchange tests share: a module folder with the fake engine
// installed, a record with short waits, the fake's script and request log,
// and the record's own secret-store entry, removed at the end.
#pragma once

#include "support/bare_host.hpp"
#include "support/wait.hpp"

#include "platform/net.hpp"
#include "platform/companion/settings.hpp"
#include "exchange/exchange.hpp"
#include "fakes/http/fake_http.hpp"
#include "platform/secret_store.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/random.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace exchange_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = platform::json;

using test_support::eventually;

inline std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline void install_fake(const fs::path& folder, const std::string& version) {
  auto target = folder / exchange_program_name(version);
  fs::copy_file(FAKE_BISONW, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms(0755));
}

inline ExchangeTimings quick_timings() {
  ExchangeTimings timings;
  timings.tick_interval = 50ms;
  timings.stop_wait = 2s;
  timings.login_grace = 30s;
  timings.request_timeout = 5s;
  timings.fetch_timeout = 10s;
  timings.book_read_timeout = 2s;
  timings.book_deadline = 2s;
  return timings;
}

inline std::string unique_name(const std::string& lead) {
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) std::abort();
  std::string name = lead;
  for (auto byte : bytes) name += "0123456789abcdef"[byte & 15];
  return name;
}

// A record on a fresh folder, its own secret-store service, nothing started.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fake_http::temp_dir("exchange") / "exchange";
    fs::create_directories(folder);
    engine = exchange_make_engine(folder, unique_name("test.vantle.exchange."));
    engine->timings = quick_timings();
  }
  void TearDown() override {
    write_text(folder / "settings.json", R"({"enabled":false})");
    exchange_stop(*engine);
    (void)secret_store::delete_password(password_entry());
  }

  secret_store::Entry password_entry() const { return {engine->service, std::string(exchange_password_secret)}; }

  // The fake's script ("<data>/fake.json") and what it was asked.
  void script(const json& control) { write_text(folder / "data" / "fake.json", control.dump()); }
  std::vector<json> requests() const {
    std::vector<json> out;
    std::ifstream file(folder / "data" / "requests.log");
    for (std::string line; std::getline(file, line);)
      if (!line.empty()) out.push_back(json::parse(line));
    return out;
  }
  std::vector<std::string> request_paths() const {
    std::vector<std::string> out;
    for (const auto& request : requests()) out.push_back(request["method"].get<std::string>() + " " +
                                                         request["path"].get<std::string>());
    return out;
  }

  ExchangeStatus status() { return exchange_status_snapshot(*engine); }
  std::string phase() { return status().phase; }
  std::optional<pid_t> engine_pid() {
    std::lock_guard lock(engine->run_lock);
    if (!engine->run) return std::nullopt;
    return engine->run->child.pid();
  }

  // Enables the module with the fake installed and ticks until logged in.
  void start_ready() {
    install_fake(folder, "1.0");
    ASSERT_TRUE(exchange_set_enabled_on(engine, true).has_value());
    ASSERT_TRUE(eventually([&] {
      exchange_tick(*engine);
      return phase() == "ready";
    })) << status().error.value_or("no error");
  }

  fs::path folder;
  std::shared_ptr<ExchangeEngine> engine;
};

// An application whose only state is ExchangeState; no window.
inline platform::Host test_app(const std::string& identifier) {
  return test_support::bare_host<ExchangeState>(identifier);
}

}  // namespace exchange_test
