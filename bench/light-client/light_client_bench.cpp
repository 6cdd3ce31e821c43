// One side of the light-client benchmark: starts our in-process binding,
// adds the Kusama relay from its specification and prints, as JSON, the time
// to the first answer and the resident memory once it has come.
#include "platform/light_client/embedded.hpp"
#include "platform/light_client/light_client.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

static long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int main() {
  const auto spec = light_client::embedded_file("kusama.json");  // decoded before the clock starts
  const auto start = std::chrono::steady_clock::now();
  auto client = light_client::start("vantle", "0.7.6");
  auto chain = client->add_chain({.spec = spec, .database = "", .relay_chains = {}, .max_pending_requests = 16,
                                  .max_subscriptions = 0});
  if (!chain || !chain->answers) {
    std::fprintf(stderr, "bench: %s\n", chain ? "no answer stream" : chain.error().c_str());
    return 1;
  }
  if (!client->send(R"({"id":1,"jsonrpc":"2.0","method":"chainSpec_v1_genesisHash","params":[]})", chain->id)) return 1;
  auto answer = chain->answers->next();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!answer) return 1;
  std::printf("{\"firstAnswerMs\":%.1f,\"rssKiB\":%ld}\n", ms, resident_kib());
  std::fflush(stdout);
  std::_Exit(0);
}
