// The engine brought up ahead, as the program does once its window is up: a client
// started afterwards runs on it with the tiers asked for and one compiler
// thread, no thread of the process runs at a lower priority than the caller's
// (a lowered one could never be raised again, and the wallets' chains would
// wait behind every other program on a busy computer), and the benchmark's
// figures count what the client holds. A process of its own, since the tiers
// and the thread counts only hold when set before the engine is made.
#include "platform/light_client/embedded.hpp"
#include "platform/light_client/light_client.hpp"
#include "support/threads.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

using test_support::threads;

// The niceness of this process's thread named `name`, once it shows.
std::optional<int> nice_of_thread(const std::string& name) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    for (const auto& thread : threads())
      if (thread.name == name) return thread.nice;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

}  // namespace

TEST(PreparedSmoldot, AClientStartedAfterTheEnginePreparedInTheBackgroundAnswersWithTheTiersAskedFor) {
  const int callers_nice = getpriority(PRIO_PROCESS, 0);
  light_client::prepare({.interpreter = true, .in_place = false, .bbq = true, .omg = false},
                        light_client::Share::background);
  light_client::prepare();  // a second call changes nothing
  EXPECT_EQ(light_client::wasm_tiers(), "LLInt > BBQ");
  EXPECT_EQ(nice_of_thread("light-client-js"), callers_nice);
  EXPECT_EQ(light_client::wasm_compiler_threads(), light_client::kBackgroundCompilerThreads);

  auto client = light_client::start("vantle", "0.7.6");
  auto chain = client->add_chain({.spec = light_client::embedded_file("paseo.json"),
                                  .database = "",
                                  .relay_chains = {},
                                  .max_pending_requests = 4,
                                  .max_subscriptions = 0});
  ASSERT_TRUE(chain) << chain.error();
  ASSERT_TRUE(client->send(R"({"id":1,"jsonrpc":"2.0","method":"chainSpec_v1_genesisHash","params":[]})", chain->id));
  std::optional<nlohmann::json> answer;
  while (auto text = chain->answers->next_for(90s)) {
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_object() && parsed.contains("id") && parsed["id"] == 1) {
      answer = parsed;
      break;
    }
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"], "0x374057be67b355151f271ff70c3db98308c62c8adc48dc6724b6a009a1a014fd");

  // The threads the engine started on the way (its compiler's, its
  // collector's) keep the caller's priority too.
  for (const auto& thread : threads()) EXPECT_EQ(thread.nice, callers_nice) << thread.name;

  const auto figures = light_client::memory_figures();
  EXPECT_GT(figures.wasm_memory, 0u);
  EXPECT_GT(figures.js_heap, figures.js_outside);
}
