// A scripted light client: records what is sent, refuses when told to, and
// hands out answer streams the test fills.
#pragma once

#include "platform/light_client/light_client.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Shared by the test and every fake client made from it. The fakes change it only under the lock,
// so answer threads and the test can use it together.
struct FakeLightClientScript {
  std::mutex lock;
  int clients_started = 0;
  std::vector<light_client::ChainSettings> added;  // spec/database views stay valid: built-in texts
  std::vector<std::string> added_databases;
  std::vector<std::pair<std::string, light_client::ChainId>> sent;
  std::vector<std::shared_ptr<light_client::AnswerStream>> streams;  // one per chain, in order
  // When set, add_chain still records the settings and database, then fails with this text and
  // uses up no id.
  std::optional<std::string> add_error;
  // When set, added chains come back with a null answer stream, and nothing is appended to
  // streams.
  bool no_stream = false;
  // When set, send fails with a queue-full refusal that carries the request, and the request is
  // not recorded in sent.
  bool refuse = false;
  // Ids are handed out in order from here, so the first chain added gets 100 and the second gets
  // 101.
  light_client::ChainId next_id = 100;

  // Copies the request texts out under the lock and drops the chain ids.
  std::vector<std::string> sent_texts() {
    std::lock_guard guard(lock);
    std::vector<std::string> out;
    for (auto& [text, id] : sent) out.push_back(text);
    return out;
  }
};

class FakeLightClient final : public light_client::LightClient {
 public:
  explicit FakeLightClient(std::shared_ptr<FakeLightClientScript> script) : script_(std::move(script)) {}

  std::expected<light_client::AddedChain, std::string> add_chain(const light_client::ChainSettings& settings) override {
    std::lock_guard guard(script_->lock);
    script_->added.push_back(settings);
    script_->added_databases.emplace_back(settings.database);
    if (script_->add_error) return std::unexpected(*script_->add_error);
    light_client::AddedChain chain{script_->next_id++, nullptr};
    if (!script_->no_stream) {
      chain.answers = std::make_shared<light_client::AnswerStream>();
      script_->streams.push_back(chain.answers);
    }
    return chain;
  }

  std::expected<void, light_client::Refusal> send(std::string request, light_client::ChainId chain) override {
    std::lock_guard guard(script_->lock);
    if (script_->refuse) return std::unexpected(light_client::Refusal{request, "JSON-RPC requests queue is full"});
    script_->sent.emplace_back(std::move(request), chain);
    return {};
  }

 private:
  std::shared_ptr<FakeLightClientScript> script_;
};

// Ignores both text arguments and counts each start under the lock. Each call returns a new fake
// over the same script, so every client the hub starts reports to one place.
inline auto fake_client_factory(std::shared_ptr<FakeLightClientScript> script) {
  return [script](std::string_view, std::string_view) -> std::unique_ptr<light_client::LightClient> {
    {
      std::lock_guard guard(script->lock);
      ++script->clients_started;
    }
    return std::make_unique<FakeLightClient>(script);
  };
}

// A fresh folder for one test, named after it.
inline std::filesystem::path scratch_dir(const std::string& prefix) {
  namespace fs = std::filesystem;
  // For example, prefix "hub-test-", pid 1234 and test KreivoAfterKusamaSharesTheRelay give
  // "hub-test-1234-KreivoAfterKusamaSharesTheRelay" in the temp folder. It reads the current
  // test's name, so it can only be called while a test is running.
  fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Clears whatever an earlier run with the same name left behind, so each test starts with an
  // empty folder.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}
