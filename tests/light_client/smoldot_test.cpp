// The binding against the real smoldot, offline: chains are added from the
// real published specifications and answer from them alone. (smoldot tries
// the specifications' boot nodes; offline that fails fast and nothing here
// depends on a peer.)
#include "platform/light_client/embedded.hpp"
#include "platform/light_client/light_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The genesis hash of the pinned Paseo specification.
constexpr const char* kPaseoGenesis = "0x374057be67b355151f271ff70c3db98308c62c8adc48dc6724b6a009a1a014fd";

// Answers by id; anything else (notifications) is skipped.
class Answers {
 public:
  // The stream is shared with the chain handle, and seen_ starts empty, so answers that an earlier
  // Answers read from the same stream are not found here.
  explicit Answers(std::shared_ptr<light_client::AnswerStream> stream) : stream_(std::move(stream)) {}

  // Looks first in the answers already set aside, then reads the stream until an answer with this
  // id turns up, setting aside answers for other ids on the way. Ids are keyed by their JSON text,
  // so 7 (key 7) and "7" (key "7") are different ids.
  std::optional<json> with_id(const json& id, std::chrono::seconds limit = 90s) {
    if (auto it = seen_.find(id.dump()); it != seen_.end()) return it->second;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // The time left is worked out again on each pass, so the whole call waits at most limit. For
      // example, with 90s and 30s already spent on other answers, the next read waits 60s.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto text = stream_->next_for(left);
      // An empty read means the stream had nothing within the time left, or it ended. Either way
      // the search stops at once.
      if (!text) return std::nullopt;
      json answer = json::parse(*text, nullptr, false);
      // parse is called with exceptions off, so text that isn't JSON becomes a discarded value.
      // That value, and objects with no id such as notifications, are dropped and never set aside.
      if (!answer.is_object() || !answer.contains("id")) continue;
      // The ids are compared as JSON values, so both the type and the value must match.
      if (answer["id"] == id) return answer;
      // A second answer with the same id replaces the first. Entries are never removed, so asking
      // again for an id already set aside returns the same answer.
      seen_[answer["id"].dump()] = answer;
    }
    // Reached when limit is zero, or when the deadline has passed by the time the loop checks
    // again.
    return std::nullopt;
  }

 private:
  std::shared_ptr<light_client::AnswerStream> stream_;
  std::map<std::string, json> seen_;
};

// Builds a JSON-RPC 2.0 request as text. For example, request(7, "m") gives
// {"id":7,"jsonrpc":"2.0","method":"m","params":[]}.
std::string request(const json& id, std::string_view method, json params = json::array()) {
  return json{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}.dump();
}

// Paseo settings where only the pending-request limit and the database vary. The saved-database
// test passes "" the first time and the saved text after the restart.
light_client::ChainSettings paseo(std::uint32_t max_pending, std::string_view database = "") {
  return {.spec = light_client::embedded_file("paseo.json"),
          .database = database,
          .relay_chains = {},
          .max_pending_requests = max_pending,
          .max_subscriptions = 0};
}

}  // namespace

// The parachain's settings name the relay by the id add_chain returned for it, so the relay must
// be added first.
TEST(Smoldot, ARelayAndItsParachainAnswerThroughTheirStreams) {
  auto client = light_client::start("vantle", "0.7.6");
  auto relay = client->add_chain(paseo(16));
  ASSERT_TRUE(relay) << relay.error();
  ASSERT_TRUE(relay->answers);
  auto para = client->add_chain({.spec = light_client::embedded_file("asset-hub-paseo.json"),
                                 .database = "",
                                 .relay_chains = {relay->id},
                                 .max_pending_requests = 256,
                                 .max_subscriptions = 64});
  ASSERT_TRUE(para) << para.error();
  ASSERT_TRUE(para->answers);
  EXPECT_NE(para->id, relay->id);

  ASSERT_TRUE(client->send(request("h", "system_health"), relay->id));
  ASSERT_TRUE(client->send(request("g", "chainSpec_v1_genesisHash"), relay->id));
  ASSERT_TRUE(client->send(request(7, "chainSpec_v1_chainName"), para->id));
  // The Answers are made after the sends. The answers wait in the streams until they are read.
  Answers relay_answers(relay->answers), para_answers(para->answers);

  // Genesis is asked for before health because health only answers once smoldot stops waiting for
  // peers. If "h" arrives while this call is waiting, it is set aside and returned by the later
  // with_id("h").
  auto genesis = relay_answers.with_id("g");
  ASSERT_TRUE(genesis);
  EXPECT_EQ((*genesis)["result"], kPaseoGenesis);
  auto name = para_answers.with_id(7);
  ASSERT_TRUE(name);
  EXPECT_EQ((*name)["result"], "Paseo Asset Hub");
  // Offline, smoldot answers health once it gives up waiting for peers.
  auto health = relay_answers.with_id("h");
  ASSERT_TRUE(health);
  EXPECT_EQ((*health)["result"]["peers"], 0);
  EXPECT_TRUE((*health)["result"]["isSyncing"].is_boolean()) << health->dump();
}

// Each client's chain has its own queue, so b's limit of 4 fills while a's 16 still has room.
TEST(Smoldot, ASecondClientBesideTheFirstRefusesPastItsPendingLimit) {
  auto first = light_client::start("vantle", "0.7.6");
  auto second = light_client::start("vantle", "0.7.6");
  auto a = first->add_chain(paseo(16));
  auto b = second->add_chain(paseo(4));
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();

  ASSERT_TRUE(first->send(request(1, "chainSpec_v1_genesisHash"), a->id));
  ASSERT_TRUE(second->send(request(1, "chainSpec_v1_genesisHash"), b->id));
  Answers from_a(a->answers), from_b(b->answers);
  // Each client answers its own id 1 on its own stream, so the equal ids do not mix.
  auto ga = from_a.with_id(1), gb = from_b.with_id(1);
  ASSERT_TRUE(ga && gb);
  EXPECT_EQ((*ga)["result"], kPaseoGenesis);
  EXPECT_EQ((*gb)["result"], kPaseoGenesis);

  // Health waits for peers, so four of them fill the queue.
  for (int id = 10; id < 14; ++id) ASSERT_TRUE(second->send(request(id, "system_health"), b->id)) << id;
  // The fifth request goes past b's limit of 4. The refusal carries the exact request text, and
  // that text is repeated at the end of the error message.
  const std::string fifth = request(14, "system_health");
  auto refused = second->send(fifth, b->id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().request, fifth);
  EXPECT_EQ(refused.error().text(), "JSON-RPC requests queue is full: " + fifth);
  // The other client's chain has room to spare.
  for (int id = 10; id < 16; ++id) EXPECT_TRUE(first->send(request(id, "system_health"), a->id)) << id;
  // Once an answer is read the queue has room again.
  ASSERT_TRUE(from_b.with_id(10));
  // Reading answer 10 freed one place in b's queue, so this send fits again.
  EXPECT_TRUE(second->send(request(20, "chainSpec_v1_genesisHash"), b->id));
}

TEST(Smoldot, TheSavedDatabaseIsHandedBackAtTheNextStart) {
  std::string database;
  {
    auto client = light_client::start("vantle", "0.7.6");
    auto chain = client->add_chain(paseo(4));
    ASSERT_TRUE(chain) << chain.error();
    ASSERT_TRUE(client->send(request("db", "chainHead_unstable_finalizedDatabase", json::array({1048576})), chain->id));
    auto answer = Answers(chain->answers).with_id("db");
    ASSERT_TRUE(answer);
    ASSERT_TRUE((*answer)["result"].is_string()) << answer->dump();
    database = (*answer)["result"].get<std::string>();
    // Dropping the client ends its streams.
    auto stream = chain->answers;
    client.reset();
    // Drains whatever was still queued until a read comes back empty, and only then checks that
    // the stream has ended.
    while (stream->next_for(5s)) {
    }
    EXPECT_TRUE(stream->ended());
  }
  // The saved text is expected to contain the genesis hash without its 0x prefix.
  ASSERT_NE(database.find(std::string(kPaseoGenesis).substr(2)), std::string::npos);
  ASSERT_LE(database.size(), 1048576u);

  auto client = light_client::start("vantle", "0.7.6");
  // The second client starts the chain from the saved text and must still answer the genesis hash.
  auto chain = client->add_chain(paseo(4, database));
  ASSERT_TRUE(chain) << chain.error();
  ASSERT_TRUE(client->send(request("g", "chainSpec_v1_genesisHash"), chain->id));
  auto genesis = Answers(chain->answers).with_id("g");
  ASSERT_TRUE(genesis);
  EXPECT_EQ((*genesis)["result"], kPaseoGenesis);
}

TEST(Smoldot, ASpecificationItCannotReadIsAnError) {
  auto client = light_client::start("vantle", "0.7.6");
  auto chain = client->add_chain({.spec = "{not a chain specification",
                                  .database = "",
                                  .relay_chains = {},
                                  .max_pending_requests = 4,
                                  .max_subscriptions = 0});
  ASSERT_FALSE(chain);
  EXPECT_FALSE(chain.error().empty());
}
