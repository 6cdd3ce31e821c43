/*
 * Keeps one in-memory market behind a mutex, shared by answer for the API routes and by book for
 * the WebSocket book. Both first call advance, which turns a pending approval into an approved one
 * after 1500ms and pairs due buy and sell orders. Orders enter through /trade after checks on
 * wallet, registration, lot size, rate step and approval, and /cancel marks them. Each order's
 * status and match progress are worked out from wall-clock milliseconds at the moment they are
 * reported.
 */
#include "fake_market.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

using json = nlohmann::json;

namespace fake_market {
namespace {

constexpr int ksm = 434;
constexpr int qusd = 434001;
// /trade refuses quantities that are not a multiple of lot_size and rates that are not a multiple
// of rate_step.
constexpr std::uint64_t lot_size = 100'000'000;  // 1 KSM at 1e8 atoms
constexpr std::uint64_t rate_step = 1'000;
// An order waits this long for its round, then books; a match moves one step this often.
constexpr std::int64_t epoch_ms = 800;
constexpr std::int64_t match_step_ms = 600;

// Wall-clock milliseconds; every timing in this file compares against these values.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Order {
  std::string id, host;
  int base = ksm, quote = qusd;
  bool sell = false;
  std::uint64_t qty = 0, rate = 0;
  std::int64_t submitted = 0;
  // Set to the time the match takes effect, which can lie ahead of the moment it was found.
  std::optional<std::int64_t> matched;    // when it met an opposite order
  std::optional<std::int64_t> cancelled;  // when a cancel was asked for
};

struct State {
  bool wallet = false;
  int approval = 2;  // 0 approved, 1 pending, 2 not approved
  std::int64_t approval_asked = 0;
  std::map<std::string, int> exchanges;  // host -> tier
  std::vector<Order> orders;
  int next_id = 1;
};

std::mutex lock;
State state;

// An order is on the book once a full epoch has passed since submission, provided it is neither
// matched nor cancelled.
bool booked(const Order& o, std::int64_t now) { return now - o.submitted >= epoch_ms && !o.matched && !o.cancelled; }

// Books due orders against each other, oldest first.
void advance(std::int64_t now) {
  if (state.approval == 1 && now - state.approval_asked >= 1500) state.approval = 0;
  for (auto& o : state.orders) {
    if (!booked(o, now)) continue;
    for (auto& other : state.orders) {
      // A candidate must be on the opposite side, belong to the same host and also be on the book.
      // Base and quote are not compared.
      if (&other == &o || other.sell == o.sell || other.host != o.host || !booked(other, now)) continue;
      const auto& buy = o.sell ? other : o;
      const auto& sell = o.sell ? o : other;
      // A pair matches when the buy rate is at least the sell rate. For example, a buy at 2000
      // submitted at 0 and a sell at 1000 submitted at 300 both get matched = 300 + 800 = 1100;
      // once matched, neither is booked again.
      if (buy.rate < sell.rate) continue;
      o.matched = other.matched = std::max(o.submitted, other.submitted) + epoch_ms;
      break;
    }
  }
}

int status_of(const Order& o, std::int64_t now) {
  // A match counts only from its effective time. Before that the order reads 2 once booked, or 1
  // within its first epoch; a cancel reads 2 until an epoch has passed since it was asked, then 4.
  if (o.matched && *o.matched <= now) return 3;
  if (o.cancelled) return now - *o.cancelled >= epoch_ms ? 4 : 2;
  return now - o.submitted >= epoch_ms ? 2 : 1;
}

json order_json(const Order& o, std::int64_t now) {
  json matches = json::array();
  if (o.matched && *o.matched <= now) {
    // One step every 600ms, capped at 5. For example, 1300ms after the match gives 2.
    const auto steps = std::min<std::int64_t>(5, (now - *o.matched) / match_step_ms);
    matches.push_back({{"status", steps}, {"isCancel", false}});
  }
  return {{"id", o.id},       {"host", o.host},
          {"baseID", o.base}, {"quoteID", o.quote},
          {"sell", o.sell},   {"qty", o.qty},
          {"rate", o.rate},   {"status", status_of(o, now)},
          {"cancelling", o.cancelled && status_of(o, now) == 2},
          {"submitTime", o.submitted}, {"matches", matches}};
}

json asset(int id, const std::string& unit, double factor, bool token, std::uint64_t available) {
  json entry = {{"id", id},
                {"symbol", unit},
                {"unitInfo", {{"atomicUnit", "atoms"}, {"conventional", {{"unit", unit}, {"conversionFactor", factor}}}}},
                {"token", token}};
  // Wallet details appear only after /newwallet; the token asset also reports the approval state
  // under key "1".
  if (state.wallet) {
    entry["wallet"] = {{"address", "5FakeWalletAddressForTheTests0000000000000000"},
                       {"synced", true},
                       {"balance", {{"available", available}, {"locked", 0}, {"contractlocked", 0}}}};
    if (token) entry["wallet"]["approved"] = {{"1", state.approval}};
  }
  return entry;
}

// Lists one exchange per registered host, each with only that host's orders.
json user(std::int64_t now) {
  json exchanges = json::object();
  for (const auto& [host, tier] : state.exchanges) {
    json orders = json::array();
    for (const auto& o : state.orders)
      if (o.host == host) orders.push_back(order_json(o, now));
    json market = {{"name", "ksm_qusd"}, {"baseid", ksm},          {"quoteid", qusd},
                   {"lotsize", lot_size}, {"ratestep", rate_step}, {"orders", orders}};
    exchanges[host] = {{"host", host}, {"auth", {{"effectiveTier", tier}}}, {"markets", {{"ksm_qusd", market}}}};
  }
  return {{"ok", true},
          {"assets", {{std::to_string(ksm), asset(ksm, "KSM", 1e8, false, 1'000'000'000)},
                      {std::to_string(qusd), asset(qusd, "qUSD", 1e6, true, 500'000'000)}}},
          {"exchanges", exchanges}};
}

json refuse(const std::string& msg) { return {{"ok", false}, {"msg", msg}}; }

json trade(const json& order, std::int64_t now) {
  if (!state.wallet) return refuse("no wallet for KSM");
  const auto host = order.value("host", std::string());
  if (!state.exchanges.contains(host)) return refuse("not registered with " + host);
  const auto qty = order.value("qty", std::uint64_t{0});
  const auto rate = order.value("rate", std::uint64_t{0});
  if (qty == 0 || qty % lot_size != 0) return refuse("order quantity not a multiple of lot size");
  if (rate == 0 || rate % rate_step != 0) return refuse("rate not a multiple of the rate step");
  const bool sell = order.value("sell", false);
  if (!sell && state.approval != 0) return refuse("qUSD is not approved for trading");
  // The id is "0000" followed by a running counter. Base and quote keep their member defaults.
  Order o{.id = "0000" + std::to_string(state.next_id++), .host = host, .sell = sell, .qty = qty, .rate = rate, .submitted = now};
  state.orders.push_back(o);
  return {{"ok", true}, {"order", order_json(o, now)}};
}

}  // namespace

std::optional<json> answer(const std::string& path, const json& body) {
  std::lock_guard guard(lock);
  const auto now = now_ms();
  advance(now);
  const bool object = body.is_object();
  if (path == "/user") return user(now);
  if (path == "/newwallet") {
    if (!object || body.value("assetID", 0) != ksm) return refuse("only KSM wallets here");
    state.wallet = true;
    return json{{"ok", true}};
  }
  if (path == "/redeemprepaidbond") {
    const auto host = object ? body.value("host", std::string()) : std::string();
    const auto code = object ? body.value("code", std::string()) : std::string();
    if (host.empty() || code.empty()) return refuse("a market address and a code are needed");
    // Any code except "spent" registers the host at tier 1; redeeming again for a known host sets
    // it back to 1.
    if (code == "spent") return refuse("that code has been used");
    state.exchanges[host] = 1;
    return json{{"ok", true}, {"tier", 1}};
  }
  if (path == "/approvetoken") {
    if (!object || body.value("assetID", 0) != qusd) return refuse("nothing to approve for that asset");
    state.approval = 1;
    state.approval_asked = now;
    return json{{"ok", true}, {"txID", "0xapproval"}};
  }
  if (path == "/trade") return trade(object ? body.value("order", json::object()) : json::object(), now);
  if (path == "/cancel") {
    const auto id = object ? body.value("orderID", std::string()) : std::string();
    for (auto& o : state.orders)
      if (o.id == id && status_of(o, now) == 2) {
        o.cancelled = now;
        return json{{"ok", true}};
      }
    return refuse("no open order " + id);
  }
  if (path == "/orders") {
    std::vector<const Order*> found;
    for (const auto& o : state.orders) found.push_back(&o);
    // Newest first, keeping at most n orders, with n defaulting to 12.
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->submitted > b->submitted; });
    json orders = json::array();
    const auto n = object ? body.value("n", 12) : 12;
    for (const auto* o : found)
      if (static_cast<int>(orders.size()) < n) orders.push_back(order_json(*o, now));
    return json{{"ok", true}, {"orders", orders}};
  }
  return std::nullopt;
}

std::optional<json> book(const std::string& host, int base, int quote) {
  std::lock_guard guard(lock);
  // With no registered exchange there is no market book, and the WebSocket falls back to its
  // default book.
  if (state.exchanges.empty()) return std::nullopt;
  const auto now = now_ms();
  advance(now);
  json sells = json::array(), buys = json::array();
  std::vector<const Order*> open;
  for (const auto& o : state.orders)
    if (o.host == host && o.base == base && o.quote == quote && booked(o, now)) open.push_back(&o);
  // Sorted by rate ascending. Sells keep that order, while buys are inserted at the front and so
  // end up highest first.
  std::sort(open.begin(), open.end(), [](auto* a, auto* b) { return a->rate < b->rate; });
  for (const auto* o : open) {
    // The book speaks conventional units: qUSD per KSM, and KSM.
    json entry = {{"rate", static_cast<double>(o->rate) / 1e6}, {"qty", static_cast<double>(o->qty) / 1e8},
                  {"token", o->id.substr(0, 8)}};
    if (o->sell) sells.push_back(entry);
    else buys.insert(buys.begin(), entry);
  }
  return json{{"sells", sells}, {"buys", buys}};
}

}  // namespace fake_market
