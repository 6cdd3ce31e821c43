// The dispatcher through its one entry: names, argument rules and their
// texts, main thread versus task, and the answers before module set-up.
#include "test_app.hpp"

#include <gtest/gtest.h>

using shell::json;
using test_app::call;

namespace {

// Each test gets a freshly made app, so no test sees state or identifiers left by another.
class AppDispatch : public testing::Test {
 protected:
  shell::AppHandle app = test_app::make(test_app::unique_identifier("dispatch"));
};

// Names must match a table entry exactly, byte for byte and by case. Each longer name here is a
// real command with bytes appended (for example "exchange_status" is 15 bytes, so
// "exchange_statusxx" is 17). A lookup that compared only a prefix or a length would wrongly
// accept it.
TEST_F(AppDispatch, NamesOutsideTheTableAreNotHandled) {
  for (const char* name : {
           "",                        // no name at all
           "secret_se",               // last letter missing
           "chain_statu",             //
           "exchange_set_enable",     //
           "Secret_get",              // letter case
           "NODE_STATUS",             //
           "exchange_statusxx",       // 17 bytes
           "node_set_enabledxx",      // 18 bytes
           "simplex_set_enabled_",    // 20 bytes, no such name
           "exchange_set_enabledx",   // 21 bytes
           "hub_sen",                 // 7 bytes
           "plugin:app|version",      // the shell's, never ours
           "secret_get ",             // trailing space
       }) {
    SCOPED_TRACE(name);
    // handled false means the dispatcher declines the name and leaves it to the shell. It must
    // decline even the shell's own "plugin:app|version".
    EXPECT_FALSE(call(app, name).handled);
  }
}

// One argument fault: the command, the arguments sent, and the exact text the rejection must
// carry.
struct Rejection {
  const char* name;
  json args;
  std::string text;
};

// Missing keys read "command X missing required key K", and bad values read "invalid args `K` for
// command `X`: …". For u32 fields, -1 and 4294967296 (2^32, one past the largest u32) are invalid
// values. 1.5 and even the whole 2.0 are invalid types, because a floating point is never taken as
// an integer. In the parsed case, base 1e3 arrives as floating point 1000.0 and is reported, so
// quote -0 is never examined.
TEST_F(AppDispatch, ArgumentFaultsRejectWithTheirTexts) {
  const Rejection cases[] = {
      {"node_set_enabled", json::object(), "command node_set_enabled missing required key enabled"},
      {"node_set_enabled", {{"enabled", "true"}},
       "invalid args `enabled` for command `node_set_enabled`: invalid type: string \"true\", expected a boolean"},
      {"node_set_enabled", {{"enabled", nullptr}},
       "invalid args `enabled` for command `node_set_enabled`: invalid type: null, expected a boolean"},
      // `chain` is read before `enabled`, so its fault is the one reported.
      {"node_set_enabled", {{"chain", 5}},
       "invalid args `chain` for command `node_set_enabled`: invalid type: integer `5`, expected a string"},
      {"exchange_book", {{"host", "h"}, {"base", -1}, {"quote", 0}},
       "invalid args `base` for command `exchange_book`: invalid value: integer `-1`, expected u32"},
      {"exchange_book", {{"host", "h"}, {"base", 1.5}, {"quote", 0}},
       "invalid args `base` for command `exchange_book`: invalid type: floating point `1.5`, expected u32"},
      {"exchange_book", {{"host", "h"}, {"base", 2.0}, {"quote", 0}},
       "invalid args `base` for command `exchange_book`: invalid type: floating point `2.0`, expected u32"},
      {"exchange_book", {{"host", "h"}, {"base", 4294967296ull}, {"quote", 0}},
       "invalid args `base` for command `exchange_book`: invalid value: integer `4294967296`, expected u32"},
      {"exchange_book", {{"host", "h"}, {"base", "42"}, {"quote", 0}},
       "invalid args `base` for command `exchange_book`: invalid type: string \"42\", expected u32"},
      {"exchange_book", {{"host", "h"}, {"base", 42}}, "command exchange_book missing required key quote"},
      // As the page's text arrives: parsed numbers are unsigned when they can be.
      {"exchange_book", json::parse(R"({"host":"h","base":1e3,"quote":-0})"),
       "invalid args `base` for command `exchange_book`: invalid type: floating point `1000.0`, expected u32"},
      {"exchange_book", json::parse(R"({"host":"h","base":7,"quote":-3})"),
       "invalid args `quote` for command `exchange_book`: invalid value: integer `-3`, expected u32"},
      {"exchange_book", {{"host", nullptr}, {"base", 1}, {"quote", 2}},
       "invalid args `host` for command `exchange_book`: invalid type: null, expected a string"},
      {"secret_set", {{"name", "a"}}, "command secret_set missing required key value"},
      {"secret_set", {{"name", json::array()}, {"value", "v"}},
       "invalid args `name` for command `secret_set`: invalid type: sequence, expected a string"},
      {"secret_get", json::object(), "command secret_get missing required key name"},
      {"secret_delete", {{"name", {{"a", 1}}}},
       "invalid args `name` for command `secret_delete`: invalid type: map, expected a string"},
      {"claude_ask", {{"id", "a"}, {"system", "s"}}, "command claude_ask missing required key prompt"},
      {"claude_stop", {{"id", true}},
       "invalid args `id` for command `claude_stop`: invalid type: boolean `true`, expected a string"},
      {"hub_send", {{"net", "paseo"}}, "command hub_send missing required key msg"},
      {"hub_start", json::object(), "command hub_start missing required key net"},
      {"chain_rpc", json::object(), "command chain_rpc missing required key method"},
      {"exchange_api", {{"method", "GET"}}, "command exchange_api missing required key path"},
      {"simplex_invite_post", {{"base", "https://x"}}, "command simplex_invite_post missing required key body"},
      {"simplex_set_enabled", {{"enabled", true}, {"name", 3}},
       "invalid args `name` for command `simplex_set_enabled`: invalid type: integer `3`, expected a string"},
      {"exchange_set_enabled", {{"enabled", 1}},
       "invalid args `enabled` for command `exchange_set_enabled`: invalid type: integer `1`, expected a boolean"},
      {"node_status", {{"chain", false}},
       "invalid args `chain` for command `node_status`: invalid type: boolean `false`, expected a string"},
      // Arguments that are not an object carry no keys.
      {"secret_get", json::array({"name"}), "command secret_get missing required key name"},
  };
  // Every case must still be claimed by the dispatcher, fail, and carry exactly the listed text as
  // its value.
  for (const auto& c : cases) {
    // The trace names both the command and its dumped arguments, because several cases share a
    // command name.
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    const auto outcome = call(app, c.name, c.args);
    EXPECT_TRUE(outcome.handled);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, c.text);
  }
}

// With a bytes payload there are no keys to read, so the text names whichever key the command
// reads first. This pins down the read order: node_set_enabled reads chain before enabled, while
// simplex_set_enabled reads enabled before name.
TEST_F(AppDispatch, BytesPayloadNamesTheFirstKeyRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"secret_set", "name"},     {"exchange_book", "host"}, {"node_status", "chain"},
      {"node_set_enabled", "chain"}, {"simplex_set_enabled", "enabled"}, {"chain_rpc", "method"},
  };
  for (const auto& [name, key] : cases) {
    SCOPED_TRACE(name);
    const auto outcome = call(app, name, json(nullptr), /*bytes_payload=*/true);
    EXPECT_FALSE(outcome.ok);
    // Built per case, for example "command secret_set expected a value for key name but the IPC
    // call used a bytes payload".
    EXPECT_EQ(outcome.value, std::string("command ") + name + " expected a value for key " + key +
                                 " but the IPC call used a bytes payload");
  }
  // A command without arguments never looks at them.
  EXPECT_TRUE(call(app, "simplex_ws", json(nullptr), true).ok);
}

// Before module set-up has stored anything: status commands answer a record
// with phase "off", commands that change or use a module refuse.
TEST_F(AppDispatch, EveryCommandAnswersBeforeSetUp) {
  struct Case {
    const char* name;
    json args;
    bool ok;
    json value;  // the rejection text, the answer, or null to check only `ok`
  };
  // Node commands default the chain to ostravine when chain is absent or null, and name the chain
  // in their text. Extra keys such as "extra" or "unused" are ignored rather than rejected.
  // simplex_ws and claude_stop for an unknown id succeed with a null value.
  const Case cases[] = {
      {"node_set_enabled", {{"enabled", true}}, false, "the ostravine node isn't ready yet"},
      {"node_set_enabled", {{"chain", "kreivo"}, {"enabled", false}}, false, "the kreivo node isn't ready yet"},
      {"node_remove", json::object(), false, "the ostravine node isn't ready yet"},
      {"node_remove", {{"chain", nullptr}}, false, "the ostravine node isn't ready yet"},
      {"node_remove", {{"chain", "asset-hub"}, {"extra", 1}}, false, "the asset-hub node isn't ready yet"},
      {"exchange_set_enabled", {{"enabled", true}, {"unused", {1, 2}}}, false, "the exchange isn't ready yet"},
      {"exchange_api", {{"method", "GET"}, {"path", "/user"}, {"body", nullptr}}, false,
       "the exchange isn't ready yet"},
      {"exchange_book", {{"host", "dex.example"}, {"base", 42}, {"quote", 0}}, false, "the exchange isn't ready yet"},
      {"simplex_set_enabled", {{"enabled", true}}, false, "private messages aren't ready yet"},
      {"simplex_remove", json::object(), false, "private messages aren't ready yet"},
      {"simplex_invite_post", {{"base", "http://127.0.0.1:1"}, {"body", nullptr}}, false,
       "private messages aren't ready yet"},
      {"chain_rpc", {{"method", "system_health"}, {"params", nullptr}}, false, "the light client is not running"},
      {"simplex_ws", json::object(), true, json(nullptr)},
      {"claude_stop", {{"id", "never-started"}}, true, json(nullptr)},
  };
  // Each command is claimed, its ok flag matches, and its value equals the expected text or null.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    const auto outcome = call(app, c.name, c.args);
    EXPECT_TRUE(outcome.handled);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.value, c.value);
  }

  // Each status command answers successfully with phase "off" and enabled false before set-up
  // stores its module.
  for (const char* name : {"node_status", "exchange_status", "simplex_status"}) {
    SCOPED_TRACE(name);
    const auto outcome = call(app, name);
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value.at("phase"), "off");
    EXPECT_EQ(outcome.value.at("enabled"), false);
  }
  // A named chain that was never stored reports "off" just like the default chain.
  EXPECT_EQ(call(app, "node_status", {{"chain", "kreivo"}}).value.at("phase"), "off");

  // chain_status succeeds but reports running false and the error text "the light client is
  // starting".
  const auto chain = call(app, "chain_status");
  ASSERT_TRUE(chain.ok);
  EXPECT_EQ(chain.value.at("running"), false);
  EXPECT_EQ(chain.value.at("error"), "the light client is starting");

  // Only the presence of the found and version keys is checked; their values are not pinned down.
  const auto claude = call(app, "claude_status");
  ASSERT_TRUE(claude.ok);
  EXPECT_TRUE(claude.value.contains("found"));
  EXPECT_TRUE(claude.value.contains("version"));
}

// Commands that only read a record answer inside the dispatch, from the
// record; every other command reads its arguments and answers on the
// runtime's threads, so the window's thread never waits.
TEST_F(AppDispatch, ReadsAnswerAtOnceAndTheRestLeaveTheMainThread) {
  // These reads must reply within the dispatch call itself, on the calling thread.
  const std::pair<const char*, json> reads[] = {
      {"exchange_status", json::object()},
      {"simplex_status", json::object()},
      {"simplex_ws", json::object()},
      {"chain_status", json::object()},
  };
  for (const auto& [name, args] : reads) {
    SCOPED_TRACE(name);
    const auto outcome = call(app, name, args);
    EXPECT_TRUE(outcome.handled);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.answered_on_caller_thread);
  }
  // Everything else replies from another thread, even when the reply is only a rejection of the
  // arguments (chain_rpc without method, exchange_book with base -1). This shows the arguments are
  // read off the caller's thread.
  const std::pair<const char*, json> others[] = {
      {"chain_rpc", {{"method", "system_health"}}},
      {"chain_rpc", json::object()},  // even a rejection of its arguments
      {"exchange_api", {{"method", "GET"}, {"path", "/user"}}},
      {"exchange_book", {{"host", "h"}, {"base", -1}, {"quote", 0}}},
      {"simplex_invite_post", {{"base", "http://127.0.0.1:1"}, {"body", {{"a", 1}}}}},
      {"claude_status", json::object()},
      // Before set-up stored the node, its status looks at the power supply on disk.
      {"node_status", json::object()},
      {"node_set_enabled", {{"enabled", true}}},
      {"exchange_set_enabled", json::object()},
      {"simplex_remove", json::object()},
      {"claude_stop", {{"id", "x"}}},
      {"secret_get", json::object()},
      {"hub_start", {{"net", "nowhere"}}},
  };
  // Only where the answer arrives is checked here, not whether it succeeds.
  for (const auto& [name, args] : others) {
    SCOPED_TRACE(name);
    const auto outcome = call(app, name, args);
    EXPECT_TRUE(outcome.handled);
    EXPECT_FALSE(outcome.answered_on_caller_thread);
  }
}

// The hub commands connect on demand; an unknown network is the module's refusal.
TEST_F(AppDispatch, HubCommandsReachTheirModule) {
  // Both hub commands get the same module text for the unknown network "nowhere". That shows each
  // reached the hub module rather than being refused by the dispatcher.
  for (const auto& [name, args] : {std::pair<const char*, json>{"hub_start", {{"net", "nowhere"}}},
                                   std::pair<const char*, json>{"hub_send", {{"net", "nowhere"}, {"msg", "{}"}}}}) {
    SCOPED_TRACE(name);
    const auto outcome = call(app, name, args);
    EXPECT_TRUE(outcome.handled);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, "no network called nowhere");
  }
}

}  // namespace
