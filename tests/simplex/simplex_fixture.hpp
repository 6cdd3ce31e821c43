// What the private-messages tests share: a module folder, an edition pointed
// at a local server, the fake simplex-chat installed as a program, and an
// application handle whose state tests can fill.
#pragma once

#include "support/bare_host.hpp"
#include "support/wait.hpp"

#include "fakes/http/fake_http.hpp"
#include "simplex/core.hpp"
#include "simplex/simplex.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace simplex_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr std::string_view fingerprint = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde=";
inline constexpr std::string_view relay_host = "relay.test";

// Tests wait on the supervision, never on a fixed sleep.
using test_support::eventually;

inline SimplexEdition edition_for(const std::string& base_url, const std::string& host_port,
                                  const std::string& public_key) {
  SimplexEdition edition;
  edition.brand = "Ostravine";
  edition.web_host = host_port;
  edition.manifest_url = base_url + "/app/simplex/latest.json";
  edition.download_prefix = base_url + "/app/simplex/";
  edition.public_key = public_key;
  edition.relay_fingerprint = fingerprint;
  edition.relay_host = relay_host;
  edition.relay_address = "smp://" + edition.relay_fingerprint + "@" + edition.relay_host;
  edition.invite_bases = {base_url};
  return edition;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string fake_program_bytes() { return read_text(FAKE_SIMPLEX_CHAT); }

// Copies the fake in as an installed program.
inline void install_fake(const fs::path& folder, const std::string& version) {
  const fs::path target = folder / (std::string(simplex_program_prefix) + version);
  fs::copy_file(FAKE_SIMPLEX_CHAT, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms(0755));
}

// The fake's steps, one a line (see the fake itself).
inline void script(const fs::path& folder, std::string_view steps) { write_text(folder / "fake-script", steps); }

// Every start of the fake: {args, env, pid}.
inline std::vector<nlohmann::json> calls(const fs::path& folder) {
  std::vector<nlohmann::json> out;
  std::ifstream file(folder / "fake-calls.jsonl", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  // Whole lines only: the fake may be writing its last one right now.
  const std::string all = text.str();
  std::stringstream lines(all.substr(0, all.rfind('\n') == std::string::npos ? 0 : all.rfind('\n') + 1));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

// The starts once at least `count` have recorded themselves (a start returns
// before the fake has written its line).
inline std::vector<nlohmann::json> calls(const fs::path& folder, std::size_t count) {
  eventually([&] { return calls(folder).size() >= count; }, 5s);
  return calls(folder);
}

inline bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

inline SimplexTiming quick_timing() {
  return {.tick = 50ms, .stop_grace = 1500ms, .probe_timeout = 500ms};
}

inline platform::json status_of(SimplexCore& core) { return simplex_status_snapshot(core); }

// A module folder and a core on it; every program it started is stopped at the end.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fake_http::temp_dir("simplex") / "simplex";
    fs::create_directories(folder);
  }
  void TearDown() override {
    if (!core) return;
    // Off first, so a supervisor still ticking starts nothing new.
    std::ofstream(folder / "settings.json", std::ios::trunc) << R"({"enabled":false,"name":null})";
    simplex_stop(*core);
  }
  void make_core(SimplexEdition edition, SimplexTiming timing = quick_timing()) {
    core = simplex_make_core(folder, std::move(edition), timing);
  }
  // An edition whose addresses no test serves.
  static SimplexEdition offline_edition() {
    return edition_for("https://127.0.0.1:9", "127.0.0.1:9", fake_http::Signer::test_key().public_key_base64());
  }
  void enable(std::optional<std::string> name = std::nullopt) {
    ASSERT_TRUE(simplex_apply_enabled(core, true, name).has_value());
  }

  fs::path folder;
  std::shared_ptr<SimplexCore> core;
};

// An application whose only state is SimplexState; no window.
inline platform::Host test_app(const std::string& identifier) {
  return test_support::bare_host<SimplexState>(identifier);
}

}  // namespace simplex_test
