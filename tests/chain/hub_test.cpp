// The pages' networks hub against a scripted light client.
#include "chain/hub.hpp"
#include "fake_light_client.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using platform::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Fixture {
  // Every client the hub starts reports into this one script.
  std::shared_ptr<FakeLightClientScript> script = std::make_shared<FakeLightClientScript>();
  std::shared_ptr<std::mutex> events_lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<json>> events = std::make_shared<std::vector<json>>();
  HubState state;
  HubHost host;

  explicit Fixture(std::optional<fs::path> data_dir = std::nullopt) {
    state.env.start_client = fake_client_factory(script);
    // The injected sleep blocks for an hour, so a test that relied on a timed pause in the hub
    // would hang rather than pass.
    state.env.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(1h); };
    // Keeps every wait for an answer at 20 ms, so a wait that gets nothing ends quickly.
    state.env.answer_wait = 20ms;
    host.data_dir = std::move(data_dir);
    // Captures the lock and the list by shared pointer rather than this, so the lambda keeps them
    // alive for as long as any copy of it exists.
    host.emit = [lock = events_lock, events = events](json payload) {
      std::lock_guard guard(*lock);
      events->push_back(std::move(payload));
    };
  }
  // Returns a copy taken under the lock, so the caller can read it while answers are still being
  // emitted.
  std::vector<json> emitted() {
    std::lock_guard guard(*events_lock);
    return *events;
  }
};


}  // namespace

// A second start of the same network reuses the first one. That gives one client, two chains in
// total (ids 100 and 101), one network and one relay.
TEST(Hub, StartingANetworkTwiceMakesOneNetwork) {
  Fixture f;
  ASSERT_TRUE(hub_start(f.host, f.state, "paseo"));
  ASSERT_TRUE(hub_start(f.host, f.state, "paseo"));
  EXPECT_EQ(f.script->clients_started, 1);
  ASSERT_EQ(f.script->added.size(), 2u);  // the relay, then its parachain
  EXPECT_EQ(f.state.networks.size(), 1u);
  EXPECT_EQ(f.state.relays.size(), 1u);

  const auto& relay = f.script->added[0];
  EXPECT_NE(relay.spec.find(R"("id": "paseo")"), std::string_view::npos);
  EXPECT_EQ(relay.max_pending_requests, 4u);
  EXPECT_EQ(relay.max_subscriptions, 0u);
  EXPECT_TRUE(relay.relay_chains.empty());
  const auto& para = f.script->added[1];
  EXPECT_NE(para.spec.find(R"("id": "asset-hub-paseo")"), std::string_view::npos);
  // The parachain is tied to its relay by the relay's id, 100, which is the first id the script
  // hands out.
  EXPECT_EQ(para.relay_chains, std::vector<light_client::ChainId>{100});
  EXPECT_EQ(para.max_pending_requests, 256u);
  EXPECT_EQ(para.max_subscriptions, 64u);
  // This fixture has no data folder, so the parachain is added with an empty database text.
  EXPECT_EQ(f.script->added_databases[1], "");
}

// The relay's database file is read when the kusama relay is made. Rewriting the file before
// kreivo starts shows that the relay is reused: only the first text ever reaches the client.
TEST(Hub, KreivoAfterKusamaSharesTheRelay) {
  fs::path dir = scratch_dir("hub-test-");
  std::ofstream(dir / "hub-kusama-db.json") << "kusama database";
  Fixture f(dir);
  ASSERT_TRUE(hub_start(f.host, f.state, "kusama"));
  std::ofstream(dir / "hub-kusama-db.json") << "changed after the relay was made";
  ASSERT_TRUE(hub_start(f.host, f.state, "kreivo"));
  EXPECT_EQ(f.script->clients_started, 1);
  // Three chains: the kusama relay (100), its asset hub (101), then kreivo (102) on the same
  // relay.
  ASSERT_EQ(f.script->added.size(), 3u);
  EXPECT_EQ(f.script->added_databases[0], "kusama database");  // read once
  EXPECT_NE(f.script->added[2].spec.find(R"("para_id": 2281)"), std::string_view::npos);
  EXPECT_EQ(f.script->added[2].relay_chains, std::vector<light_client::ChainId>{100});
  EXPECT_EQ(f.state.relays.size(), 1u);
  EXPECT_EQ(f.state.networks.size(), 2u);
  // The relay's saver thread and each network's forwarder thread get names built from the network
  // name.
  EXPECT_EQ(f.state.relays["kusama"]->saver_thread, "relay-kusama-db");
  EXPECT_EQ(f.state.networks["kreivo"]->forwarder_thread, "hub-kreivo");
  EXPECT_EQ(f.state.networks["kreivo"]->relay, f.state.relays["kusama"]);
  fs::remove_all(dir);
}

TEST(Hub, ADatabaseFileThatIsNotTextCountsAsNone) {
  fs::path dir = scratch_dir("hub-test-");
  // The file's leading bytes are not valid text, so the hub passes an empty database instead of
  // failing to start.
  std::ofstream(dir / "hub-paseo-db.json") << std::string("\xff\xfe{}", 4);
  Fixture f(dir);
  ASSERT_TRUE(hub_start(f.host, f.state, "paseo"));
  EXPECT_EQ(f.script->added_databases[0], "");
  fs::remove_all(dir);
}

TEST(Hub, AnUnknownNetworkIsRefusedAndChangesNothing) {
  Fixture f;
  // Lookups are exact. A name the table lacks, a name with different case and the empty string are
  // all refused, by start and send alike, and no client is started.
  for (const char* net : {"polkadot", "Paseo", ""}) {
    auto started = hub_start(f.host, f.state, net);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), std::string("no network called ") + net);
    auto sent = hub_send(f.host, f.state, net, "{}");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), std::string("no network called ") + net);
  }
  EXPECT_TRUE(f.state.networks.empty());
  EXPECT_TRUE(f.state.relays.empty());
  EXPECT_EQ(f.script->clients_started, 0);
}

// Sending to a network that isn't started yet starts it first. The request text, trailing space
// included, reaches the client byte for byte.
TEST(Hub, SendConnectsFirstAndPassesTheTextUnchanged) {
  Fixture f;
  const std::string msg = R"({"id":"x","jsonrpc":"2.0","method":"chainHead_v1_follow","params":[true]} )";
  ASSERT_TRUE(hub_send(f.host, f.state, "kusama", msg));
  ASSERT_EQ(f.script->sent.size(), 1u);
  EXPECT_EQ(f.script->sent[0].first, msg);
  // The kusama relay is 100 and its parachain is 101; requests go to the parachain.
  EXPECT_EQ(f.script->sent[0].second, 101u);  // the parachain, not the relay

  // From here the fake refuses. The hub's error joins the refusal's message and the request text
  // with ": ".
  f.script->refuse = true;
  auto refused = hub_send(f.host, f.state, "kusama", "{\"id\":1}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "JSON-RPC requests queue is full: {\"id\":1}");
}

// Answers pushed on the parachain streams (1 and 3) come back as events that name the network. The
// answer text is kept as a string even when it isn't JSON.
TEST(Hub, EveryParachainAnswerBecomesAHubEvent) {
  Fixture f;
  ASSERT_TRUE(hub_start(f.host, f.state, "paseo"));
  ASSERT_TRUE(hub_start(f.host, f.state, "kusama"));
  // streams: paseo relay, paseo parachain, kusama relay, kusama parachain
  ASSERT_EQ(f.script->streams.size(), 4u);
  f.script->streams[1]->push(R"({"jsonrpc":"2.0","id":1,"result":"a"})");
  f.script->streams[3]->push("not even json");
  f.script->streams[1]->push(R"({"jsonrpc":"2.0","id":2,"result":"b"})");
  // Polls for up to 500 × 10 ms = 5 s and stops as soon as three events are in.
  for (int i = 0; i < 500 && f.emitted().size() < 3; ++i) std::this_thread::sleep_for(10ms);
  auto events = f.emitted();
  ASSERT_EQ(events.size(), 3u);
  std::vector<json> paseo;
  for (auto& e : events) {
    EXPECT_EQ(e.begin().key(), "net");  // keys in order: net, msg
    if (e["net"] == "paseo") paseo.push_back(e);
    else EXPECT_EQ(e.dump(), R"({"net":"kusama","msg":"not even json"})");
  }
  // Answers from one stream keep their order: id 1 comes before id 2.
  ASSERT_EQ(paseo.size(), 2u);
  EXPECT_EQ(paseo[0]["msg"], R"({"jsonrpc":"2.0","id":1,"result":"a"})");
  EXPECT_EQ(paseo[1]["msg"], R"({"jsonrpc":"2.0","id":2,"result":"b"})");
}

TEST(Hub, FailuresOfTheLightClient) {
  {
    Fixture f;
    // add_chain records the settings but fails, so no relay is registered and the light client's
    // text becomes the error.
    f.script->add_error = "Failed to parse chain specification";
    auto started = hub_start(f.host, f.state, "paseo");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Failed to parse chain specification");
    EXPECT_TRUE(f.state.relays.empty());
  }
  {
    Fixture f;
    // The relay is added but gets no answer stream, so the start fails with the hub's own message.
    f.script->no_stream = true;
    EXPECT_EQ(hub_start(f.host, f.state, "paseo").error(), "no relay JSON-RPC channel");
  }
  {
    // The relay is made; its parachain fails. The next connect reuses the relay.
    Fixture f;
    ASSERT_TRUE(hub_start(f.host, f.state, "kusama"));
    f.script->add_error = "bad parachain";
    EXPECT_EQ(hub_start(f.host, f.state, "kreivo").error(), "bad parachain");
    f.script->add_error.reset();
    // The retry adds only the parachain: clients_started stays at 1 and both networks end up
    // registered.
    ASSERT_TRUE(hub_start(f.host, f.state, "kreivo"));
    EXPECT_EQ(f.script->clients_started, 1);
    EXPECT_EQ(f.state.networks.size(), 2u);
  }
}

// One saver round sends a fixed request to the relay's chain id. It writes the answer's result
// text to the path only when every step succeeds.
TEST(HubDatabaseSaver, WritesTheResultOfItsAnswer) {
  fs::path dir = scratch_dir("hub-test-");
  const fs::path path = dir / "hub-paseo-db.json";
  // answer is what gets queued before the round (none means nothing arrives); refuse makes the
  // fake refuse the send; has_path chooses whether a path is given; written is the file text
  // expected afterwards.
  struct Case {
    std::optional<std::string> answer;
    bool refuse;
    bool has_path;
    std::optional<std::string> written;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":"db","result":"{\"genesisHash\":\"aa\"}"})", false, true, R"({"genesisHash":"aa"})"},
      {R"({"jsonrpc":"2.0","id":"db","result":"saved"})", false, false, std::nullopt},
      {R"({"jsonrpc":"2.0","id":"db","result":"saved"})", true, true, std::nullopt},
      {std::nullopt, false, true, std::nullopt},  // no answer within the wait
      {R"({"jsonrpc":"2.0","id":"db","error":{"message":"x"}})", false, true, std::nullopt},
      {"garbage", false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    // Removed before each case, so a file left by the first case can't make a later case pass.
    fs::remove(path);
    auto script = std::make_shared<FakeLightClientScript>();
    script->refuse = c.refuse;
    RelayConnection relay;
    relay.client = std::make_unique<FakeLightClient>(script);
    relay.chain_id = 3;
    relay.env.answer_wait = 20ms;
    light_client::AnswerStream answers;
    // The answer is queued before the round, so it is already waiting when the saver reads.
    if (c.answer) answers.push(*c.answer);
    database_saver_round(relay, answers, c.has_path ? std::optional(path) : std::nullopt);
    // A refused send is never recorded by the fake, so the request is checked only when sending
    // succeeds.
    if (!c.refuse) {
      ASSERT_EQ(script->sent.size(), 1u);
      EXPECT_EQ(script->sent[0].first,
                R"({"id":"db","jsonrpc":"2.0","method":"chainHead_unstable_finalizedDatabase","params":[1048576]})");
      EXPECT_EQ(script->sent[0].second, 3u);
    }
    // Only the first case writes a file, and it holds the unescaped result string, not the whole
    // answer.
    if (c.written) {
      std::ifstream in(path);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *c.written);
    } else {
      EXPECT_FALSE(fs::exists(path)) << c.answer.value_or("(none)");
    }
  }
  fs::remove_all(dir);
}
