/*
 * Runs the maker's chain in the light client and keeps a status snapshot that commands read.
 * start_chain adds the chain with its saved database and sends three tagged requests. It then
 * starts a reader thread, which passes each answer to read_one_answer, and a tick thread, which
 * polls every ten seconds. Only after both threads start is the connection published in
 * ChainState. Requests carry either a string tag, whose answer updates the status, or a numeric
 * id, whose answer goes to a waiting caller in `pending`. The reader, the senders and chain_status
 * share the status under status_lock, and sends are serialized under client_lock.
 */
#include "chain/chain.hpp"

#include "chain/files.hpp"
#include "platform/identity.hpp"
#include "platform/thread.hpp"
#include "chain/specs.hpp"

#include <glib.h>
#include <pthread.h>

#include <system_error>
#include <thread>

using platform::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kClientName = identity::program_name;
constexpr std::string_view kClientVersion = identity::version;
constexpr std::uint32_t kMaxPendingRequests = 256;
constexpr std::uint32_t kMaxSubscriptions = 16;
// Passed as the size argument of the finalized-database request; the answer text is written whole
// to chain-db.json.
constexpr std::uint64_t kDatabaseLimit = 1048576;  // bytes
// The pause between tick rounds; every period in chain_tick_round is a whole number of these.
constexpr auto kTickPause = std::chrono::seconds(10);

// Fills in the real surroundings where the state left them empty.
ChainEnv with_defaults(ChainEnv env) {
  // Each empty hook is filled on its own, so a test can set only the hooks it watches and keep the
  // real ones for the rest.
  if (!env.start_client) env.start_client = light_client::start;
  if (!env.sleep) env.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  if (!env.now_millis) env.now_millis = now_millis;
  if (!env.after)
    env.after = [](std::chrono::milliseconds delay, std::function<void()> fn) {
      // The callback is boxed on the heap for GLib; the destroy notify passed below deletes the
      // box once the source ends.
      auto* boxed = new std::function<void()>(std::move(fn));
      // Runs on GLib's default main context at default priority; the delay's millisecond count is
      // narrowed to guint.
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, guint(delay.count()),
          [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Returning G_SOURCE_REMOVE makes each scheduled call fire once.
            return G_SOURCE_REMOVE;
          },
          boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    };
  return env;
}

// Only non-negative integer JSON numbers count; a negative, fractional, missing or non-numeric
// member, or a non-object, reads as none.
std::optional<std::uint64_t> unsigned_member(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<std::string> string_value(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

using platform::optional_json;

}  // namespace

std::uint64_t now_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch reads as 0 instead of wrapping in the unsigned cast.
  if (since.count() < 0) return 0;
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::optional<std::uint64_t> parse_block_number(const json& value) {
  // Always hexadecimal: every leading "0x" is dropped, then one '+', and the rest must be hex
  // digits of either case. For example, "0x1a" gives 26 and "10" gives 16; a non-string or an
  // empty remainder gives none.
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  while (text.starts_with("0x")) text.remove_prefix(2);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
    else return std::nullopt;
    // Once the number exceeds UINT64_MAX >> 4, the next shift would lose high bits, so more than
    // sixteen significant digits give none instead of a wrapped value.
    if (number > (UINT64_MAX >> 4)) return std::nullopt;
    number = (number << 4) | digit;
  }
  return number;
}

// The `id` is either a string tag routed to the status or a number matched against `pending`.
json chain_request(json id, std::string_view method, json params) {
  json request = json::object();
  request["id"] = std::move(id);
  request["jsonrpc"] = "2.0";
  request["method"] = method;
  request["params"] = std::move(params);
  return request;
}

// Copied under status_lock, so the caller gets one consistent snapshot while the reader keeps
// updating it.
ChainStatus chain_status_snapshot(ChainConnection& connection) {
  std::lock_guard guard(connection.status_lock);
  return connection.current_status;
}

json chain_status_reply(const ChainStatus& s) {
  json out = json::object();
  out["running"] = s.running;
  out["chain"] = s.chain;
  out["genesis"] = optional_json(s.genesis);
  out["best"] = optional_json(s.best);
  out["finalized"] = optional_json(s.finalized);
  out["finalizedHash"] = optional_json(s.finalized_hash);
  out["finalizedAt"] = optional_json(s.finalized_at);
  out["peers"] = optional_json(s.peers);
  out["syncing"] = optional_json(s.syncing);
  out["specName"] = optional_json(s.spec_name);
  out["specVersion"] = optional_json(s.spec_version);
  out["startedAt"] = s.started_at;
  out["error"] = optional_json(s.error);
  return out;
}

// Sends are serialized under client_lock, and a refused send only records its text as the status
// error. Because status_lock is taken while client_lock is held, nothing may send while holding
// status_lock.
void chain_send_request(ChainConnection& connection, const json& request) {
  std::lock_guard client(connection.client_lock);
  auto sent = connection.client->send(request.dump(), connection.chain_id);
  if (!sent) {
    std::lock_guard status(connection.status_lock);
    connection.current_status.error = sent.error().text();
  }
}

// With ten-second rounds: health goes out every round. The runtime version goes out on rounds 0,
// 6, 12 and so on (about once a minute), but only once a finalized block is known. The database
// goes out on rounds 29, 59 and so on (about every five minutes), and only when there is a
// database path.
void chain_tick_round(ChainConnection& connection, std::uint64_t n, bool has_db_path) {
  chain_send_request(connection, chain_request("health", "system_health", json::array()));
  if (n % 6 == 0) {
    bool finalized_known;
    {
      std::lock_guard guard(connection.status_lock);
      // The flag is read under the lock, and the lock is released before sending, because a failed
      // send takes status_lock itself.
      finalized_known = connection.current_status.finalized.has_value();
    }
    if (finalized_known) chain_send_request(connection, chain_request("version", "state_getRuntimeVersion", json::array()));
  }
  if (n % 30 == 29 && has_db_path)
    chain_send_request(connection,
                       chain_request("db", "chainHead_unstable_finalizedDatabase", json::array({kDatabaseLimit})));
}

// Never returns; this thread loops for the life of the process and holds its own reference to the
// connection.
void chain_tick(std::optional<fs::path> db_path, std::shared_ptr<ChainConnection> connection) {
  for (std::uint64_t n = 0;; ++n) {
    chain_tick_round(*connection, n, db_path.has_value());
    connection->env.sleep(kTickPause);
  }
}

namespace {

void read_one_answer(ChainConnection& connection, const std::string& text,
                     std::unordered_map<std::string, std::string>& subscription_kinds) {
  // Unparsable text and answers that are not objects are dropped without a trace.
  json answer = json::parse(text, nullptr, false);
  if (answer.is_discarded()) return;
  if (!answer.is_object()) return;

  // A notification, whatever its id.
  if (auto params = answer.find("params"); params != answer.end() && params->is_object()) {
    // A notification is recognized by a string params.subscription and handled whatever its id.
    // Subscription ids not yet mapped by a sub-new or sub-final answer are dropped.
    if (auto sub = params->find("subscription"); sub != params->end() && sub->is_string()) {
      bool finalized = false;
      {
        std::lock_guard guard(connection.status_lock);
        auto kind = subscription_kinds.find(sub->get<std::string>());
        if (kind != subscription_kinds.end()) {
          json number = nullptr;
          // A missing or non-object result leaves `number` null, so the block number reads as
          // none.
          if (auto result = params->find("result"); result != params->end() && result->is_object())
            if (auto it = result->find("number"); it != result->end()) number = *it;
          ChainStatus& s = connection.current_status;
          if (kind->second == "new") {
            s.best = parse_block_number(number);
          } else {
            // Each finalized notification also stamps the time, clears any earlier error and leads
            // to a request for the finalized head's hash.
            s.finalized = parse_block_number(number);
            s.finalized_at = connection.env.now_millis();
            s.error.reset();
            finalized = true;
          }
        }
      }
      // Sent after status_lock is released, because chain_send_request may take that lock on
      // failure.
      if (finalized) chain_send_request(connection, chain_request("final-hash", "chain_getFinalizedHead", json::array()));
      return;
    }
  }

  auto id = answer.find("id");
  if (id == answer.end()) return;
  // Numeric ids belong to callers waiting in `pending`. The entry is removed under pending_lock
  // and called outside it, so each id is answered at most once; unknown ids are ignored.
  if (id->is_number_unsigned()) {
    PendingAnswer sender;
    {
      std::lock_guard guard(connection.pending_lock);
      auto it = connection.pending.find(id->get<std::uint64_t>());
      if (it == connection.pending.end()) return;
      sender = std::move(it->second);
      connection.pending.erase(it);
    }
    sender(std::move(answer));
    return;
  }
  if (!id->is_string()) return;

  // String ids are the tags this file sends, and the whole update below runs under status_lock.
  const std::string& tag = id->get_ref<const std::string&>();
  // An absent result counts as null, which resets the matching health, genesis, version or hash
  // fields to none.
  const json result = answer.contains("result") ? answer["result"] : json(nullptr);
  std::lock_guard guard(connection.status_lock);
  ChainStatus& s = connection.current_status;
  if (tag == "db") {
    // The database answer is written whole to chain-db.json, and the early return means an error
    // in that answer leaves the status untouched.
    if (result.is_string() && connection.db_path) chain_files::write_whole(*connection.db_path, result.get<std::string>());
    return;
  }
  if (tag == "health") {
    s.peers = unsigned_member(result, "peers");
    s.syncing.reset();
    if (result.is_object())
      if (auto it = result.find("isSyncing"); it != result.end() && it->is_boolean()) s.syncing = it->get<bool>();
  } else if (tag == "genesis") {
    s.genesis = string_value(result);
  } else if (tag == "version") {
    s.spec_name.reset();
    if (result.is_object())
      if (auto it = result.find("specName"); it != result.end()) s.spec_name = string_value(*it);
    s.spec_version = unsigned_member(result, "specVersion");
  } else if (tag == "sub-new" || tag == "sub-final") {
    // Maps the subscription id the server returned to "new" or "final" for later notifications; an
    // id given again replaces its kind.
    if (result.is_string()) subscription_kinds[result.get<std::string>()] = tag == "sub-new" ? "new" : "final";
  } else if (tag == "final-hash") {
    s.finalized_hash = string_value(result);
  }
  // Any non-null error replaces the status error with its message, or clears it when there is no
  // text message. Answers without an error keep the earlier one.
  if (auto error = answer.find("error"); error != answer.end() && !error->is_null()) {
    s.error.reset();
    if (error->is_object())
      if (auto message = error->find("message"); message != error->end() && message->is_string())
        s.error = message->get<std::string>();
  }
}

}  // namespace

// Runs until next_answer yields nothing, then marks the chain not running. The connection stays
// published, so chain_status keeps the last values with running false.
void chain_answer_reader(std::shared_ptr<light_client::AnswerStream> answers,
                         std::shared_ptr<ChainConnection> connection) {
  std::unordered_map<std::string, std::string> subscription_kinds;  // this thread's alone
  while (auto text = light_client::next_answer(*answers)) read_one_answer(*connection, *text, subscription_kinds);
  std::lock_guard guard(connection->status_lock);
  connection->current_status.running = false;
}

// Every failure before publishing goes to start_error, which chain_status reports while no
// connection exists.
void start_chain(ChainState& state, const std::optional<fs::path>& data_dir) {
  ChainEnv env = with_defaults(state.env);
  auto fail = [&](std::string text) {
    std::lock_guard guard(state.start_error_lock);
    state.start_error = std::move(text);
  };

  std::optional<fs::path> db_path;
  std::string database;
  // Without a data folder the chain starts from an empty database and nothing is ever saved.
  if (data_dir) {
    db_path = *data_dir / "chain-db.json";
    database = chain_files::read_or_empty(*db_path);
  }

  auto client = env.start_client(kClientName, kClientVersion);
#ifdef VANTLE_BENCH_MAKER_CHAIN
  // Benchmark builds only (see src/chain/CMakeLists.txt).
  const std::string_view spec = *relay_spec("paseo");
#else
  const std::string_view spec = solo_chain_spec();
#endif
  auto added = client->add_chain({.spec = spec,
                                  .database = database,
                                  .relay_chains = {},
                                  .max_pending_requests = kMaxPendingRequests,
                                  .max_subscriptions = kMaxSubscriptions});
  if (!added) return fail(added.error());
  if (!added->answers) return fail("no JSON-RPC channel");

  // The status names the chain after the spec's "name" text; an unparsable spec or a missing name
  // leaves it empty.
  std::string chain_name;
  if (json parsed = json::parse(spec, nullptr, false); parsed.is_object())
    if (auto name = parsed.find("name"); name != parsed.end() && name->is_string()) chain_name = name->get<std::string>();

  auto connection = std::make_shared<ChainConnection>();
  connection->db_path = db_path;
  connection->client = std::move(client);
  connection->chain_id = added->id;
  connection->env = env;
  connection->current_status.running = true;
  connection->current_status.chain = chain_name;
  connection->current_status.started_at = env.now_millis();
  connection->reader_thread = "light-client";
  connection->tick_thread = "light-client-tick";

  // These three go out before the reader thread starts, and their string tags are what
  // read_one_answer routes on.
  chain_send_request(*connection, chain_request("genesis", "chain_getBlockHash", json::array({0})));
  chain_send_request(*connection, chain_request("sub-final", "chain_subscribeFinalizedHeads", json::array()));
  chain_send_request(*connection, chain_request("sub-new", "chain_subscribeNewHeads", json::array()));

  // Both threads hold shared ownership of the connection, so it outlives this function whether or
  // not it gets published.
  if (auto started = platform::start_named_thread(connection->reader_thread, [answers = added->answers, connection] {
        chain_answer_reader(answers, connection);
      });
      !started)
    return fail(started.error());
  if (auto started = platform::start_named_thread(connection->tick_thread, [db_path, connection] { chain_tick(db_path, connection); });
      !started)
    return fail(started.error());

  // Published last, under connection_lock, so chain_status sees either no connection or one whose
  // two threads both started.
  std::lock_guard guard(state.connection_lock);
  state.connection = std::move(connection);
}

void configure_light_client() { light_client::configure({}, light_client::Share::background); }

void start_chain(const platform::Host& host, const std::optional<fs::path>& data_dir) {
  start_chain(host.state<ChainState>(), data_dir);
}

// connection_lock is held across the snapshot, with status_lock taken inside it. Without a
// connection, the reply carries start_error or, before any failure, the starting text.
json chain_status(ChainState& state) {
  std::lock_guard guard(state.connection_lock);
  if (state.connection) return chain_status_reply(chain_status_snapshot(*state.connection));
  ChainStatus not_started;
  {
    std::lock_guard error(state.start_error_lock);
    not_started.error = state.start_error.value_or("the light client is starting");
  }
  return chain_status_reply(not_started);
}

json chain_status(const platform::Host& host) { return chain_status(host.state<ChainState>()); }
