// One side of the light-client benchmark: our in-process binding adds the
// Kusama relay from its specification and asks for its genesis hash. Prints,
// as JSON, the time to that first answer, the resident memory then, and after
// a pause the memory the client settles at (the JavaScript heap and smoldot's
// WebAssembly memory besides the process's resident size).
//   light_client_bench [program|prepared] [tiers] [quick]
// program: the path the program takes. Its set-up only sets the engine's
// options (`configure`, with the program's share: one compiler thread, no
// collector helpers); after the window's first paint the maker's chain calls
// `start`, which brings the engine up, and adds its chain at once. The clock
// starts at `start`, as Node.js's starts at `smoldot.start()`.
// prepared: the engine is brought up and a client started first, and the
// clock starts a second later, at the chain's adding: the head start Node.js
// gets too (its `start()` a second before `addChain`). The program does not
// do this today; it shows what preparing the engine ahead would give.
// tiers: the engine's WebAssembly tiers to use instead of the program's, as
// "IPInt,BBQ,OMG", "LLInt,BBQ", "BBQ,OMG" … (an interpreter, if any, first).
// quick: no pause and no settled figures, for a sweep over tiers.
#include "platform/light_client/embedded.hpp"
#include "platform/light_client/light_client.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

}  // namespace

light_client::WasmTiers parse_tiers(std::string_view text) {
  auto has = [&](std::string_view tier) { return ("," + std::string(text) + ",").find("," + std::string(tier) + ",") != std::string::npos; };
  return {.interpreter = has("IPInt") || has("LLInt"), .in_place = !has("LLInt"), .bbq = has("BBQ"), .omg = has("OMG")};
}

int main(int argc, char** argv) {
  const bool prepared = argc > 1 && std::strcmp(argv[1], "prepared") == 0;
  if (argc > 1 && !prepared && std::strcmp(argv[1], "program") != 0) {
    std::fprintf(stderr, "bench: the mode is program or prepared, not %s\n", argv[1]);
    return 2;
  }
  const bool quick = argc > 3 && std::strcmp(argv[3], "quick") == 0;
  const auto tiers = argc > 2 && std::strcmp(argv[2], "-") != 0 ? parse_tiers(argv[2]) : light_client::WasmTiers{};
  const auto spec = light_client::embedded_file("kusama.json");  // decoded before the clock starts
  // The program's window takes longer than this to show; its set-up starts the
  // maker's chain after it.
  constexpr auto kWindowTime = 1000ms;
  constexpr auto kSettle = 3000ms;
  // The program's settings, set before anything is timed, as its set-up sets
  // them (one compiler thread, no collector helpers). BENCH_SHARE=even gives
  // the engine its own helper counts instead.
  const char* share = std::getenv("BENCH_SHARE");
  const bool background = !(share && std::strcmp(share, "even") == 0);
  light_client::configure(tiers, background ? light_client::Share::background : light_client::Share::even);
  auto start = std::chrono::steady_clock::now();
  // `start` brings the engine up (smoldot's script, the WebAssembly's compile).
  auto client = light_client::start("vantle", "0.7.6");
  if (prepared) {
    std::this_thread::sleep_for(kWindowTime);
    start = std::chrono::steady_clock::now();
  }
  auto chain = client->add_chain({.spec = spec, .database = "", .relay_chains = {}, .max_pending_requests = 16,
                                  .max_subscriptions = 0});
  if (!chain || !chain->answers) {
    std::fprintf(stderr, "bench: %s\n", chain ? "no answer stream" : chain.error().c_str());
    return 1;
  }
  const double added_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!client->send(R"({"id":1,"jsonrpc":"2.0","method":"chainSpec_v1_genesisHash","params":[]})", chain->id)) return 1;
  auto answer = chain->answers->next();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!answer) return 1;
  const long rss_at_answer = status_kib("VmRSS:");
  if (!quick) std::this_thread::sleep_for(kSettle);
  const auto figures = light_client::memory_figures();
  std::printf(
      "{\"firstAnswerMs\":%.1f,\"addedMs\":%.1f,\"rssKiB\":%ld,\"settledRssKiB\":%ld,\"jsHeapKiB\":%zu,\"jsOutsideKiB\":%zu,"
      "\"wasmMemoryKiB\":%zu,\"tiers\":\"%s\"}\n",
      ms, added_ms, rss_at_answer, status_kib("VmRSS:"), figures.js_heap / 1024, figures.js_outside / 1024,
      figures.wasm_memory / 1024,
      light_client::wasm_tiers().c_str());
  std::fflush(stdout);
  std::_Exit(0);
}
