// The maker's chain module and the guarded passthrough, against a scripted
// light client; time is the test's own.
#include "chain/chain.hpp"
#include "fake_light_client.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using platform::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Pairs a scripted fake light client with a ChainEnv whose clock and timers the test controls.
struct Fixture {
  std::shared_ptr<FakeLightClientScript> script = std::make_shared<FakeLightClientScript>();
  // The list is guarded by timers_lock, which the after callback takes before queuing.
  std::vector<std::function<void()>> timers;  // fired by the test
  std::mutex timers_lock;

  ChainEnv env() {
    ChainEnv e;
    e.start_client = fake_client_factory(script);
    // The sleep blocks for an hour, so nothing that waits through it gets further during a test.
    // Tick rounds are driven by calling chain_tick_round directly.
    e.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(1h); };
    // A fixed clock, so startedAt and finalizedAt both read 1700000000123.
    e.now_millis = [] { return std::uint64_t(1700000000123); };
    // Every timer asked for must be 30 s long. Instead of being scheduled, its callback is queued
    // for the test to fire by hand.
    e.after = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      EXPECT_EQ(delay, 30s);
      std::lock_guard guard(timers_lock);
      timers.push_back(std::move(fn));
    };
    return e;
  }

  // A running connection on the fake client, as the start makes it.
  std::shared_ptr<ChainConnection> connection(std::optional<fs::path> db_path = std::nullopt) {
    // The connection is built by hand with chain id 7, marked running, under the name "Solo
    // chain". No reader is started; tests feed answers through read_all.
    auto c = std::make_shared<ChainConnection>();
    c->db_path = std::move(db_path);
    c->client = fake_client_factory(script)("vantle", "0.7.6");
    c->chain_id = 7;
    c->env = env();
    c->current_status.running = true;
    c->current_status.chain = "Solo chain";
    return c;
  }
};


// Reads the whole file into a string, which comes back empty when the file is missing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Feeds texts to the reader and runs it to the end of its stream.
void read_all(const std::shared_ptr<ChainConnection>& c, const std::vector<std::string>& texts) {
  // The stream is ended before the reader runs, so chain_answer_reader consumes every text and
  // returns on this thread. Reaching the end also marks the connection as not running.
  auto stream = std::make_shared<light_client::AnswerStream>();
  for (const auto& t : texts) stream->push(t);
  stream->end();
  chain_answer_reader(stream, c);
}

// Answers are collected under a lock because they may arrive from other threads.
struct Outcome {
  std::mutex lock;
  std::vector<std::expected<json, std::string>> answers;
  platform::Answer answer() {
    return [this](std::expected<json, std::string> a) {
      std::lock_guard guard(lock);
      answers.push_back(std::move(a));
    };
  }
};

// Polls up to 500 times at 10 ms intervals, about 5 s, then checks one last time.
bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

}  // namespace

// Case by case: a leading lowercase "0x" is accepted, and after it a single "+" or a second "0x"
// is still read. An uppercase "0X", a minus, a doubled "+", a non-hex digit, an empty body or a
// value past 64 bits is refused. Leading zeros do not count toward the limit, and JSON that isn't
// text is refused.
TEST(ParseBlockNumber, ReadsHexTextOnly) {
  struct Case {
    json value;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"0x0x1f", 31},
      {"0x", std::nullopt},
      {"+ff", 255},
      {"0x+ff", 255},
      {"0X1f", std::nullopt},
      {"ffffffffffffffff", UINT64_MAX},
      {"0x00000000000000000000ffffffffffffffff", UINT64_MAX},
      {"10000000000000000", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"0x1g", std::nullopt},
      {"AbC", 0xabc},
      {31, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_block_number(c.value), c.expected) << c.value.dump();
}

// A fresh state reports running false, startedAt 0 and the error "the light client is starting". A
// failed add leaves the client's own error text, running stays false, and chain_rpc then refuses
// at once.
TEST(ChainStatus, BeforeAndAfterAFailedStart) {
  ChainState state;
  EXPECT_EQ(chain_status(state).dump(),
            R"({"running":false,"chain":"","genesis":null,"best":null,"finalized":null,"finalizedHash":null,)"
            R"("finalizedAt":null,"peers":null,"syncing":null,"specName":null,"specVersion":null,"startedAt":0,)"
            R"("error":"the light client is starting"})");

  Fixture f;
  state.env = f.env();
  f.script->add_error = "Failed to decode chain specification";
  start_chain(state, std::nullopt);
  json failed = chain_status(state);
  EXPECT_EQ(failed["error"], "Failed to decode chain specification");
  EXPECT_EQ(failed["running"], false);
  EXPECT_EQ(failed["startedAt"], 0);

  Outcome rpc;
  chain_rpc(state, "system_health", std::nullopt, rpc.answer());
  ASSERT_EQ(rpc.answers.size(), 1u);
  EXPECT_EQ(rpc.answers[0].error(), "the light client is not running");
}

// A client that gives no answer stream fails the start with the error "no JSON-RPC channel".
TEST(ChainStatus, AChainWithoutAnAnswerStreamFailsTheStart) {
  Fixture f;
  ChainState state;
  state.env = f.env();
  f.script->no_stream = true;
  start_chain(state, std::nullopt);
  EXPECT_EQ(chain_status(state)["error"], "no JSON-RPC channel");
}

// The saved database file's contents are handed to the client when the chain is added. The first
// four requests carry fixed text ids and go out in this order.
TEST(StartChain, SendsItsFirstRequestsAndHandsBackTheSavedDatabase) {
  Fixture f;
  ChainState state;
  state.env = f.env();
  fs::path dir = scratch_dir("chain-test-");
  std::ofstream(dir / "chain-db.json") << "saved database";
  start_chain(state, dir);

  // The test polls here because the first requests may be sent from a thread other than the
  // test's.
  ASSERT_TRUE(wait_until([&] { return f.script->sent_texts().size() >= 4; }));
  auto sent = f.script->sent_texts();
  EXPECT_EQ(sent[0], R"({"id":"genesis","jsonrpc":"2.0","method":"chain_getBlockHash","params":[0]})");
  EXPECT_EQ(sent[1], R"({"id":"sub-final","jsonrpc":"2.0","method":"chain_subscribeFinalizedHeads","params":[]})");
  EXPECT_EQ(sent[2], R"({"id":"sub-new","jsonrpc":"2.0","method":"chain_subscribeNewHeads","params":[]})");
  EXPECT_EQ(sent[3], R"({"id":"health","jsonrpc":"2.0","method":"system_health","params":[]})");
  ASSERT_EQ(f.script->added.size(), 1u);
  EXPECT_EQ(f.script->added_databases[0], "saved database");
  EXPECT_EQ(f.script->added[0].max_pending_requests, 256u);
  EXPECT_EQ(f.script->added[0].max_subscriptions, 16u);
  EXPECT_TRUE(f.script->added[0].relay_chains.empty());

  json status = chain_status(state);
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["chain"], "Solo chain");
  // This is the fixed clock's value, recorded at start.
  EXPECT_EQ(status["startedAt"], 1700000000123u);
  EXPECT_EQ(status["error"], nullptr);
  EXPECT_EQ(state.connection->reader_thread, "light-client");
  EXPECT_EQ(state.connection->tick_thread, "light-client-tick");

  // The reader owns the stream: its end marks the chain as stopped.
  f.script->streams[0]->end();
  EXPECT_TRUE(wait_until([&] { return chain_status(state)["running"] == false; }));
  fs::remove_all(dir);
}

// With no data folder, the chain is added with an empty database text.
TEST(StartChain, WithoutADataFolderStartsWithoutADatabase) {
  Fixture f;
  ChainState state;
  state.env = f.env();
  start_chain(state, std::nullopt);
  ASSERT_EQ(f.script->added_databases.size(), 1u);
  EXPECT_EQ(f.script->added_databases[0], "");
  EXPECT_EQ(chain_status(state)["running"], true);
}

// Ninety rounds (0 to 89) run both with and without a database. Health goes first in every round.
// The version request comes every 6 rounds, but only once a finalized head is known: round 6 comes
// before it was set, so 12 is the first. The database request comes at rounds 29, 59 and 89, and
// only when has_db is true.
TEST(ChainTick, AsksForHealthVersionAndDatabaseOnSchedule) {
  for (bool has_db : {true, false}) {
    Fixture f;
    auto c = f.connection();
    std::vector<std::uint64_t> version_ticks, db_ticks;
    for (std::uint64_t n = 0; n < 90; ++n) {
      if (n == 8) c->current_status.finalized = 5;  // first finalized head between ticks 7 and 8
      const std::size_t before = f.script->sent.size();
      chain_tick_round(*c, n, has_db);
      auto sent = f.script->sent_texts();
      ASSERT_GT(sent.size(), before);
      // The health request is the first text sent in every round.
      EXPECT_NE(sent[before].find(R"("id":"health")"), std::string::npos);
      for (std::size_t i = before + 1; i < sent.size(); ++i) {
        if (sent[i].find(R"("id":"version")") != std::string::npos) version_ticks.push_back(n);
        if (sent[i] == R"({"id":"db","jsonrpc":"2.0","method":"chainHead_unstable_finalizedDatabase","params":[1048576]})")
          db_ticks.push_back(n);
      }
    }
    EXPECT_EQ(version_ticks, (std::vector<std::uint64_t>{12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84}));
    const std::vector<std::uint64_t> expected_db = has_db ? std::vector<std::uint64_t>{29, 59, 89} : std::vector<std::uint64_t>{};
    EXPECT_EQ(db_ticks, expected_db);
  }
}

// The sub-final and sub-new answers record the subscription ids F1 and N1, and later notifications
// are matched by those ids whatever their method name. An unknown id is ignored, so best stays
// 0x10 = 16 and finalized becomes 0x0c = 12. The finalized head triggers one
// chain_getFinalizedHead request, whose answer fills finalizedHash. The db answer is written to
// the database path. Lines that are not JSON, an object id, and a numeric id nobody waits for are
// all skipped.
TEST(ChainReader, KeepsTheStatusFromAnswersAndNotifications) {
  Fixture f;
  fs::path dir = scratch_dir("chain-test-");
  auto c = f.connection(dir / "chain-db.json");
  read_all(c, {
                  R"({"jsonrpc":"2.0","id":"sub-final","result":"F1"})",
                  R"({"jsonrpc":"2.0","id":"sub-new","result":"N1"})",
                  R"({"jsonrpc":"2.0","id":"genesis","result":"0xgen"})",
                  R"({"jsonrpc":"2.0","method":"chain_newHead","params":{"subscription":"N1","result":{"number":"0x10"}}})",
                  R"({"jsonrpc":"2.0","method":"chain_finalizedHead","params":{"subscription":"F1","result":{"number":"0x0c"}}})",
                  R"({"jsonrpc":"2.0","method":"x","params":{"subscription":"unknown","result":{"number":"0xff"}}})",
                  R"({"jsonrpc":"2.0","id":"health","result":{"peers":3,"isSyncing":false}})",
                  R"({"jsonrpc":"2.0","id":"version","result":{"specName":"solo","specVersion":104}})",
                  R"({"jsonrpc":"2.0","id":"final-hash","result":"0xfin"})",
                  R"({"jsonrpc":"2.0","id":"db","result":"the database"})",
                  "not json",
                  R"({"jsonrpc":"2.0","id":{"odd":1},"result":"x"})",
                  R"({"jsonrpc":"2.0","id":99,"result":"nobody waits"})",
              });
  json s = chain_status_reply(chain_status_snapshot(*c));
  EXPECT_EQ(s["running"], false);  // the stream ended
  EXPECT_EQ(s["genesis"], "0xgen");
  EXPECT_EQ(s["best"], 16);
  EXPECT_EQ(s["finalized"], 12);
  EXPECT_EQ(s["finalizedAt"], 1700000000123u);
  EXPECT_EQ(s["finalizedHash"], "0xfin");
  EXPECT_EQ(s["peers"], 3);
  EXPECT_EQ(s["syncing"], false);
  EXPECT_EQ(s["specName"], "solo");
  EXPECT_EQ(s["specVersion"], 104);
  EXPECT_EQ(s["error"], nullptr);
  EXPECT_EQ(read_file(dir / "chain-db.json"), "the database");
  // The finalized head asked for its hash.
  auto sent = f.script->sent_texts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], R"({"id":"final-hash","jsonrpc":"2.0","method":"chain_getFinalizedHead","params":[]})");
  fs::remove_all(dir);
}

// A health error clears peers and syncing and sets error to its message. A db error writes no file
// and leaves the error alone. Spec fields of the wrong type stay null, and a notification for a
// subscription never recorded changes nothing.
TEST(ChainReader, ErrorsAndOddAnswers) {
  Fixture f;
  fs::path dir = scratch_dir("chain-test-");
  auto c = f.connection(dir / "chain-db.json");
  c->current_status.peers = 5;
  c->current_status.syncing = true;
  read_all(c, {
                  R"({"jsonrpc":"2.0","id":"health","error":{"code":-32000,"message":"no peers yet"}})",
                  R"({"jsonrpc":"2.0","id":"db","error":{"code":-1,"message":"db failed"}})",
                  R"({"jsonrpc":"2.0","id":"version","result":{"specName":7,"specVersion":-1}})",
                  R"({"jsonrpc":"2.0","method":"x","params":{"subscription":"never-recorded","result":{"number":"0x1"}}})",
              });
  json s = chain_status_reply(chain_status_snapshot(*c));
  EXPECT_EQ(s["peers"], nullptr);
  EXPECT_EQ(s["syncing"], nullptr);
  EXPECT_EQ(s["error"], "no peers yet");  // the db error left it alone
  EXPECT_EQ(s["specName"], nullptr);
  EXPECT_EQ(s["specVersion"], nullptr);
  EXPECT_EQ(s["finalized"], nullptr);
  EXPECT_FALSE(fs::exists(dir / "chain-db.json"));

  // An error whose message isn't text clears the error.
  read_all(c, {R"({"jsonrpc":"2.0","id":"genesis","result":null,"error":{"code":1}})"});
  EXPECT_EQ(chain_status_snapshot(*c).error, std::nullopt);
  fs::remove_all(dir);
}

// A tick whose send is refused sets the error to the client's queue-full text, request included.
// The next finalized head clears that error and sets finalized to 2.
TEST(ChainReader, ARefusedSendSetsTheErrorAndTheNextFinalizedHeadClearsIt) {
  Fixture f;
  auto c = f.connection();
  f.script->refuse = true;
  chain_tick_round(*c, 1, false);
  EXPECT_EQ(chain_status_snapshot(*c).error,
            R"(JSON-RPC requests queue is full: {"id":"health","jsonrpc":"2.0","method":"system_health","params":[]})");
  f.script->refuse = false;
  read_all(c, {R"({"jsonrpc":"2.0","id":"sub-final","result":"F"})",
               R"({"jsonrpc":"2.0","method":"m","params":{"subscription":"F","result":{"number":"0x2"}}})"});
  EXPECT_EQ(chain_status_snapshot(*c).error, std::nullopt);
  EXPECT_EQ(chain_status_snapshot(*c).finalized, 2u);
}

// Refused: the chain subscribe and unsubscribe methods, and methods starting "author_" other than
// author_submitExtrinsic, including the bare "author_". Offered: state_Subscribe with its capital
// S, "author" and "auth", and system_health. An offered call is sent once and not yet answered; a
// refused one is answered at once and nothing is sent.
TEST(ChainRpc, TheGuard) {
  struct Case {
    const char* method;
    bool offered;
  };
  const Case cases[] = {
      {"chain_unsubscribeNewHeads", false},
      {"chain_subscribeNewHeads", false},
      {"state_Subscribe", true},  // case-sensitive
      {"author_submitExtrinsic", true},
      {"author_submitAndWatchExtrinsic", false},
      {"author_pendingExtrinsics", false},
      {"author_", false},
      {"author", true},
      {"auth", true},
      {"system_health", true},
  };
  for (const auto& c : cases) {
    Fixture f;
    ChainState state;
    state.connection = f.connection();
    Outcome out;
    chain_rpc(state, c.method, std::nullopt, out.answer());
    if (c.offered) {
      EXPECT_TRUE(out.answers.empty()) << c.method;
      EXPECT_EQ(f.script->sent.size(), 1u) << c.method;
    } else {
      ASSERT_EQ(out.answers.size(), 1u) << c.method;
      EXPECT_EQ(out.answers[0].error(), std::string(c.method) + " is not offered to the app yet");
      EXPECT_TRUE(f.script->sent.empty()) << c.method;
    }
  }
}

// The refused subscribe call uses up no id, so the next call gets 3. Both a missing params value
// and JSON null are sent as [], while an object or an array is sent as given.
TEST(ChainRpc, IdsStartAtTwoAndParamsAreSentAsGiven) {
  Fixture f;
  ChainState state;
  state.connection = f.connection();
  Outcome out;
  chain_rpc(state, "chain_getBlockHash", std::nullopt, out.answer());
  chain_rpc(state, "chain_subscribeAllHeads", std::nullopt, out.answer());  // refused: takes no id
  chain_rpc(state, "chain_getBlockHash", json(nullptr), out.answer());
  chain_rpc(state, "state_call", json{{"a", 1}}, out.answer());
  chain_rpc(state, "state_getStorage", json::array({"0x01", nullptr}), out.answer());
  auto sent = f.script->sent_texts();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], R"({"id":2,"jsonrpc":"2.0","method":"chain_getBlockHash","params":[]})");
  EXPECT_EQ(sent[1], R"({"id":3,"jsonrpc":"2.0","method":"chain_getBlockHash","params":[]})");
  EXPECT_EQ(sent[2], R"({"id":4,"jsonrpc":"2.0","method":"state_call","params":{"a":1}})");
  EXPECT_EQ(sent[3], R"({"id":5,"jsonrpc":"2.0","method":"state_getStorage","params":["0x01",null]})");
}

// The reader matches id 2 to the waiting request. An error gives its message when that is text,
// and "error" otherwise. An error of null with a result gives the result, and neither gives null.
TEST(ChainRpc, AnswersComeBackThroughTheReader) {
  struct Case {
    const char* answer;
    std::expected<json, std::string> expected;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":2,"result":{"peers":1}})", json{{"peers", 1}}},
      {R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found"}})",
       std::unexpected("Method not found")},
      {R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601}})", std::unexpected("error")},
      {R"({"jsonrpc":"2.0","id":2,"error":{"message":5}})", std::unexpected("error")},
      {R"({"jsonrpc":"2.0","id":2,"error":null,"result":"0xabc"})", json("0xabc")},
      {R"({"jsonrpc":"2.0","id":2})", json(nullptr)},
  };
  for (const auto& c : cases) {
    Fixture f;
    ChainState state;
    state.connection = f.connection();
    Outcome out;
    chain_rpc(state, "system_health", std::nullopt, out.answer());
    read_all(state.connection, {c.answer});
    ASSERT_EQ(out.answers.size(), 1u) << c.answer;
    EXPECT_EQ(out.answers[0], c.expected) << c.answer;
    EXPECT_TRUE(state.connection->pending.empty());
    // Its timer finds nothing left to answer.
    for (auto& fire : f.timers) fire();
    EXPECT_EQ(out.answers.size(), 1u);
  }
}

// The timer firing answers "<method> timed out" and removes the request from pending, so a late
// answer with id 2 is dropped.
TEST(ChainRpc, TimesOutAndALateAnswerIsDropped) {
  Fixture f;
  ChainState state;
  state.connection = f.connection();
  Outcome out;
  chain_rpc(state, "state_getMetadata", std::nullopt, out.answer());
  ASSERT_EQ(f.timers.size(), 1u);
  EXPECT_TRUE(out.answers.empty());
  f.timers[0]();
  ASSERT_EQ(out.answers.size(), 1u);
  EXPECT_EQ(out.answers[0].error(), "state_getMetadata timed out");
  EXPECT_TRUE(state.connection->pending.empty());
  read_all(state.connection, {R"({"jsonrpc":"2.0","id":2,"result":"late"})"});
  EXPECT_EQ(out.answers.size(), 1u);
}

// A send the client refuses is rejected with the client's own text. Nothing is left pending and no
// timer is queued, unlike a refused tick, which does set the chain's error.
TEST(ChainRpc, AFullQueueRejectsWithTheClientsText) {
  Fixture f;
  ChainState state;
  state.connection = f.connection();
  f.script->refuse = true;
  Outcome out;
  chain_rpc(state, "system_health", json::array(), out.answer());
  ASSERT_EQ(out.answers.size(), 1u);
  EXPECT_EQ(out.answers[0].error(),
            R"(JSON-RPC requests queue is full: {"id":2,"jsonrpc":"2.0","method":"system_health","params":[]})");
  EXPECT_TRUE(state.connection->pending.empty());
  EXPECT_TRUE(f.timers.empty());
  // The chain's own status is not touched by a refused passthrough call.
  EXPECT_EQ(chain_status_snapshot(*state.connection).error, std::nullopt);
}
