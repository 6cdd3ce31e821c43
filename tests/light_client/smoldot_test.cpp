// The binding against the real smoldot, offline: chains are added from the
// real published specifications; nothing here needs a peer.
#include "platform/light_client/embedded.hpp"
#include "platform/light_client/light_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The answer to the request with `id`, skipping anything else (notifications).
std::optional<json> answer_with_id(light_client::AnswerStream& stream, const json& id,
                                   std::chrono::milliseconds limit = 60s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto text = stream.next_for(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (!text) return std::nullopt;
    json answer = json::parse(*text, nullptr, false);
    if (answer.is_object() && answer.value("id", json()) == id) return answer;
  }
  return std::nullopt;
}

std::string request(const json& id, std::string_view method, json params = json::array()) {
  return json{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}.dump();
}

}  // namespace

TEST(Smoldot, RelayFromItsSpecificationAnswersThroughTheStream) {
  auto client = light_client::start("vantle", "0.7.6");
  auto chain = client->add_chain({.spec = light_client::embedded_file("paseo.json"),
                                  .database = "",
                                  .relay_chains = {},
                                  .max_pending_requests = 16,
                                  .max_subscriptions = 0});
  ASSERT_TRUE(chain) << chain.error();
  ASSERT_TRUE(chain->answers);
  ASSERT_TRUE(client->send(request("h", "system_health"), chain->id));
  ASSERT_TRUE(client->send(request("g", "chainSpec_v1_genesisHash"), chain->id));
  auto health = answer_with_id(*chain->answers, "h");
  ASSERT_TRUE(health);
  EXPECT_TRUE((*health)["result"]["peers"].is_number_unsigned()) << health->dump();
  EXPECT_TRUE((*health)["result"]["isSyncing"].is_boolean()) << health->dump();
  auto genesis = answer_with_id(*chain->answers, "g");
  ASSERT_TRUE(genesis);
  EXPECT_EQ((*genesis)["result"], "0x77afd6190f1554ad45fd0d31aee62aacc33c6db0ea801129acb813f913e0764f");
}
