// The pages' passthrough, against the fake engine logged in for real.
#include "exchange_fixture.hpp"

#include "platform/http.hpp"

namespace exchange_test {
namespace {

using ApiTest = EngineTest;

// Each case sends one call through exchange_api_call and checks one of two outcomes. A passed call
// must give the expected answer and leave a log entry with the right method, path, cookie, content
// type and body. A refused call must give the exact refusal text and leave the request log
// unchanged. The script makes the fake answer /cancel with a 500 and a JSON body, and /notes with
// a 200 and plain text padded with spaces.
TEST_F(ApiTest, RouteTableBodiesAndAnswers) {
  script({{"answers",
           {{"/cancel", {{"status", 500}, {"body", R"({"ok":false,"msg":"nope"})"}}},
            {"/notes", {{"status", 200}, {"body", "  the engine is busy \n"}}}}}});
  start_ready();

  struct Case {
    std::string method, path;
    std::optional<json> body;
    std::expected<json, std::string> answer;
    json sent_body;     // as the engine got it: null for none
    json content_type;  // null for none
  };
  const std::string refused = "the exchange plugin can't call ";
  // The /trade case shows that the top-level pass and appPass keys are dropped before sending,
  // while a nested password is kept. A POST without a body sends {} as JSON, and a GET sends no
  // body even when one is given. A non-JSON answer comes back as ok false with its trimmed text as
  // msg. Method names are matched by case, and /login, /init and a path holding .. are refused as
  // written.
  const Case cases[] = {
      {"GET", "/user", json{{"x", 1}}, json{{"ok", true}, {"echo", "/user"}}, nullptr, nullptr},
      {"POST", "/trade", json{{"pass", "a"}, {"appPass", "b"}, {"qty", 5}, {"order", {{"password", "kept"}}}},
       json{{"ok", true}, {"echo", "/trade"}}, json{{"qty", 5}, {"order", {{"password", "kept"}}}},
       "application/json"},
      {"POST", "/orders", std::nullopt, json{{"ok", true}, {"echo", "/orders"}}, json::object(), "application/json"},
      {"POST", "/cancel", json::array({1}), json{{"ok", false}, {"msg", "nope"}}, json::array({1}), "application/json"},
      {"GET", "/notes", std::nullopt, json{{"ok", false}, {"msg", "the engine is busy"}}, nullptr, nullptr},
      {"POST", "/user", std::nullopt, std::unexpected(refused + "POST /user"), nullptr, nullptr},
      {"get", "/user", std::nullopt, std::unexpected(refused + "get /user"), nullptr, nullptr},
      {"POST", "/login", json{{"pass", "x"}}, std::unexpected(refused + "POST /login"), nullptr, nullptr},
      {"POST", "/init", std::nullopt, std::unexpected(refused + "POST /init"), nullptr, nullptr},
      {"GET", "/user/../init", std::nullopt, std::unexpected(refused + "GET /user/../init"), nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    // Taking the log's size before the call lets a refused case prove that nothing reached the
    // engine.
    auto before = requests().size();
    auto answer = exchange_api_call(*engine, c.method, c.path, c.body);
    ASSERT_EQ(answer.has_value(), c.answer.has_value()) << (answer ? answer->dump() : answer.error());
    if (!answer) {
      EXPECT_EQ(answer.error(), c.answer.error());
      EXPECT_EQ(requests().size(), before) << "a refused call reached the engine";
      continue;
    }
    EXPECT_EQ(nlohmann::json::parse(answer->dump()), nlohmann::json::parse(c.answer->dump()));  // any key order
    auto seen = requests().back();
    EXPECT_EQ(seen["method"], c.method);
    EXPECT_EQ(seen["path"], c.path);
    // Every passed call must carry the session cookie the fake set at login.
    EXPECT_EQ(seen["cookie"], "dexauth=cafe");
    EXPECT_EQ(seen["content_type"], c.content_type);
    // A null sent_body means the engine must see no body at all; otherwise the raw body text is
    // parsed, so spacing and key order don't matter.
    if (c.sent_body.is_null())
      EXPECT_TRUE(seen["body"].is_null()) << seen["body"];
    else
      EXPECT_EQ(json::parse(seen["body"].get<std::string>()), c.sent_body);
  }
}

// There is no start_ready here, so the engine isn't running. POST /user still gets the route
// refusal, so the route check comes first. The allowed GET /user gets past it and meets the
// running check.
TEST_F(ApiTest, RouteCheckComesBeforeTheEngine) {
  EXPECT_EQ(exchange_api_call(*engine, "POST", "/user", std::nullopt).error(),
            "the exchange plugin can't call POST /user");
  EXPECT_EQ(exchange_api_call(*engine, "GET", "/user", std::nullopt).error(), "the exchange engine isn't running");
}

TEST_F(ApiTest, NeverThroughAProxy) {
  // The login's password must not pass a proxy the environment names.
  fake_http::Server proxy;
  ::setenv("http_proxy", proxy.base_url().c_str(), 1);
  ::setenv("HTTP_PROXY", proxy.base_url().c_str(), 1);
  start_ready();
  EXPECT_TRUE(exchange_api_call(*engine, "GET", "/user", std::nullopt).has_value());
  EXPECT_TRUE(proxy.requests().empty());
}

// The engine's answers are read up to an ordinary JSON answer's limit.
TEST_F(ApiTest, AnAnswerPastTheLimitIsRefused) {
  // The padding alone is default_max_body bytes, so the JSON around it pushes the answer a few
  // bytes past the limit.
  const std::string huge = "{\"ok\":true,\"pad\":\"" + std::string(platform::http::default_max_body, 'x') + "\"}";
  script({{"answers", {{"/notes", {{"status", 200}, {"body", huge}}}}}});
  start_ready();
  auto answer = exchange_api_call(*engine, "GET", "/notes", std::nullopt);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "the service sent more than this app reads (over 4 MiB)");
}

TEST_F(ApiTest, EngineThatDoesNotAnswer) {
  // Nothing listens on the port a free-port probe just released.
  auto outcome = exchange_request(platform::free_port().value(), "GET", "/user", std::nullopt, std::nullopt, 2s);
  ASSERT_FALSE(outcome.has_value());
  // Only the prefix is fixed; the rest is the failure text of the connection attempt, which varies
  // by system.
  EXPECT_TRUE(outcome.error().starts_with("the exchange engine didn't answer: ")) << outcome.error();
}

}  // namespace
}  // namespace exchange_test
