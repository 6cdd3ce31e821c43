/*
 * Tests simplex_invite_send, which posts a JSON body to /api/vantle/invite on one of the edition's
 * invite bases and answers {status, body}. An origin that matches no base is refused without a
 * request, the server's answer is passed back whatever its status, and an oversized or unreachable
 * reply becomes an error.
 */
#include "simplex_fixture.hpp"

#include "platform/http.hpp"
#include "platform/net.hpp"

namespace simplex_test {
namespace {

class SimplexInvite : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_http::trust_test_tls();
    edition = edition_for(server.base_url(), server.host_port(), "");
    // Two allowed origins, with the local server second, so a match need not be the first entry.
    edition.invite_bases = {"https://second.example", server.base_url()};
  }
  fake_http::Server server{fake_http::Server::Tls::On};
  SimplexEdition edition;
};

TEST_F(SimplexInvite, OnlyTheEditionsOwnOrigins) {
  const std::string base = server.base_url();
  std::string upper = base;
  upper.replace(0, 5, "HTTPS");
  // Each pair is the origin given and the one quoted in the error: a path, plain http, a longer
  // host and an empty string.
  const std::pair<std::string, std::string> refused[] = {
      {upper, upper},
      {base + "/api", base + "/api"},
      {"http://" + server.host_port(), "http://" + server.host_port()},
      {base + ".evil.example", base + ".evil.example"},
      {"", ""},
  };
  for (const auto& [given, trimmed] : refused)
    EXPECT_EQ(simplex_invite_send(edition, given, {}).error(), "private messages can't post invites to " + trimmed);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SimplexInvite, PostsAndAnswersWhateverTheStatus) {
  server.handle("/api/vantle/invite", [](const fake_http::Request& request) {
    if (request.body == R"({"to":"missing"})") return fake_http::Reply{.status = 404, .body = "no such invite"};
    if (request.body == R"({"to":"flood"})")
      return fake_http::Reply{.status = 200, .body = std::string(platform::http::default_max_body + 1, ' ')};
    return fake_http::Reply{.status = 200, .body = R"({"code":"abc"})"};
  });
  // The trailing slashes still reach the same path, as the request checks below show.
  const auto ok = simplex_invite_send(edition, server.base_url() + "//", {{"to", "ann"}, {"n", 1}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->dump(), R"({"status":200,"body":{"code":"abc"}})");
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/vantle/invite");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.body, R"({"to":"ann","n":1})");

  const auto missing = simplex_invite_send(edition, server.base_url(), {{"to", "missing"}});
  ASSERT_TRUE(missing) << missing.error();
  // A 404 still succeeds, with its status passed back and a body that isn't JSON read as null.
  EXPECT_EQ(missing->dump(), R"({"status":404,"body":null})");

  // An invite's answer is small: more is refused as it comes.
  const auto flood = simplex_invite_send(edition, server.base_url(), {{"to", "flood"}});
  ASSERT_FALSE(flood);
  EXPECT_EQ(flood.error(), "the service sent more than this app reads (over 4 MiB)");
}

TEST_F(SimplexInvite, UnreachableOrigin) {
  // A free port with nothing listening, named as the only base, so the failure comes from the
  // connection and not from the origin check.
  const auto port = platform::free_port();
  ASSERT_TRUE(port);
  const std::string closed = "https://127.0.0.1:" + std::to_string(*port);
  edition.invite_bases = {closed};
  const auto answer = simplex_invite_send(edition, closed, {});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("couldn't reach " + closed + ": ")) << answer.error();
}

}  // namespace
}  // namespace simplex_test
