/*
 * Connects the pages' networks to light clients. connect_network returns a network already
 * recorded in HubState. Otherwise it finds or starts the relay's light client, seeding it from its
 * saved database, adds the network's parachain to it, and starts a thread that forwards each
 * parachain answer as an event tagged with the network name. Each relay started also gets a saver
 * thread that asks for the finalized database every five minutes and writes it to the data folder.
 * hub_start and hub_send both go through connect_network, so the first send to a network also
 * connects it.
 */
#include "chain/hub.hpp"

#include "chain/chain.hpp"
#include "platform/identity.hpp"
#include "chain/files.hpp"
#include "chain/specs.hpp"
#include "platform/thread.hpp"

#include <thread>

using platform::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kClientName = identity::program_name;
constexpr std::string_view kClientVersion = identity::version;
constexpr auto kSaverPause = std::chrono::seconds(300);

// Fills only the parts the caller left empty; answer_wait keeps whatever value it has.
HubEnv with_defaults(HubEnv env) {
  if (!env.start_client) env.start_client = light_client::start;
  if (!env.sleep) env.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return env;
}

// Events go out under the name "hub", and the data folder is taken from the platform host.
HubHost host_of(const platform::Host& host) {
  return {[host](json payload) { host.emit("hub", std::move(payload)); }, host.data_dir};
}

}  // namespace

void hub_forward_answers(std::shared_ptr<light_client::AnswerStream> answers, std::function<void(json)> emit,
                         std::string net) {
  // Loops until next_answer yields nothing. Each answer's text is forwarded unparsed as the "msg"
  // string, next to the "net" name.
  while (auto text = light_client::next_answer(*answers)) {
    json event = json::object();
    event["net"] = net;
    event["msg"] = std::move(*text);
    emit(std::move(event));
  }
}

void database_saver_round(RelayConnection& relay, light_client::AnswerStream& answers,
                          const std::optional<fs::path>& path) {
  {
    std::lock_guard client(relay.client_lock);
    // The request uses the fixed id "db". Its answer is taken as the next one on the relay's
    // stream and is not matched by id.
    json request = chain_request("db", "chainHead_unstable_finalizedDatabase", json::array({1048576}));
    // A failed send skips the round. The client lock is released before the wait, so networks on
    // this relay can send meanwhile.
    if (!relay.client->send(request.dump(), relay.chain_id)) return;
  }
  // Waits at most env.answer_wait, 30 s by default. With no answer in time, the round ends without
  // writing.
  auto text = answers.next_for(relay.env.answer_wait);
  if (!text) return;
  json answer = json::parse(*text, nullptr, false);
  if (!answer.is_object()) return;
  auto result = answer.find("result");
  // Only a string result is written. Without a data folder, the answer is read and then dropped.
  if (result == answer.end() || !result->is_string() || !path) return;
  chain_files::write_whole(*path, result->get<std::string>());
}

void database_saver(std::shared_ptr<RelayConnection> relay, std::shared_ptr<light_client::AnswerStream> answers,
                    std::optional<fs::path> path) {
  // The pause comes first, so the first save happens five minutes after the relay starts. The loop
  // never returns.
  for (;;) {
    relay->env.sleep(kSaverPause);
    database_saver_round(*relay, *answers, path);
  }
}

std::expected<std::shared_ptr<NetworkConnection>, std::string> connect_network(const HubHost& host, HubState& state,
                                                                               const std::string& net) {
  // networks_lock is held for the whole connect, so two calls for the same network never both
  // build it.
  std::lock_guard networks(state.networks_lock);
  if (auto it = state.networks.find(net); it != state.networks.end()) return it->second;
  auto entry = network_table(net);
  if (!entry) return std::unexpected("no network called " + net);

  std::shared_ptr<RelayConnection> relay;
  {
    std::lock_guard relays(state.relays_lock);
    const std::string relay_name(entry->relay);
    if (auto it = state.relays.find(relay_name); it != state.relays.end()) {
      relay = it->second;
    } else {
      std::optional<fs::path> path;
      std::string database;
      if (host.data_dir) {
        // For relay "kusama" this is "hub-kusama-db.json" in the data folder.
        path = *host.data_dir / ("hub-" + relay_name + "-db.json");
        // The text is empty when the file is missing, unreadable or not UTF-8, and the relay then
        // starts with an empty database.
        database = chain_files::read_or_empty(*path);
      }
      auto spec = relay_spec(relay_name);
      if (!spec) return std::unexpected("no relay chain called " + relay_name);
      HubEnv env = with_defaults(state.env);
      auto client = env.start_client(kClientName, kClientVersion);
      // The relay chain has no relay of its own and no subscriptions. Its only requests come from
      // the saver.
      auto added = client->add_chain({.spec = *spec,
                                      .database = database,
                                      .relay_chains = {},
                                      .max_pending_requests = 4,
                                      .max_subscriptions = 0});
      if (!added) return std::unexpected(added.error());
      // The saver reads its database answers from this stream, so a relay without one is refused.
      if (!added->answers) return std::unexpected("no relay JSON-RPC channel");
      auto made = std::make_shared<RelayConnection>();
      made->client = std::move(client);
      made->chain_id = added->id;
      made->env = env;
      made->saver_thread = "relay-" + relay_name + "-db";
      auto started = platform::start_named_thread(made->saver_thread,
                                        [made, answers = added->answers, path] { database_saver(made, answers, path); });
      // The relay is recorded only after its saver starts. After a failure, a later call starts
      // the relay again.
      if (!started) return std::unexpected(started.error());
      state.relays.emplace(relay_name, made);
      relay = std::move(made);
    }
  }

  light_client::AddedChain parachain;
  {
    std::lock_guard client(relay->client_lock);
    // The parachain starts with an empty database and is linked to the relay through its chain id.
    // Taking this lock while networks_lock is held follows the stated lock order.
    auto added = relay->client->add_chain({.spec = entry->spec,
                                           .database = "",
                                           .relay_chains = {relay->chain_id},
                                           .max_pending_requests = 256,
                                           .max_subscriptions = 64});
    if (!added) return std::unexpected(added.error());
    if (!added->answers) return std::unexpected("no JSON-RPC channel");
    parachain = std::move(*added);
  }

  auto network = std::make_shared<NetworkConnection>();
  network->relay = relay;
  network->chain_id = parachain.id;
  network->forwarder_thread = "hub-" + net;
  // The forwarder holds copies of the answer stream, emit and the name, and runs until the stream
  // ends.
  auto started = platform::start_named_thread(network->forwarder_thread, [answers = parachain.answers, emit = host.emit, net] {
    hub_forward_answers(answers, emit, net);
  });
  if (!started) return std::unexpected(started.error());
  // The network is recorded only once its forwarder runs, so later calls find it ready.
  state.networks.emplace(net, network);
  return network;
}

std::expected<void, std::string> hub_start(const HubHost& host, HubState& state, const std::string& net) {
  auto network = connect_network(host, state, net);
  if (!network) return std::unexpected(network.error());
  return {};
}

std::expected<void, std::string> hub_send(const HubHost& host, HubState& state, const std::string& net,
                                          const std::string& msg) {
  auto network = connect_network(host, state, net);
  if (!network) return std::unexpected(network.error());
  RelayConnection& relay = *(*network)->relay;
  std::lock_guard client(relay.client_lock);
  // The page's message is sent as raw text. Its answers come back through the network's forwarder,
  // not here.
  auto sent = relay.client->send(msg, (*network)->chain_id);
  if (!sent) return std::unexpected(sent.error().text());
  return {};
}

std::expected<void, std::string> hub_start(const platform::Host& host, const std::string& net) {
  return hub_start(host_of(host), host.state<HubState>(), net);
}

std::expected<void, std::string> hub_send(const platform::Host& host, const std::string& net,
                                          const std::string& msg) {
  return hub_send(host_of(host), host.state<HubState>(), net, msg);
}
