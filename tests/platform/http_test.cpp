// The HTTP client against a local server: progress, time-outs, error
// statuses, HTTPS with a test authority, redirects and raw bodies.
#include "fake_http.hpp"
#include "platform/backoff.hpp"
#include "platform/http.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
using platform::http::Client;
using platform::http::Error;
using platform::http::Options;

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void.
Client client(Options options = {}) {
  auto made = Client::make(std::move(options));
  EXPECT_TRUE(made) << made.error();
  return *made;
}

// Counts how often the start callback ran, the total it announced, and each received count in
// order. The Progress it returns captures this, so the Seen must outlive the request.
struct Seen {
  int started = 0;
  std::optional<std::uint64_t> total;
  std::vector<std::uint64_t> received;
  // Received counts are running totals: the tests expect them sorted, with the last one equal to
  // the body size.
  platform::http::Progress progress() {
    return {[this](std::optional<std::uint64_t> t) { ++started, total = t; },
            [this](std::uint64_t n) { received.push_back(n); }};
  }
};

// Bytes cycle from 0 to 252, zero bytes included, so a chunk that is lost, repeated or out of
// order breaks the body comparison.
std::string pattern(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i % 253);
  return body;
}

// Searches this process's Linux memory map for a mapped file path containing "/libcurl".
bool libcurl_loaded() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("/libcurl") != std::string::npos;
}

}  // namespace

// libcurl and what it brings stay out of a program's start: the first client loads them.
TEST(Http, LibcurlLoadsWithTheFirstClient) {
  // This holds only while no client has yet been made in the process, so it must run before the
  // other tests that make clients.
  EXPECT_FALSE(libcurl_loaded());
  client();
  EXPECT_TRUE(libcurl_loaded());
}

// omit_length makes the server send no Content-Length. The start callback then gets nullopt, and
// the answer's content_length matches it. Progress starts exactly once in both cases.
TEST(Http, ProgressWithAndWithoutAKnownLength) {
  fake_http::Server server;
  const std::string body = pattern(700 * 1024);
  server.serve("/sized", {200, body});
  server.serve("/unsized", {200, body, {}, /*omit_length=*/true});

  for (bool sized : {true, false}) {
    SCOPED_TRACE(sized ? "sized" : "unsized");
    Seen seen;
    auto answer = client().get(server.base_url() + (sized ? "/sized" : "/unsized"), seen.progress());
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->body, body);
    EXPECT_EQ(seen.started, 1);
    EXPECT_EQ(seen.total, sized ? std::optional<std::uint64_t>(body.size()) : std::nullopt);
    EXPECT_EQ(answer->content_length, seen.total);
    ASSERT_FALSE(seen.received.empty());
    EXPECT_TRUE(std::is_sorted(seen.received.begin(), seen.received.end()));
    EXPECT_EQ(seen.received.back(), body.size());
  }
}

// A 404 or 500 fails at the Status stage, with the status and its reason phrase in the text, and
// the progress start callback never runs. With error_status_fails off, the same answer is returned
// as a success carrying its status.
TEST(Http, ErrorStatusesFailUnlessTheCallerWantsThem) {
  fake_http::Server server;
  server.serve("/missing-here", {404, "gone"});
  server.serve("/broken", {500, "oops"});

  struct Case {
    const char* path;
    long status;
    const char* text;
  };
  for (const Case& c : {Case{"/missing-here", 404, "the server answered 404 Not Found"},
                        Case{"/broken", 500, "the server answered 500 Internal Server Error"}}) {
    SCOPED_TRACE(c.path);
    Seen seen;
    auto failed = client().get(server.base_url() + c.path, seen.progress());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().stage, Error::Stage::Status);
    EXPECT_EQ(failed.error().status, c.status);
    EXPECT_EQ(failed.error().text, c.text);
    EXPECT_EQ(seen.started, 0) << "no progress for an error answer";

    platform::http::forget_failures();  // a 500 paces the next request
    Options lenient;
    lenient.error_status_fails = false;
    auto answered = client(lenient).get(server.base_url() + c.path);
    ASSERT_TRUE(answered) << answered.error().text;
    EXPECT_EQ(answered->status, c.status);
  }
}

// The 300 ms timeout covers waiting for the reply and also pauses in the body. A server that holds
// back its whole reply fails at Send with "timed out" in the text. One that stalls after the
// headers fails at Body, after progress has started.
TEST(Http, TimeOutBeforeAndDuringTheBody) {
  fake_http::Server server;
  fake_http::Reply silent{200, "late"};
  silent.hold = 5s;
  server.serve("/silent", silent);
  fake_http::Reply stalls{200, "the rest"};
  stalls.hold_body = 5s;
  server.serve("/stalls", stalls);

  Options quick;
  quick.timeout = 300ms;
  auto before = client(quick).get(server.base_url() + "/silent");
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().stage, Error::Stage::Send);
  EXPECT_NE(before.error().text.find("timed out"), std::string::npos) << before.error().text;

  // The timed-out request paces the next request to this host, so failures are forgotten first to
  // keep it from being refused at once.
  platform::http::forget_failures();
  Seen seen;
  auto during = client(quick).get(server.base_url() + "/stalls", seen.progress());
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error().stage, Error::Stage::Body);
  EXPECT_EQ(seen.started, 1);
}

// The server is destroyed inside the braces and its listener closes. Its port then most likely has
// no listener, and the connection fails at Send with a non-empty text.
TEST(Http, NothingListeningIsASendFailure) {
  std::uint16_t port;
  { fake_http::Server gone; port = gone.port(); }
  auto failed = client().get("http://127.0.0.1:" + std::to_string(port) + "/x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().stage, Error::Stage::Send);
  EXPECT_FALSE(failed.error().text.empty());
}

// The TLS fake's certificate comes from a test authority. Without test_ca_file the request fails
// at Send and never reaches the handler, so the count ends at 1, from the trusting request only.
TEST(Http, HttpsTrustsOnlyTheGivenTestAuthority) {
  fake_http::Server server(fake_http::Server::Tls::On);
  server.serve("/app/node/latest.json", {200, "{}"});
  const std::string url = server.base_url() + "/app/node/latest.json";

  auto refused = client().get(url);  // the system's roots don't know the test authority
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, Error::Stage::Send);

  platform::http::forget_failures();  // a refused certificate paces the next request
  Options trusting;
  trusting.test_ca_file = fake_http::test_tls().ca_file;
  auto answer = client(trusting).get(url);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->body, "{}");
  EXPECT_EQ(server.count("/app/node/latest.json"), 1);
}

// Without follow_redirects, a 302 is a Status failure and the target is never fetched. With it,
// the final answer and its status come back. A 302 with no Location fails, and a POST's redirect
// is refused even when following is on.
TEST(Http, RedirectsAreFollowedOnlyWhenAllowed) {
  fake_http::Server server;
  server.serve("/moved", {302, "", {{"Location", "/target"}}});
  server.serve("/target", {200, "arrived"});

  auto refused = client().get(server.base_url() + "/moved");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, Error::Stage::Status);
  EXPECT_EQ(refused.error().status, 302);
  EXPECT_EQ(server.count("/target"), 0);

  Options following;
  following.follow_redirects = true;
  auto followed = client(following).get(server.base_url() + "/moved");
  ASSERT_TRUE(followed) << followed.error().text;
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(followed->status, 200);

  // A redirect with nowhere to go is a failure, not its own body.
  server.serve("/nowhere", {302, "not the resource"});
  auto lost = client(following).get(server.base_url() + "/nowhere");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().text, "the server answered 302 Found without saying where to go");

  // A POST is never sent on without its body: its redirect is refused.
  platform::http::Request post;
  post.method = "POST";
  post.url = server.base_url() + "/moved";
  post.body = "payload";
  // The count is taken before the POST because earlier requests in this test already reached
  // /target.
  const int arrived_before = server.count("/target");
  auto posted = client(following).send(post);
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error().status, 302);
  EXPECT_EQ(server.count("/target"), arrived_before);
}

// However its scheme is spelt, an https request never goes on over plain http.
TEST(Http, HttpsRedirectsStayOnHttps) {
  fake_http::Server secure(fake_http::Server::Tls::On);
  fake_http::Server plain;
  plain.serve("/target", {200, "in the clear"});
  secure.serve("/target", {200, "arrived"});
  secure.serve("/to-plain", {302, "", {{"Location", plain.base_url() + "/target"}}});
  secure.serve("/to-secure", {302, "", {{"Location", secure.base_url() + "/target"}}});
  Options following;
  following.follow_redirects = true;
  following.test_ca_file = fake_http::test_tls().ca_file;
  // host_port is the secure server's host and port with no scheme, so each spelling of the scheme
  // can be put in front.
  const std::string authority = secure.host_port();

  for (const char* scheme : {"https", "HTTPS", "HttpS"}) {
    SCOPED_TRACE(scheme);
    const std::string base = std::string(scheme) + "://" + authority;
    auto refused = client(following).get(base + "/to-plain");
    // The body is printed only when the request wrongly succeeded, which is the only case where
    // refused holds a value.
    EXPECT_FALSE(refused) << refused->body;
    EXPECT_EQ(plain.count("/target"), 0);

    platform::http::forget_failures();  // a refused redirect paces the next request
    auto followed = client(following).get(base + "/to-secure");
    ASSERT_TRUE(followed) << followed.error().text;
    EXPECT_EQ(followed->body, "arrived");
  }
  // A plain http request may still be sent on to https.
  plain.serve("/up", {302, "", {{"Location", secure.base_url() + "/target"}}});
  auto upgraded = client(following).get(plain.base_url() + "/up");
  ASSERT_TRUE(upgraded) << upgraded.error().text;
  EXPECT_EQ(upgraded->body, "arrived");
}

// A sink takes the body piece by piece; the caller's limit and the sink's own
// refusal both end the transfer.
TEST(Http, BodyIntoASink) {
  // With a sink set, chunks go to the sink and the answer's body stays empty, while progress still
  // counts every byte. A sink that returns an error ends the transfer at Body with the sink's own
  // text. A 100 KiB max_body stops a 700 KiB body with or without a Content-Length, and the sink
  // never receives more than the limit.
  fake_http::Server server;
  const std::string body = pattern(700 * 1024);
  server.serve("/file", {200, body});
  server.serve("/unsized", {200, body, {}, /*omit_length=*/true});

  std::string taken;
  Seen seen;
  auto progress = seen.progress();
  // Returning an empty expected accepts the chunk.
  progress.sink = [&](std::string_view chunk) -> std::expected<void, std::string> {
    taken.append(chunk);
    return {};
  };
  auto answer = client().get(server.base_url() + "/file", progress);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(taken, body);
  EXPECT_TRUE(answer->body.empty());
  EXPECT_EQ(seen.received.back(), body.size());

  progress.sink = [](std::string_view) -> std::expected<void, std::string> { return std::unexpected("disk full"); };
  auto refused = client().get(server.base_url() + "/file", progress);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, Error::Stage::Body);
  EXPECT_EQ(refused.error().text, "disk full");

  Options small;
  small.max_body = 100 * 1024;
  for (const char* path : {"/file", "/unsized"}) {
    SCOPED_TRACE(path);
    taken.clear();
    // The sink is set again because the previous one refuses everything. taken is cleared so the
    // size check sees only this request.
    progress.sink = [&](std::string_view chunk) -> std::expected<void, std::string> {
      taken.append(chunk);
      return {};
    };
    // The refusal just before paces the host, so failures are forgotten before each request.
    platform::http::forget_failures();
    auto over = client(small).get(server.base_url() + path, progress);
    ASSERT_FALSE(over);
    EXPECT_LE(taken.size(), small.max_body);
  }
}

// The client asks for no encoding and decodes none: a gzip body comes back as the packed bytes.
// Header names are looked up without regard to case.
TEST(Http, BodiesArriveAsSentEvenWhenEncoded) {
  fake_http::Server server;
  const std::string packed = fake_http::gzip("signed bytes");
  server.serve("/file.gz", {200, packed, {{"Content-Encoding", "gzip"}}});
  auto answer = client().get(server.base_url() + "/file.gz");
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->body, packed);
  EXPECT_EQ(answer->header_values("content-encoding"), std::vector<std::string>{"gzip"});
  // requests() holds what the server received; at(0) is this test's only request.
  auto sent = server.requests().at(0);
  EXPECT_FALSE(sent.header("Accept-Encoding")) << "no encoding asked for";
}

// Request headers go out as given, including one with an empty value. header_values keeps every
// repeated response header, such as both Set-Cookie lines, in order.
TEST(Http, PostsHeadersAndBodyAndReadsCookies) {
  fake_http::Server server;
  server.serve("/login", {200, "{\"ok\":true}", {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2"}}});
  platform::http::Request request;
  request.method = "POST";
  request.url = server.base_url() + "/login";
  request.headers = {{"Content-Type", "application/json"}, {"Cookie", "c=3"}, {"X-Empty", ""}};
  request.body = R"({"pass":"x"})";
  auto answer = client().send(request);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->header_values("Set-Cookie"), (std::vector<std::string>{"a=1; Path=/", "b=2"}));
  auto sent = server.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, R"({"pass":"x"})");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("cookie"), "c=3");
  EXPECT_EQ(sent.header("x-empty"), "") << "an empty value is still sent";
}

// A proxy named in the environment never sees requests to this computer.
TEST(Http, LoopbackNeverGoesThroughAProxy) {
  // no_proxy excludes only an unrelated host, so the request bypasses the proxy only because its
  // target is loopback. The variables are removed before the assertions, so a failure does not
  // leave them set for later tests.
  fake_http::Server server;
  server.serve("/api/user", {200, "direct"});
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("no_proxy", "example.invalid", 1);
  auto answer = client().get(server.base_url() + "/api/user");
  ::unsetenv("http_proxy");
  ::unsetenv("no_proxy");
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->body, "direct");
}

// Test builds let a fixed service address reach a fake on a free port.
TEST(Http, FixedServiceAddressCanBeRoutedToAFake) {
  // After trust_test_tls and route, a default client with no test_ca_file reaches this fake over
  // https at the fixed address.
  fake_http::Server server(fake_http::Server::Tls::On);
  server.serve("/app/exchange/latest.json", {200, "routed"});
  fake_http::trust_test_tls();
  fake_http::route("127.0.0.1:47801", server);
  auto answer = client().get("https://127.0.0.1:47801/app/exchange/latest.json");
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->body, "routed");
}

// No client reads without a limit: past it the read stops at once, in words
// that say the service sent more than this app reads.
TEST(Http, EveryAnswerHasALimit) {
  // Every request gets default_max_body unless it sets its own limit. The message gives the limit
  // in rounded units: 4 MiB by default, 1 KiB for a limit of 1024. One byte past the limit fails
  // with or without a length. An announced length past the limit fails even though little is sent,
  // and a request's own 8 MiB limit lets the over-limit body through.
  fake_http::Server server;
  const std::uint64_t limit = platform::http::default_max_body;
  server.serve("/fits", {200, pattern(limit)});
  server.serve("/over", {200, pattern(limit + 1)});
  server.serve("/over-unsized", {200, pattern(limit + 1), {}, /*omit_length=*/true});
  // Announces a huge body and sends little: refused on what it announces.
  server.serve("/boasts", {200, "small", {{"Content-Length", "300000000"}}, /*omit_length=*/true});
  server.serve("/small-over", {200, pattern(2048)});

  struct Case {
    const char* path;
    std::optional<std::uint64_t> own_limit;
    std::string error;  // empty: read whole
  };
  const std::string too_big = "the service sent more than this app reads (over 4 MiB)";
  for (const Case& c : {Case{"/fits", {}, ""}, Case{"/over", {}, too_big}, Case{"/over-unsized", {}, too_big},
                        Case{"/boasts", {}, too_big},
                        Case{"/small-over", 1024, "the service sent more than this app reads (over 1 KiB)"},
                        Case{"/over", 8ull << 20, ""}}) {
    SCOPED_TRACE(std::string(c.path) + (c.own_limit ? " with its own limit" : ""));
    platform::http::forget_failures();
    Seen seen;
    // Designated initializers fill url and max_body; a nullopt max_body leaves the default in
    // force.
    auto answer = client().send({.url = server.base_url() + c.path, .max_body = c.own_limit}, seen.progress());
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << answer.error().text;
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().stage, Error::Stage::Body);
    EXPECT_EQ(answer.error().text, c.error);
    // Nothing past the limit was taken in.
    if (!seen.received.empty()) {
      EXPECT_LE(seen.received.back(), c.own_limit.value_or(limit));
    }
  }
}

// After a failed answer the next request to that host waits: a caller that
// can't wait is refused at once, without a request; a download's own thread
// sleeps its turn. One good answer forgets the failures.
TEST(Http, AFailingHostIsAskedAtMostOnceASecond) {
  // Failures are kept per host. After a 503, the next request is refused at once with a text
  // naming the wait; with WhileBackingOff::Wait the call sleeps out the second, then sends. The
  // 900 ms bound leaves slack for clock granularity. note_unreadable counts as a failure for that
  // URL's host, but a 404 does not.
  fake_http::Server server;
  server.serve("/down", {503, "busy"});
  server.serve("/fine", {200, "{}"});
  server.serve("/html", {200, "<html>"});
  platform::http::forget_failures();

  ASSERT_FALSE(client().get(server.base_url() + "/down"));
  auto refused = client().get(server.base_url() + "/fine");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "the service failed a moment ago, so this app waits 1 second before asking it again");
  EXPECT_EQ(server.count("/fine"), 0) << "refused without a request";

  Options patient;
  patient.while_backing_off = platform::http::WhileBackingOff::Wait;
  const auto before = std::chrono::steady_clock::now();
  auto waited = client(patient).get(server.base_url() + "/fine");
  ASSERT_TRUE(waited) << waited.error().text;
  EXPECT_GE(std::chrono::steady_clock::now() - before, 900ms);
  // A good answer forgets the failure.
  EXPECT_TRUE(client().get(server.base_url() + "/fine"));

  // An answer the caller couldn't read counts as a failure too.
  ASSERT_TRUE(client().get(server.base_url() + "/html"));
  Client::note_unreadable(server.base_url() + "/html");
  EXPECT_FALSE(client().get(server.base_url() + "/fine"));
  // Two requests reached /fine, the one that waited and the one after it; the third was refused
  // without being sent.
  EXPECT_EQ(server.count("/fine"), 2);

  // A 404 is an answer, not a failing host.
  platform::http::forget_failures();
  ASSERT_FALSE(client().get(server.base_url() + "/missing"));
  EXPECT_TRUE(client().get(server.base_url() + "/fine"));
}

// A program on this computer is paced by its supervision: its wait stays at
// a second; an outside host's grows.
TEST(Http, OnlyOutsideHostsWaitLongerThanASecond) {
  platform::http::forget_failures();
  for (const auto& [url, text] : {std::pair{"https://example.invalid/app", "2 seconds"},
                                  std::pair{"http://127.0.0.1:9/api", "1 second"},
                                  std::pair{"http://localhost:9/api", "1 second"},
                                  std::pair{"https://127.0.0.1.example.invalid/app", "2 seconds"}}) {
    SCOPED_TRACE(url);
    Client::note_unreadable(url);
    Client::note_unreadable(url);
    auto refused = client().get(url);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text.find("waits " + std::string(text) + " before"), std::string::npos)
        << refused.error().text;
  }
  // Clears the failures noted here so later tests start unpaced.
  platform::http::forget_failures();
}

// Each key keeps its own count. The first failure waits 1 s, and each further failure doubles the
// wait up to the cap passed to failed: with 10 s that gives 1, 2, 4, 8, 10. The wait runs from the
// time of the failure, so once now has moved on by it, wait_before gives 0. A cap below 1 s still
// waits 1 s. succeeded resets the count, so the next failure waits 1 s again.
TEST(Backoff, WaitsDoubleUpToTheCapAndASuccessForgetsThem) {
  using namespace std::chrono;
  platform::Backoff backoff;
  // Times are passed in rather than read from a clock, so a fixed starting point makes every wait
  // exact.
  const auto start = steady_clock::time_point{} + hours(1);
  EXPECT_EQ(backoff.wait_before("a", start), 0ms);

  auto now = start;
  std::vector<milliseconds> waits;
  for (int i = 0; i < 7; ++i) {
    backoff.failed("a", 10s, now);
    waits.push_back(backoff.wait_before("a", now));
    now += waits.back();
    EXPECT_EQ(backoff.wait_before("a", now), 0ms);
  }
  EXPECT_EQ(waits, (std::vector<milliseconds>{1s, 2s, 4s, 8s, 10s, 10s, 10s}));
  EXPECT_EQ(backoff.wait_before("b", now), 0ms) << "each host its own";

  // A cap below the first wait still leaves a second between tries.
  backoff.failed("c", 0ms, now);
  backoff.failed("c", 0ms, now);
  EXPECT_EQ(backoff.wait_before("c", now), 1s);

  backoff.succeeded("a");
  backoff.failed("a", 10s, now);
  EXPECT_EQ(backoff.wait_before("a", now), 1s);
}
