// Downloads of node programs from a local server: the signed manifest of the
// maker's node, the pinned digests of the omni nodes, and the whole way from
// switching a node on to a synced node.
#include "node_fixture.hpp"

#include "fakes/http/fake_http.hpp"
#include "platform/digest.hpp"

#include <sys/stat.h>

#include <set>

namespace node_test {
namespace {

using json = nlohmann::json;
using fake_http::Reply;
using fake_http::Server;

// The release name pinned in the kreivo row. A folder holding polkadot-omni-node- plus this name
// counts as the program installed.
constexpr const char* omni = "stable2609-1";

// FAKE_NODE names the fake node program. Its bytes are what the local server hands out as the
// download.
std::string fake_program() { return read_text(FAKE_NODE); }

// Sorted so that comparisons do not depend on the order in which the directory lists its entries.
std::vector<std::string> prefixed(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Fetch : public NodeFixture {
 protected:
  // Runs one download thread to its end.
  NodeStatus fetch(const std::shared_ptr<FullNode>& node) {
    // Starts one download thread and waits for the fetching flag to clear. If it never clears, the
    // EXPECT fails and the status is returned as it stands.
    node_start_fetch(node);
    EXPECT_TRUE(eventually([&] {
      return !node->fetching.is_set();
    }));
    return node_status_snapshot(*node);
  }
};

// The omni rows, pointed at a local server that holds the pinned files.
class OmniFetch : public Fetch {
 protected:
  // Both digests are taken from the exact bodies served, so an untouched download matches and any
  // other body fails. The darwin-aarch64 entry points at /mac, which the server never serves.
  void SetUp() override {
    Fetch::SetUp();
    program = fake_program();
    spec = R"({"name": "Kreivo", "id": "kreivo"})"
           "\n";
    row = row_of("kreivo");
    row.spec_url = server.base_url() + "/spec.json";
    row.spec_digest = platform::digest_text(spec);
    row.downloads = {{"darwin-aarch64", server.base_url() + "/mac", std::string(64, 'f')},
                     {"linux-x86_64", server.base_url() + "/omni", platform::digest_text(program)}};
    server.serve("/spec.json", {.body = spec});
    server.serve("/omni", {.body = program});
  }

  Server server;
  std::string program, spec;
  FullNodeRow row;
};

TEST_F(OmniFetch, SwitchedOnNodeGoesFromFetchingToSynced) {
  // The body is held back for 500ms so that the fetching phase lasts long enough to be seen.
  server.serve("/omni", {.body = program, .hold_body = 500ms});
  // A short tick period lets the phases move on quickly enough for eventually to see each one.
  env->tick_period = 30ms;
  auto node = make(row, /*supervise=*/true);
  NodeState state;
  state.nodes["kreivo"] = node;
  control(*node, json::object());  // not answering yet

  auto answer = node_set_enabled(state, "kreivo", true);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["phase"], "fetching");

  // seen records each phase the moment it changes. watch polls the status until the phase reaches
  // until.
  std::vector<std::string> seen{"fetching"};
  const auto watch = [&](const std::string& until) {
    return eventually([&] {
      const std::string now = node_status(state, "kreivo", env->power_root)["phase"];
      if (now != seen.back()) seen.push_back(now);
      return now == until;
    });
  };
  ASSERT_TRUE(watch("starting"));
  // Both reports must change for the phase to move: the sync heights and the health answer.
  control(*node, {{"sync", {{"currentBlock", 10}, {"highestBlock", 5000}}},
                  {"health", {{"peers", 4}, {"isSyncing", true}}}});
  ASSERT_TRUE(watch("syncing"));
  control(*node, {{"sync", {{"currentBlock", 4999}, {"highestBlock", 5000}}},
                  {"health", {{"peers", 4}, {"isSyncing", false}}}});
  ASSERT_TRUE(watch("synced"));
  // No phase may be skipped or come back, so the four phases appear once each, in order.
  EXPECT_EQ(seen, (std::vector<std::string>{"fetching", "starting", "syncing", "synced"}));

  const json status = node_status(state, "kreivo", env->power_root);
  EXPECT_EQ(status["version"], omni);
  EXPECT_EQ(status["best"], 4999);
  EXPECT_EQ(status["highest"], 5000);
  EXPECT_EQ(status["peers"], 4);
  EXPECT_EQ(status["error"], nullptr);
  EXPECT_EQ(read_text(node->folder / "spec.json"), spec);
  EXPECT_EQ(prefixed(node->folder, "polkadot-omni-node-"),
            std::vector<std::string>{"polkadot-omni-node-stable2609-1"});
  // The node is started exactly once, after the download, and is not restarted as it syncs.
  EXPECT_EQ(starts(*node), 1);
}

// When both the saved spec and the installed program match the row, the run checks nothing over
// the network and reports the installed version.
TEST_F(OmniFetch, UpToDateNodeMakesNoRequest) {
  auto node = make(row);
  write_text(node->folder / "spec.json", spec);
  install_fake(*node, omni);
  const auto status = fetch(node);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(status.version, omni);
  EXPECT_EQ(status.error, std::nullopt);
}

TEST_F(OmniFetch, DamagedSpecIsFetchedAgainBeforeTheProgram) {
  auto node = make(row);
  // "{}" does not match the spec digest, so only the spec is fetched again. The installed program
  // is kept.
  write_text(node->folder / "spec.json", "{}");
  install_fake(*node, omni);
  const auto status = fetch(node);
  EXPECT_EQ(server.count("/spec.json"), 1);
  EXPECT_EQ(server.count("/omni"), 0);
  EXPECT_EQ(read_text(node->folder / "spec.json"), spec);
  EXPECT_EQ(status.version, omni);
}

TEST_F(OmniFetch, TamperedFilesAreRefused) {
  struct Case {
    const char* path;
    const char* error;
  };
  const Case cases[] = {
      {"/spec.json", "the chain spec isn't the one this app was built to trust"},
      {"/omni", "the node program isn't the one this app was built to trust"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Both files are served intact again before each case, so only the file named by that case is
    // tampered with.
    server.serve("/spec.json", {.body = spec});
    server.serve("/omni", {.body = program});
    server.serve(c.path, {.body = "tampered"});
    FullNodeRow tampered = row;
    // Each case gets its own folder, named from the path's second character. "/spec.json" has 's',
    // giving node-spec, and "/omni" gives node-program.
    tampered.folder = std::string("node") + (c.path[1] == 's' ? "-spec" : "-program");
    auto node = make(tampered);
    const auto status = fetch(node);
    EXPECT_EQ(status.error, c.error);
    EXPECT_EQ(status.version, std::nullopt);
    EXPECT_TRUE(prefixed(node->folder, "polkadot-omni-node-").empty());
    // Even when the node is switched on, a tick after a refused download must leave it in the
    // error phase and not start it.
    enable_on_disk(*node);
    node_tick(*node);
    EXPECT_EQ(phase(*node), "error");
    EXPECT_FALSE(running(*node));
  }
  // Only the program case asked for /omni. The tampered spec stopped its run before the program
  // was requested.
  EXPECT_EQ(server.count("/omni"), 1);  // never asked for after a tampered spec
}

TEST_F(OmniFetch, ProgressShowsTheAnnouncedLengthOnly) {
  // Runs once with the length announced and once without, each in its own folder with the saved
  // spec already matching.
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told);
    // The body is held back well after the headers, so the total a run shows
    // before it has any bytes is seen.
    server.serve("/omni", {.body = program, .omit_length = !told, .hold_body = 1500ms});
    FullNodeRow each = row;
    each.folder = told ? "node-told" : "node-untold";
    auto node = make(each);
    write_text(node->folder / "spec.json", spec);
    node_start_fetch(node);
    // Every total the status shows, from the start of the run to its end.
    std::set<std::optional<std::uint64_t>> totals;
    ASSERT_TRUE(eventually([&] {
      totals.insert(node_status_snapshot(*node).fetch_total);
      return !node->fetching.is_set();
    }));
    const auto status = node_status_snapshot(*node);
    totals.insert(status.fetch_total);
    const std::set<std::optional<std::uint64_t>> expected =
        told ? std::set<std::optional<std::uint64_t>>{std::nullopt, program.size()}
             : std::set<std::optional<std::uint64_t>>{std::nullopt};
    EXPECT_EQ(totals, expected);
    // Once the run ends, both progress figures go back to null.
    EXPECT_EQ(status.fetched_bytes, std::nullopt);
    EXPECT_EQ(status.fetch_total, std::nullopt);
    EXPECT_EQ(status.version, omni);
  }
}

// The maker's row against a local HTTPS host with the tests' signing key.
class MakerFetch : public Fetch {
 protected:
  void SetUp() override {
    Fetch::SetUp();
    // The client is made to trust the test TLS setup, and env is pointed at the local host: the
    // manifest, the download prefix, the key and the CA file.
    fake_http::trust_test_tls();
    env->maker_host = server.host_port();
    env->manifest_url = server.base_url() + "/app/node/latest.json";
    env->download_prefix = server.base_url() + "/app/node/";
    env->public_key = fake_http::Signer::test_key().public_key_base64();
    env->ca_file = fake_http::test_tls().ca_file;
    // The archive is the gzip of the fake program, and the signatures are made over these packed
    // bytes.
    packed = fake_http::gzip(fake_program());
    server.serve("/app/node/tamsels-node-1.2.3.gz", {.body = packed});
  }

  // A manifest entry for version, pointing at the served archive. It is signed with the test key,
  // for the archive's file name, at signed_at.
  json entry(const std::string& version = "1.2.3", long long signed_at = fake_http::Signer::release_time) const {
    return {{"version", version},
            {"url", server.base_url() + "/app/node/tamsels-node-1.2.3.gz"},
            {"signature", fake_http::Signer::test_key().sign_release(packed, "tamsels-node-1.2.3.gz", signed_at)}};
  }

  // The manifest lists this one entry under linux-x86_64 and no other platform.
  void publish(const json& platform_entry) {
    server.serve("/app/node/latest.json", {.body = json{{"platforms", {{"linux-x86_64", platform_entry}}}}.dump()});
  }

  Server server{Server::Tls::On};
  std::string packed;
};

TEST_F(MakerFetch, SignedProgramIsInstalledAndOlderOnesRemoved) {
  auto node = make(row_of("ostravine"));
  // A 1.0.0 install and a leftover .part file are placed first, so the test can check that both
  // are gone after the update.
  install_fake(*node, "1.0.0");
  write_text(node->folder / "tamsels-node-1.2.2.part", "left over");
  publish(entry());
  auto status = fetch(node);
  EXPECT_EQ(status.error, std::nullopt);
  EXPECT_EQ(status.version, "1.2.3");
  EXPECT_EQ(prefixed(node->folder, "tamsels-node-"), std::vector<std::string>{"tamsels-node-1.2.3"});
  EXPECT_EQ(read_text(node->folder / "tamsels-node-1.2.3"), fake_program());
  struct stat info {};
  ASSERT_EQ(::stat((node->folder / "tamsels-node-1.2.3").c_str(), &info), 0);
  // The installed program must be readable and runnable by everyone but writable only by its
  // owner.
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  // The same version again: nothing is downloaded.
  status = fetch(node);
  // The second run reads the manifest again but does not download the archive again.
  EXPECT_EQ(server.count("/app/node/latest.json"), 2);
  EXPECT_EQ(server.count("/app/node/tamsels-node-1.2.3.gz"), 1);
  EXPECT_EQ(status.version, "1.2.3");
}

TEST_F(MakerFetch, BadManifestsAreRefused) {
  const std::string host = server.host_port();
  const std::string base = server.base_url();
  const std::string unreachable = "couldn't reach " + host + " for the node program: ";
  struct Case {
    const char* name;
    std::function<void()> publish;
    std::string error;
    bool prefix_only = false;  // the error's exact end is the client's own
  };
  json other_host = entry();
  // The same port and path, but the host is localhost rather than server.host_port(), so the host
  // check is what refuses it.
  other_host["url"] = "https://localhost:" + std::to_string(server.port()) + "/app/node/tamsels-node-1.2.3.gz";
  json outside = entry();
  outside["url"] = base + "/app/nodes/tamsels-node-1.2.3.gz";
  json unsigned_entry = entry();
  unsigned_entry.erase("signature");
  json foreign = entry();
  foreign["signature"] = fake_http::Signer::fresh().sign_release(packed, "tamsels-node-1.2.3.gz");
  json tampered = entry();
  tampered["signature"] = fake_http::Signer::test_key().sign_release(packed + "x", "tamsels-node-1.2.3.gz");
  json other_file = entry();
  other_file["signature"] = fake_http::Signer::test_key().sign_release(packed, "tamsels-node-1.2.2.gz");
  json undated = entry();
  // sign_base64 with false gives a signature whose trusted comment carries only the file name and
  // no time.
  undated["signature"] = fake_http::Signer::test_key().sign_base64(packed, false, "file:tamsels-node-1.2.3.gz");
  json missing_url = entry();
  missing_url.erase("url");
  json missing_file = entry();
  missing_file["url"] = base + "/app/node/gone.gz";
  missing_file["signature"] = fake_http::Signer::test_key().sign_release(packed, "gone.gz");
  json not_gzip = entry();
  not_gzip["url"] = base + "/app/node/plain";
  not_gzip["signature"] = fake_http::Signer::test_key().sign_release("not gzip", "plain");
  server.serve("/app/node/plain", {.body = "not gzip"});

  const Case cases[] = {
      {"slash", [&] { publish(entry("1.2/3")); }, "the node manifest names an odd version"},
      {"backslash", [&] { publish(entry("1\\2")); }, "the node manifest names an odd version"},
      {"dots", [&] { publish(entry("..")); }, "the node manifest names an odd version"},
      {"200 characters", [&] { publish(entry(std::string(200, '1'))); }, "the node manifest names an odd version"},
      {"another file", [&] { publish(other_file); },
       "the node program's signature was made for another file (tamsels-node-1.2.2.gz), not tamsels-node-1.2.3.gz"},
      {"no time", [&] { publish(undated); }, "the node program's signature doesn't say when it was made"},
      {"other host", [&] { publish(other_host); }, "the node manifest points somewhere other than " + host},
      {"outside the folder", [&] { publish(outside); }, "the node manifest points somewhere other than " + host},
      {"no signature", [&] { publish(unsigned_entry); }, "the node manifest carries no signature"},
      {"no url", [&] { publish(missing_url); }, "no node program for linux-x86_64 yet"},
      {"no entry",
       [&] { server.serve("/app/node/latest.json", {.body = R"({"platforms":{"darwin-aarch64":{}}})"}); },
       "no node program for linux-x86_64 yet"},
      {"foreign key", [&] { publish(foreign); }, "the node program's signature does not match Ostravine's key"},
      {"tampered", [&] { publish(tampered); }, "the node program's signature does not match Ostravine's key"},
      {"not json", [&] { server.serve("/app/node/latest.json", {.body = "<html>"}); }, unreachable, true},
      {"manifest missing", [&] { server.serve("/app/node/latest.json", {.status = 404}); }, unreachable, true},
      {"download missing", [&] { publish(missing_file); }, "couldn't fetch " + base + "/app/node/gone.gz: ", true},
  };
  // Each case gets a fresh folder, node-0, node-1 and so on, so nothing left by one case affects
  // the next.
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    FullNodeRow each = row_of("ostravine");
    each.folder = "node-" + std::to_string(folder++);
    auto node = make(each);
    const auto status = fetch(node);
    ASSERT_TRUE(status.error.has_value());
    // For the network cases, only the start of the error is fixed. The rest comes from the HTTP
    // client.
    if (c.prefix_only) {
      EXPECT_TRUE(status.error->starts_with(c.error)) << *status.error;
    } else {
      EXPECT_EQ(status.error, c.error);
    }
    EXPECT_EQ(status.version, std::nullopt);
    EXPECT_TRUE(prefixed(node->folder, "tamsels-node-").empty());
  }
  EXPECT_EQ(server.count("/app/node/tamsels-node-1.2.3.gz"), 1);  // the signature over other bytes only

  // This archive is correctly signed but not gzip. It is only required to fail with a non-empty
  // error and to install nothing.
  publish(not_gzip);
  auto node = make(FullNodeRow{.id = "ostravine", .folder = "node-gzip", .program_prefix = "tamsels-node-"});
  const auto status = fetch(node);
  EXPECT_TRUE(status.error.has_value() && !status.error->empty());
  EXPECT_TRUE(prefixed(node->folder, "tamsels-node-").empty());
}

// Every file the maker ever signed verifies: only the trusted comment tells
// an older release from the one installed.
TEST_F(MakerFetch, ReleasesSignedNoLaterThanTheInstalledOneAreRefusedUnfetched) {
  const long long installed_at = fake_http::Signer::release_time;
  auto node = make(row_of("ostravine"));
  publish(entry("1.2.3", installed_at));
  ASSERT_EQ(fetch(node).version, "1.2.3");
  // The signing time of the installed release is saved beside it, followed by a newline.
  EXPECT_EQ(read_text(node->folder / "release-signed-at"), std::to_string(installed_at) + "\n");

  // An hour older and exactly as old are both refused, so only a strictly later signing time
  // counts as newer.
  for (long long older : {installed_at - 3600, installed_at}) {
    SCOPED_TRACE(older);
    publish(entry("1.2.4", older));
    {
      // The version in the status is cleared under status_lock before each run.
      std::lock_guard lock(node->status_lock);
      node->status.version.reset();
    }
    const auto status = fetch(node);
    EXPECT_EQ(status.error,
              "the node program on offer was signed no later than the release installed now, so it isn't newer");
    EXPECT_EQ(prefixed(node->folder, "tamsels-node-"), std::vector<std::string>{"tamsels-node-1.2.3"});
  }
  // The two refusals never downloaded the archive again. The single request is the one from the
  // first install.
  EXPECT_EQ(server.count("/app/node/tamsels-node-1.2.3.gz"), 1);
}

// A program already sits in each folder. Only the folder whose settings are switched on asks for
// the manifest, and neither downloads.
TEST_F(MakerFetch, SetUpChecksForUpdatesOnlyWhenSwitchedOn) {
  publish(entry());
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    const fs::path folder = root / (enabled ? "on" : "off");
    write_text(folder / "settings.json", enabled ? R"({"enabled":true})" : R"({"enabled":false})");
    fs::copy_file(FAKE_NODE, folder / "tamsels-node-1.2.3");
    auto node = node_setup(row_of("ostravine"), folder, env, false);
    nodes.push_back(node);
    EXPECT_TRUE(eventually([&] {
      return !node->fetching.is_set();
    }));
    EXPECT_EQ(server.count("/app/node/latest.json"), enabled ? 1 : 0);
    EXPECT_EQ(node_status_snapshot(*node).version, "1.2.3");
    EXPECT_EQ(node_status_snapshot(*node).enabled, enabled);
  }
  EXPECT_EQ(server.count("/app/node/tamsels-node-1.2.3.gz"), 0);
}

TEST_F(MakerFetch, FailedUpdateCheckOfAnInstalledNodeIsSilent) {
  server.serve("/app/node/latest.json", {.status = 500});
  auto installed = make(row_of("ostravine"));
  install_fake(*installed, "1.0.0");
  // node_setup over the folder with 1.0.0 installed. A manifest that answers 500 leaves no error
  // and the version unchanged.
  auto fresh = node_setup(installed->row, installed->folder, env, false);
  nodes.push_back(fresh);
  auto status = fetch(fresh);
  EXPECT_EQ(status.error, std::nullopt);
  EXPECT_EQ(status.version, "1.0.0");

  // The same failure with nothing installed is reported as an error that starts with the
  // unreachable-host text.
  FullNodeRow bare = row_of("ostravine");
  bare.folder = "node-bare";
  status = fetch(make(bare));
  ASSERT_TRUE(status.error.has_value());
  EXPECT_TRUE(status.error->starts_with("couldn't reach " + server.host_port() + " for the node program: "));
}

}  // namespace
}  // namespace node_test
