/*
 * Routes each command the page sends, matched by exact name, to one of three paths. Queued
 * commands run one at a time on their module's named queue. Read commands first try to answer on
 * the window's thread without waiting, and otherwise try again on a worker. Task commands run on
 * the async runtime and hand an answer handle to their module. Args reads the named JSON arguments
 * and produces the error texts the page receives; float_text and describe format values inside
 * those texts.
 */
#include "app/dispatch.hpp"

#include "app/host.hpp"
#include "app/secrets.hpp"
#include "app/setup.hpp"
#include "chain/chain.hpp"
#include "chain/hub.hpp"
#include "claude/claude.hpp"
#include "exchange/exchange.hpp"
#include "node/node.hpp"
#include "simplex/simplex.hpp"

#include <charconv>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

using shell::json;
// Each argument read yields either the value or the error text that the invocation is then
// rejected with.
template <class T> using Read = std::expected<T, std::string>;

// Floats as the usual JSON readers print them: shortest form, always with a
// decimal point or an exponent ("1.0", "1.5", "1e20").
std::string float_text(double value) {
  char buffer[64];
  // With no format given, to_chars writes the shortest text that reads back as the same double. On
  // failure the text is left empty.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  // Exponent form is normalised: 1e20 comes from to_chars as "1e+20" and leaves as "1e20", and
  // 1e-7 comes as "1e-07" and leaves as "1e-7".
  if (const auto e = text.find('e'); e != std::string::npos) {
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent.starts_with('-');
    if (exponent.starts_with('+') || negative) exponent.erase(0, 1);
    // Strips the exponent's leading zeros but always keeps one digit, so "00" would become "0".
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
  } else if (text.find_first_of(".ni") == std::string::npos) {
    text += ".0";
  }
  return text;
}

// Scalars are shown with their value. A string is printed as JSON, with quotes, and invalid UTF-8
// is replaced rather than thrown on. Arrays and objects are named without their contents.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string: return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// Reads the named arguments of one invocation by the command's rules: a
// missing key fails a required argument, missing or null is an absent
// optional one, and a value of the wrong JSON type fails with a description.
class Args {
 public:
  explicit Args(const shell::Invocation& invocation) : invocation_(invocation) {}

  // Reads with null counted as present. A null value therefore fails in convert with "invalid
  // type: null, expected a string", and only a missing key gives the "missing required key"
  // message.
  template <class T> Read<T> required(std::string_view key) const {
    auto value = optional<T>(key, /*null_is_absent=*/false);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected("command " + name() + " missing required key " + std::string(key));
    return std::move(**value);
  }

  template <class T> Read<std::optional<T>> optional(std::string_view key, bool null_is_absent = true) const {
    // A bytes payload has no named keys, so every read fails, even a read of an optional argument.
    if (invocation_.bytes_payload())
      return std::unexpected("command " + name() + " expected a value for key " + std::string(key) +
                             " but the IPC call used a bytes payload");
    const json& args = invocation_.args();
    // Arguments that are not a JSON object count as all absent. Optional reads give nothing, and
    // required reads report the key as missing.
    if (!args.is_object()) return std::optional<T>();
    const auto found = args.find(key);
    if (found == args.end() || (null_is_absent && found->is_null())) return std::optional<T>();
    auto value = convert<T>(*found);
    if (!value) return std::unexpected("invalid args `" + std::string(key) + "` for command `" + name() + "`: " + value.error());
    return std::optional<T>(std::move(*value));
  }

 private:
  const std::string& name() const { return invocation_.name(); }

  template <class T> static Read<T> convert(const json& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (value.is_string()) return value.get<std::string>();
      return std::unexpected("invalid type: " + describe(value) + ", expected a string");
    } else if constexpr (std::is_same_v<T, bool>) {
      if (value.is_boolean()) return value.get<bool>();
      return std::unexpected("invalid type: " + describe(value) + ", expected a boolean");
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      // Whole numbers from 0 to 4294967295 pass, whether stored signed or unsigned. -1 or
      // 4294967296 give "invalid value: integer `-1`, expected u32". 2.0 or "7" give "invalid
      // type", since floats and strings are never converted.
      if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX)
        return static_cast<std::uint32_t>(value.get<std::uint64_t>());
      if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= UINT32_MAX)
        return static_cast<std::uint32_t>(value.get<std::int64_t>());
      if (value.is_number_integer())  // whole, but out of range (is_number_integer covers unsigned too)
        return std::unexpected("invalid value: " + describe(value) + ", expected u32");
      return std::unexpected("invalid type: " + describe(value) + ", expected u32");
    } else {
      // A json value is returned as found, so a required json argument may be null.
      static_assert(std::is_same_v<T, json>);
      return value;
    }
  }

  // Held by reference, so an Args must not outlive the invocation it reads. The task commands use
  // it only before they move the invocation into its answer.
  const shell::Invocation& invocation_;
};

json null_answer() { return json(nullptr); }

// A command that succeeds with no value answers JSON null. A failure's text becomes the rejection.
std::expected<json, std::string> as_answer(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return null_answer();
}

// Commands that run in their module's queue: one after another, in the order
// the page sent them, never on the window's thread (a stop, a directory walk
// or the secret store's unlock prompt may keep them waiting).
using QueuedCommand = void (*)(const shell::AppHandle&, shell::Invocation&);

// Every run_ function reads its arguments in order and rejects on the first failure, without
// calling the module. Otherwise the module's outcome becomes the answer.
void run_hub_send(const shell::AppHandle& app, shell::Invocation& invocation) {
  const Args args(invocation);
  auto net = args.required<std::string>("net");
  if (!net) return invocation.reject(net.error());
  auto msg = args.required<std::string>("msg");
  if (!msg) return invocation.reject(msg.error());
  invocation.answer(as_answer(hub_send(module_host(app), *net, *msg)));
}

void run_hub_start(const shell::AppHandle& app, shell::Invocation& invocation) {
  auto net = Args(invocation).required<std::string>("net");
  if (!net) return invocation.reject(net.error());
  invocation.answer(as_answer(hub_start(module_host(app), *net)));
}

void run_secret_set(const shell::AppHandle& app, shell::Invocation& invocation) {
  const Args args(invocation);
  auto name = args.required<std::string>("name");
  if (!name) return invocation.reject(name.error());
  auto value = args.required<std::string>("value");
  if (!value) return invocation.reject(value.error());
  invocation.answer(as_answer(secret_set(app.config(), *name, *value)));
}

void run_secret_get(const shell::AppHandle& app, shell::Invocation& invocation) {
  auto name = Args(invocation).required<std::string>("name");
  if (!name) return invocation.reject(name.error());
  answer_optional_text(invocation, secret_get(app.config(), *name));
}

void run_secret_delete(const shell::AppHandle& app, shell::Invocation& invocation) {
  auto name = Args(invocation).required<std::string>("name");
  if (!name) return invocation.reject(name.error());
  invocation.answer(as_answer(secret_delete(app.config(), *name)));
}

void run_claude_ask(const shell::AppHandle& app, shell::Invocation& invocation) {
  const Args args(invocation);
  auto id = args.required<std::string>("id");
  if (!id) return invocation.reject(id.error());
  auto system = args.required<std::string>("system");
  if (!system) return invocation.reject(system.error());
  auto prompt = args.required<std::string>("prompt");
  if (!prompt) return invocation.reject(prompt.error());
  invocation.answer(as_answer(claude_ask(module_host(app), *id, *system, *prompt)));
}

void run_claude_stop(const shell::AppHandle& app, shell::Invocation& invocation) {
  auto id = Args(invocation).required<std::string>("id");
  if (!id) return invocation.reject(id.error());
  claude_stop(module_host(app), *id);
  // The answer is null whatever claude_stop did, since it returns nothing to report.
  invocation.resolve(null_answer());
}

void run_node_remove(const shell::AppHandle& app, shell::Invocation& invocation) {
  // An absent or null chain is passed on as an empty optional, not rejected.
  auto chain = Args(invocation).optional<std::string>("chain");
  if (!chain) return invocation.reject(chain.error());
  invocation.answer(node_remove(module_host(app), *chain));
}

void run_node_set_enabled(const shell::AppHandle& app, shell::Invocation& invocation) {
  const Args args(invocation);
  auto chain = args.optional<std::string>("chain");
  if (!chain) return invocation.reject(chain.error());
  auto enabled = args.required<bool>("enabled");
  if (!enabled) return invocation.reject(enabled.error());
  invocation.answer(node_set_enabled(module_host(app), *chain, *enabled));
}

void run_simplex_remove(const shell::AppHandle& app, shell::Invocation& invocation) {
  invocation.answer(simplex_remove(module_host(app)));
}

void run_simplex_set_enabled(const shell::AppHandle& app, shell::Invocation& invocation) {
  const Args args(invocation);
  auto enabled = args.required<bool>("enabled");
  if (!enabled) return invocation.reject(enabled.error());
  auto name = args.optional<std::string>("name");
  if (!name) return invocation.reject(name.error());
  invocation.answer(simplex_set_enabled(module_host(app), *enabled, *name));
}

void run_exchange_set_enabled(const shell::AppHandle& app, shell::Invocation& invocation) {
  auto enabled = Args(invocation).required<bool>("enabled");
  if (!enabled) return invocation.reject(enabled.error());
  invocation.answer(exchange_set_enabled(module_host(app), *enabled));
}

// Commands that only read a record. With `may_wait` false they run on the
// window's thread and answer at once under the record's brief locks, or
// leave the invocation unanswered when that would mean waiting for a lock
// another thread holds or looking at the disk; the dispatcher then hands
// them to a worker with `may_wait` true. Either way a read never queues
// behind its module's writes, so it never waits out a program's stop.
using ReadCommand = void (*)(const shell::AppHandle&, shell::Invocation&, bool may_wait);

// With may_wait false this answers only when node_status_now gives a record. An empty result
// leaves the invocation unanswered for dispatch_command to hand on.
void read_node_status(const shell::AppHandle& app, shell::Invocation& invocation, bool may_wait) {
  auto chain = Args(invocation).optional<std::string>("chain");
  if (!chain) return invocation.reject(chain.error());
  if (!may_wait) {
    if (auto now = node_status_now(app.state<NodeState>(), *chain)) invocation.resolve(std::move(*now));
    return;
  }
  invocation.resolve(node_status(module_host(app), *chain));
}

// Ignores may_wait and resolves on the first try.
void read_chain_status(const shell::AppHandle& app, shell::Invocation& invocation, bool) {
  let_chain_start();  // asked for before the first paint: no reason left to wait
  // The chain's locks are only ever held to copy or publish a record.
  invocation.resolve(chain_status(app.state<ChainState>()));
}

void read_exchange_status(const shell::AppHandle& app, shell::Invocation& invocation, bool may_wait) {
  if (!may_wait) {
    if (auto now = exchange_status_now(app.state<ExchangeState>())) invocation.resolve(std::move(*now));
    return;
  }
  invocation.resolve(exchange_status(module_host(app)));
}

void read_simplex_status(const shell::AppHandle& app, shell::Invocation& invocation, bool may_wait) {
  if (!may_wait) {
    if (auto now = simplex_status_now(app.state<SimplexState>())) invocation.resolve(std::move(*now));
    return;
  }
  invocation.resolve(simplex_status(module_host(app)));
}

// An empty optional text from the module answers JSON null, as secret_get's does.
void read_simplex_ws(const shell::AppHandle& app, shell::Invocation& invocation, bool may_wait) {
  if (!may_wait) {
    if (auto now = simplex_ws_now(app.state<SimplexState>())) answer_optional_text(invocation, std::move(*now));
    return;
  }
  answer_optional_text(invocation, simplex_ws(module_host(app)));
}

// Commands that run as tasks on the async runtime: they read their arguments
// there and hand the answer to the module, which sends it when its work ends.
using TaskCommand = void (*)(const shell::AppHandle&, shell::Invocation&&);

void task_chain_rpc(const shell::AppHandle& app, shell::Invocation&& invocation) {
  // Runs before the arguments are read, so even a call with bad arguments lets the chain start.
  let_chain_start();
  const Args args(invocation);
  auto method = args.required<std::string>("method");
  if (!method) return invocation.reject(method.error());
  auto params = args.optional<json>("params");
  if (!params) return invocation.reject(params.error());
  // The invocation is consumed into the answer handle the module keeps until its work ends. Its
  // arguments were already copied out by the Args reads.
  chain_rpc(module_host(app), std::move(*method), std::move(*params), std::move(invocation).into_answer());
}

void task_exchange_api(const shell::AppHandle& app, shell::Invocation&& invocation) {
  const Args args(invocation);
  auto method = args.required<std::string>("method");
  if (!method) return invocation.reject(method.error());
  auto path = args.required<std::string>("path");
  if (!path) return invocation.reject(path.error());
  auto body = args.optional<json>("body");
  if (!body) return invocation.reject(body.error());
  exchange_api(module_host(app), std::move(*method), std::move(*path), std::move(*body), std::move(invocation).into_answer());
}

void task_exchange_book(const shell::AppHandle& app, shell::Invocation&& invocation) {
  const Args args(invocation);
  auto host = args.required<std::string>("host");
  if (!host) return invocation.reject(host.error());
  auto base = args.required<std::uint32_t>("base");
  if (!base) return invocation.reject(base.error());
  auto quote = args.required<std::uint32_t>("quote");
  if (!quote) return invocation.reject(quote.error());
  exchange_book(module_host(app), std::move(*host), *base, *quote, std::move(invocation).into_answer());
}

void task_claude_status(const shell::AppHandle& app, shell::Invocation&& invocation) {
  claude_status(module_host(app), std::move(invocation).into_answer());
}

void task_simplex_invite_post(const shell::AppHandle& app, shell::Invocation&& invocation) {
  const Args args(invocation);
  auto base = args.required<std::string>("base");
  if (!base) return invocation.reject(base.error());
  // The body is required but may be JSON null, which is passed on as such.
  auto body = args.required<json>("body");
  if (!body) return invocation.reject(body.error());
  simplex_invite_post(module_host(app), std::move(*base), std::move(*body), std::move(invocation).into_answer());
}

// Every entry in the table sets exactly one of queued, task or read. queue is set only alongside
// queued.
struct Command {
  std::string_view name;
  QueuedCommand queued = nullptr;
  std::string_view queue;  // the module's queue, for queued commands
  TaskCommand task = nullptr;
  ReadCommand read = nullptr;
};

// Ordered by name length, as the pages' names are looked up.
constexpr Command commands[] = {
    {"hub_send", run_hub_send, "hub"},
    {"chain_rpc", nullptr, {}, task_chain_rpc},
    {"hub_start", run_hub_start, "hub"},
    {"secret_set", run_secret_set, "secrets"},
    {"secret_get", run_secret_get, "secrets"},
    {"simplex_ws", nullptr, {}, nullptr, read_simplex_ws},
    {"claude_ask", run_claude_ask, "claude"},
    {"node_status", nullptr, {}, nullptr, read_node_status},
    {"node_remove", run_node_remove, "node"},
    {"claude_stop", run_claude_stop, "claude"},
    {"chain_status", nullptr, {}, nullptr, read_chain_status},
    {"exchange_api", nullptr, {}, task_exchange_api},
    {"secret_delete", run_secret_delete, "secrets"},
    {"exchange_book", nullptr, {}, task_exchange_book},
    {"claude_status", nullptr, {}, task_claude_status},
    {"simplex_status", nullptr, {}, nullptr, read_simplex_status},
    {"simplex_remove", run_simplex_remove, "simplex"},
    {"exchange_status", nullptr, {}, nullptr, read_exchange_status},
    {"node_set_enabled", run_node_set_enabled, "node"},
    {"simplex_set_enabled", run_simplex_set_enabled, "simplex"},
    {"simplex_invite_post", nullptr, {}, task_simplex_invite_post},
    {"exchange_set_enabled", run_exchange_set_enabled, "exchange"},
};

}  // namespace

// An error rejects with its text, an empty optional resolves to JSON null, and text resolves to a
// JSON string.
void answer_optional_text(shell::Invocation& invocation, std::expected<std::optional<std::string>, std::string> outcome) {
  if (!outcome) return invocation.reject(std::move(outcome.error()));
  if (!*outcome) return invocation.resolve(null_answer());
  invocation.resolve(json(std::move(**outcome)));
}

// Returns false only when no entry has the name, and the invocation is then left untouched. On
// true, the invocation has been answered or moved into a closure, so the caller must not use it
// again.
bool dispatch_command(const shell::AppHandle& app, shell::Invocation& invocation) {
  const std::string& name = invocation.name();
  for (const Command& command : commands) {
    if (command.name != name) continue;
    // A read command is checked before queued and task, and its first try runs here with may_wait
    // false. Only an invocation left unanswered is moved out for a second try with may_wait true.
    if (command.read) {
      command.read(app, invocation, /*may_wait=*/false);
      if (invocation.answered()) return true;
      auto owned = std::make_shared<shell::Invocation>(std::move(invocation));
      // app and the shared invocation are captured by value. The closure therefore keeps its own
      // handle and keeps the invocation alive until it runs.
      app.spawn([app, owned, read = command.read] { read(app, *owned, /*may_wait=*/true); });
      return true;
    }
    // The task owns the invocation from here; a shared slot keeps the
    // runtime's closure copyable.
    auto owned = std::make_shared<shell::Invocation>(std::move(invocation));
    // A queued command goes to the queue named in its entry, so commands of one module run one at
    // a time in arrival order; secret_set, secret_get and secret_delete all share "secrets". Task
    // commands go straight to the runtime, with no order kept between them.
    if (command.queued)
      app.spawn_in_order(command.queue, [app, owned, run = command.queued] { run(app, *owned); });
    else
      app.spawn([app, owned, task = command.task] { task(app, std::move(*owned)); });
    return true;
  }
  return false;
}
