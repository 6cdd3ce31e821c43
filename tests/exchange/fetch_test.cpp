// The engine download from a signed manifest on a local HTTPS server.
#include "exchange_fixture.hpp"

#include "platform/services.hpp"
#include "support/threads.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace exchange_test {
namespace {

// Serves manifests and the gzipped fake engine over local TLS and points the engine at that
// manifest. Each offer is signed with the test key and the time held in signed_at.
class FetchTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fake_http::trust_test_tls();
    engine->manifest_url = server.base_url() + "/app/exchange/latest.json";
  }

  std::string url(const std::string& name) const { return server.base_url() + "/app/exchange/" + name; }

  // Serves the fake engine gzipped under `name`; the manifest entry for it.
  json offer(const std::string& version, fake_http::Reply reply = {}) {
    // The gzipped program is kept in packed so tests can compare sizes and sign other names over
    // the same bytes.
    packed = fake_http::gzip(read_text(FAKE_BISONW));
    reply.body = packed;
    server.serve("/app/exchange/bisonw.gz", reply);
    // The signature covers the gzipped bytes and names bisonw.gz and signed_at; tests change
    // signed_at to offer older or newer releases.
    return {{"version", version}, {"url", url("bisonw.gz")}, {"signature", signer.sign_release(packed, "bisonw.gz", signed_at)}};
  }
  void publish(const json& entry) {
    // The manifest holds a single entry under platforms.linux-x86_64.
    server.serve("/app/exchange/latest.json", {.body = json({{"platforms", {{"linux-x86_64", entry}}}}).dump()});
  }
  void fetch() {
    {
      // fetching is set before exchange_fetch runs on this thread, and the tests read the status
      // as soon as it returns.
      engine->fetching.set(true);
    }
    exchange_fetch(*engine);
  }
  // Sorted names in the module folder, so leftover or partial files show up in comparisons.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fake_http::Server server{fake_http::Server::Tls::On};
  fake_http::Signer signer = fake_http::Signer::test_key();
  std::string packed;
  long long signed_at = fake_http::Signer::release_time;
};

TEST_F(FetchTest, OffFetchingStartingReady) {
  // Held long enough that a busy machine still sees the download under way.
  publish(offer("1.0", {.hold_body = 3s}));
  // Before the module is enabled, a tick leaves the phase off.
  exchange_tick(*engine);
  EXPECT_EQ(phase(), "off");

  auto answer = exchange_set_enabled_on(engine, true);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["phase"], "fetching");
  // While the server holds the body, fetch_total already equals the packed size, so the download's
  // announced length shows during the transfer.
  EXPECT_TRUE(eventually([&] { return status().fetch_total == packed.size(); }));

  ASSERT_TRUE(eventually([&] {
    return !engine->fetching.is_set();
  }));
  EXPECT_EQ(status().version, "1.0");
  // Both progress fields are cleared once the download ends.
  EXPECT_FALSE(status().fetch_total);
  EXPECT_FALSE(status().fetched_bytes);
  exchange_tick(*engine, false);
  EXPECT_EQ(phase(), "starting");
  ASSERT_TRUE(eventually([&] {
    exchange_tick(*engine);
    return phase() == "ready";
  })) << status().error.value_or("no error");

  // The program is installed as bisonw-<version>, identical to the unpacked fake and with mode
  // 0755.
  EXPECT_EQ(read_text(folder / "bisonw-1.0"), read_text(FAKE_BISONW));
  struct stat info{};
  ASSERT_EQ(::stat((folder / "bisonw-1.0").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// Each case must end with the expected error, nothing written in the folder and no version.
// unreachable covers both a 404 and a manifest that isn't JSON.
TEST_F(FetchTest, RefusedManifestsAndDownloads) {
  const std::string host(services::maker_web_host);
  const std::string unreachable = "couldn't reach " + host + " for the exchange engine: ";
  auto good = offer("1.0");
  // Returns the good entry with one key replaced, or with it removed when value is null.
  auto with = [&](const char* key, json value) {
    auto entry = good;
    if (value.is_null())
      entry.erase(key);
    else
      entry[key] = value;
    return entry;
  };
  // Offered under another name, signed for it.
  auto elsewhere = [&](const std::string& name) {
    auto entry = with("url", url(name));
    entry["signature"] = signer.sign_release(packed, name);
    return entry;
  };
  struct Case {
    const char* name;
    std::function<void()> serve;
    std::string error;  // the failure, or its beginning when it ends in ": "
  };
  // The manifest may take 1 MiB, so (1 << 20) + 1 bytes is refused. A url on another host, a
  // missing signature, a wrong key, a signature for another file and one lacking a file name or
  // time each get their own message. The elsewhere cases are signed for their own name, so only
  // the path being served or the size can refuse them.
  const Case cases[] = {
      {"manifest missing", [&] { server.serve("/app/exchange/latest.json", {.status = 404}); }, unreachable},
      {"manifest not JSON", [&] { server.serve("/app/exchange/latest.json", {.body = "<html>"}); }, unreachable},
      {"no entry", [&] { server.serve("/app/exchange/latest.json", {.body = R"({"platforms":{}})"}); },
       "no exchange engine for linux-x86_64 yet"},
      {"no url", [&] { publish(with("url", nullptr)); }, "no exchange engine for linux-x86_64 yet"},
      {"slash", [&] { publish(with("version", "1/0")); }, "the exchange manifest names an odd version"},
      {"backslash", [&] { publish(with("version", "1\\0")); }, "the exchange manifest names an odd version"},
      {"two dots", [&] { publish(with("version", "1..0")); }, "the exchange manifest names an odd version"},
      // Names the file under another name, or one the program rule never finds again.
      {"NUL", [&] { publish(with("version", std::string("1.0\0x", 5))); }, "the exchange manifest names an odd version"},
      {"line break", [&] { publish(with("version", "1.0\n")); }, "the exchange manifest names an odd version"},
      {"delete character", [&] { publish(with("version", "1.0\x7f")); }, "the exchange manifest names an odd version"},
      {".part ending", [&] { publish(with("version", "1.0.part")); }, "the exchange manifest names an odd version"},
      {".exe ending", [&] { publish(with("version", "1.0.exe")); }, "the exchange manifest names an odd version"},
      // Not a short version text: letters, digits, ".", "-" and "+", at most 64.
      {"empty", [&] { publish(with("version", "")); }, "the exchange manifest names an odd version"},
      {"lone dot", [&] { publish(with("version", ".")); }, "the exchange manifest names an odd version"},
      {"65 characters", [&] { publish(with("version", std::string(65, '1'))); },
       "the exchange manifest names an odd version"},
      {"200 characters", [&] { publish(with("version", std::string(200, '1'))); },
       "the exchange manifest names an odd version"},
      {"space", [&] { publish(with("version", "1.0 beta")); }, "the exchange manifest names an odd version"},
      {"not ASCII", [&] { publish(with("version", "1.0\u00e9")); }, "the exchange manifest names an odd version"},
      {"manifest too big",
       [&] { server.serve("/app/exchange/latest.json", {.body = std::string((1 << 20) + 1, ' ')}); },
       "couldn't read the exchange manifest: the service sent more than this app reads (over 1 MiB)"},
      {"no signature", [&] { publish(with("signature", nullptr)); }, "the exchange manifest carries no signature"},
      {"other host", [&] { publish(with("url", "https://127.0.0.2:1/app/exchange/bisonw.gz")); },
       "the exchange manifest points somewhere other than " + host},
      {"download missing", [&] { publish(elsewhere("gone.gz")); }, "couldn't fetch the exchange engine: "},
      {"another key", [&] { publish(with("signature", fake_http::Signer::fresh().sign_release(packed, "bisonw.gz"))); },
       "the exchange engine's signature does not match Ostravine's key"},
      // Signed by the maker, but for another file, or without saying which or when.
      {"another file", [&] { publish(with("signature", signer.sign_release(packed, "bisonw-0.9.gz"))); },
       "the exchange engine's signature was made for another file (bisonw-0.9.gz), not bisonw.gz"},
      {"no file named", [&] { publish(with("signature", signer.sign_base64(packed, false, "timestamp:1765000000"))); },
       "the exchange engine's signature doesn't name the file it was made for"},
      {"no time", [&] { publish(with("signature", signer.sign_base64(packed, false, "file:bisonw.gz"))); },
       "the exchange engine's signature doesn't say when it was made"},
      {"signed unpacked", [&] { publish(with("signature", signer.sign_release(read_text(FAKE_BISONW), "bisonw.gz"))); },
       "the exchange engine's signature does not match Ostravine's key"},
      {"announced past the limit",
       [&] {
         // The header announces 600,000,000 bytes while the server's own length is left out, so
         // only the announced size can trigger the 512 MiB refusal.
         server.serve("/app/exchange/big.gz",
                      {.body = packed, .headers = {{"Content-Length", "600000000"}}, .omit_length = true});
         publish(elsewhere("big.gz"));
       },
       "the download is larger than 512 MiB, more than this app takes for a program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    // Counted per case, since earlier cases served the same path.
    const int downloads = server.count("/app/exchange/bisonw.gz");
    fetch();
    // Only a signature over other bytes needs the bytes to be refused.
    if (std::string_view(c.name) != "signed unpacked") {
      EXPECT_EQ(server.count("/app/exchange/bisonw.gz"), downloads) << "refused before the program is fetched";
    }
    auto error = status().error.value_or("(none)");
    // An expected text ending in ": " checks only the prefix and that some reason follows it.
    if (c.error.ends_with(": "))
      EXPECT_TRUE(error.starts_with(c.error) && error.size() > c.error.size()) << error;
    else
      EXPECT_EQ(error, c.error);
    EXPECT_EQ(files(), std::vector<std::string>{}) << "nothing is written";
    EXPECT_FALSE(status().version);
  }
}

TEST_F(FetchTest, TheLongestVersionInstalls) {
  // 60 ones plus "-r.+" make 64 characters, the longest allowed, using each permitted symbol. The
  // install also writes release-signed-at beside the program.
  const std::string version = std::string(60, '1') + "-r.+";
  publish(offer(version));
  fetch();
  EXPECT_EQ(status().version, version);
  EXPECT_EQ(files(), (std::vector<std::string>{"bisonw-" + version, "release-signed-at"}));
}

TEST_F(FetchTest, InstallReplacesOlderFilesAndFailedUpdateChecksStayQuiet) {
  // Installing 1.0 removes the older program and the leftover .part file, while other files such
  // as notes.txt stay.
  install_fake(folder, "0.9");
  write_text(folder / "bisonw-1.0.part", "left over");
  write_text(folder / "notes.txt", "mine");
  publish(offer("1.0"));
  fetch();
  EXPECT_EQ(status().version, "1.0");
  EXPECT_EQ(files(), (std::vector<std::string>{"bisonw-1.0", "notes.txt", "release-signed-at"}));

  // Already installed: nothing is downloaded.
  auto downloads = server.count("/app/exchange/bisonw.gz");
  fetch();
  EXPECT_EQ(server.count("/app/exchange/bisonw.gz"), downloads);
  EXPECT_FALSE(status().error);

  // With a program installed a failed check leaves the status alone.
  {
    std::lock_guard lock(engine->status_lock);
    engine->status.error = "an earlier failure";
  }
  // With 1.0 installed, a 500 on the manifest changes neither the error nor the version.
  server.serve("/app/exchange/latest.json", {.status = 500});
  fetch();
  EXPECT_EQ(status().error, "an earlier failure");
  EXPECT_EQ(status().version, "1.0");
}

// Every file the maker ever signed verifies: only the signature's trusted
// comment tells an older release from the one installed.
TEST_F(FetchTest, ReleasesSignedNoLaterThanTheInstalledOneAreRefusedUnfetched) {
  publish(offer("2.0"));
  fetch();
  ASSERT_EQ(status().version, "2.0") << status().error.value_or("");
  // release-signed-at holds the signature time as decimal text followed by a newline.
  EXPECT_EQ(read_text(folder / "release-signed-at"), std::to_string(signed_at) + "\n");

  const long long installed_at = signed_at;
  // Offers signed 86400 earlier or at the very same time are both refused before any download, so
  // only a strictly later time counts as newer.
  for (long long older : {installed_at - 86400, installed_at}) {
    SCOPED_TRACE(older);
    signed_at = older;
    publish(offer("1.0"));
    const int downloads = server.count("/app/exchange/bisonw.gz");
    {
      // As at a start with nothing known yet, so the refusal shows.
      std::lock_guard lock(engine->status_lock);
      engine->status.version.reset();
    }
    fetch();
    EXPECT_EQ(status().error, "the exchange engine on offer was signed no later than the release installed now, so it isn't newer");
    EXPECT_EQ(server.count("/app/exchange/bisonw.gz"), downloads);
    EXPECT_EQ(files(), (std::vector<std::string>{"bisonw-2.0", "release-signed-at"}));
  }

  // One unit later is enough to count as newer.
  signed_at = installed_at + 1;
  publish(offer("3.0"));
  fetch();
  EXPECT_EQ(status().version, "3.0");
  EXPECT_EQ(read_text(folder / "release-signed-at"), std::to_string(signed_at) + "\n");
}

TEST_F(FetchTest, BuiltInManifestOnlyAllowsItsOwnFolder) {
  // route sends the maker host's requests to the local server. With the built-in manifest URL the
  // host is right, yet the /other path is refused, and the same file under /app/exchange installs.
  fake_http::route(std::string(services::maker_web_host), server);
  engine->manifest_url = engine->builtin_manifest_url;
  const std::string maker = "https://" + std::string(services::maker_web_host);
  auto entry = offer("1.0");
  server.serve("/other/bisonw.gz", {.body = packed});
  entry["url"] = maker + "/other/bisonw.gz";
  publish(entry);
  fetch();
  EXPECT_EQ(status().error, "the exchange manifest points somewhere other than " + std::string(services::maker_web_host));

  entry["url"] = maker + "/app/exchange/bisonw.gz";
  publish(entry);
  fetch();
  EXPECT_EQ(status().version, "1.0");
}

// A plain test without the fixture. A settings file with enabled true makes exchange_start_section
// check for an update at once and run a thread named exchange. The service comes from the app
// identifier, and since nothing is installed the failed check shows.
TEST(ExchangeStartSection, EnabledModuleChecksForAnUpdateAndIsSupervised) {
  fake_http::trust_test_tls();
  fake_http::Server server{fake_http::Server::Tls::On};
  fake_http::route(std::string(services::maker_web_host), server);
  server.serve("/app/exchange/latest.json", {.status = 404});
  auto folder = fake_http::temp_dir("exchange-section") / "exchange";
  write_text(folder / "settings.json", R"({"enabled":true})");

  auto app = test_app("test.vantle.exchange");
  auto engine = exchange_start_section(app, folder);
  EXPECT_EQ(engine->service, "test.vantle.exchange");
  EXPECT_TRUE(eventually([&] { return server.count("/app/exchange/latest.json") == 1; }));
  const auto threads = test_support::threads();
  EXPECT_TRUE(std::ranges::any_of(threads, [](const auto& t) { return t.name == "exchange"; }));
  // Nothing is installed, so the failed check is shown.
  EXPECT_TRUE(eventually([&] {
    auto error = exchange_status_snapshot(*engine).error;
    return error && error->starts_with("couldn't reach " + std::string(services::maker_web_host));
  }));
  EXPECT_TRUE(exchange_status_snapshot(*engine).enabled);
}

TEST_F(FetchTest, OneDownloadAtATime) {
  // The server holds the download 500 ms, so the second start comes while the first is under way;
  // only one manifest request is seen.
  publish(offer("1.0", {.hold_body = 500ms}));
  exchange_start_fetch(engine);
  exchange_start_fetch(engine);
  ASSERT_TRUE(eventually([&] { return status().version == "1.0"; }));
  EXPECT_EQ(server.count("/app/exchange/latest.json"), 1);
}

}  // namespace
}  // namespace exchange_test
