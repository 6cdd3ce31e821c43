/*
 * Tests the download of the private-messages program. The fixture serves a gzipped, signed release
 * and a manifest from a local HTTPS server, runs one fetch on a core, then checks the status
 * snapshot, the module folder and the server's request counts. Each test builds a platform entry
 * with program_entry and offer, publishes it and calls fetch, which raises the core's fetching
 * flag before calling simplex_fetch. The cases cover installing a program with its libraries,
 * refusing faulty or stale manifests before anything is downloaded or written, progress fields
 * during a download, one download at a time, and the part-file name.
 */
#include "simplex_fixture.hpp"

#include <atomic>
#include <set>

namespace simplex_test {
namespace {

// A core whose edition is served by a local HTTPS server with a signed
// manifest; each test shapes the manifest's platform entry.
class SimplexFetch : public CoreTest {
 protected:
  // The test TLS trust is set before the core is made, and the edition points the manifest and
  // downloads at this server and verifies with the signer's public key.
  void SetUp() override {
    CoreTest::SetUp();
    fake_http::trust_test_tls();
    make_core(edition_for(server.base_url(), server.host_port(), signer.public_key_base64()));
  }

  // Every offered file lives under the download prefix, so simplex-chat-1.0.0.gz is fetched from
  // base_url + /app/simplex/simplex-chat-1.0.0.gz.
  std::string url(const std::string& name) const { return server.base_url() + "/app/simplex/" + name; }

  // Serves `bytes` gzipped and signed; answers the manifest's {url, signature}.
  platform::json offer(const std::string& name, const std::string& bytes) {
    // The signature covers the packed bytes, not the original ones, and binds the file name and
    // signed_at. ManifestFaults expects a refusal when either of these differs.
    const std::string packed = fake_http::gzip(bytes);
    server.serve("/app/simplex/" + name, {.body = packed});
    return {{"url", url(name)}, {"signature", signer.sign_release(packed, name, signed_at)}};
  }

  // The file name carries the version, so version 1.0.0 is served as simplex-chat-1.0.0.gz and, as
  // the first test checks, installed as simplex-chat-1.0.0.
  platform::json program_entry(const std::string& version, const std::string& bytes = "program bytes") {
    platform::json entry = offer("simplex-chat-" + version + ".gz", bytes);
    entry["version"] = version;
    return entry;
  }

  void publish(const platform::json& entry) {
    // Replaces the whole manifest with a single linux-x86_64 entry, the platform named in the
    // errors these tests expect.
    server.serve("/app/simplex/latest.json", {.body = platform::json({{"platforms", {{"linux-x86_64", entry}}}}).dump()});
  }

  void fetch() {
    {
      // The flag is raised before the synchronous call, and the first test expects simplex_fetch
      // to have lowered it again by the time it returns.
      core->fetching.set(true);
    }
    simplex_fetch(core);
  }

  std::vector<std::string> program_files() const {
    std::vector<std::string> out;
    // Matching on the prefix alone also lists leftovers such as simplex-chat-1.0.part, so a test
    // can show that these were cleared.
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().starts_with("simplex-chat-")) out.push_back(entry.path().filename());
    // Sorted, so comparisons with an expected vector don't depend on directory order.
    std::sort(out.begin(), out.end());
    return out;
  }

  fake_http::Server server{fake_http::Server::Tls::On};
  fake_http::Signer signer = fake_http::Signer::test_key();
  // Passed into every signature that offer makes. The staleness test lowers it between cases to
  // sign releases no later than the installed one.
  long long signed_at = fake_http::Signer::release_time;
};

// An older 0.9 program and a left part file must both be gone after 1.0.0 installs. The libraries
// land under lib/ with the names the manifest gives, not the names they were served under.
TEST_F(SimplexFetch, InstallsLibrariesAndProgramAndClearsOlderVersions) {
  install_fake(folder, "0.9");
  write_text(folder / "simplex-chat-1.0.part", "left over");
  platform::json entry = program_entry("1.0.0", "new program");
  platform::json one = offer("libone.so.1.gz", "one");
  one["name"] = "libone.so.1";
  platform::json two = offer("libtwo.so.gz", "two");
  two["name"] = "libtwo.so";
  entry["libs"] = {one, two};
  publish(entry);

  fetch();
  const auto status = status_of(*core);
  EXPECT_EQ(status["version"], "1.0.0");
  EXPECT_EQ(status["error"], nullptr);
  // Both progress fields are null again once the download has finished.
  EXPECT_EQ(status["fetchedBytes"], nullptr);
  EXPECT_EQ(status["fetchTotal"], nullptr);
  EXPECT_EQ(program_files(), std::vector<std::string>{"simplex-chat-1.0.0"});
  EXPECT_EQ(read_text(folder / "simplex-chat-1.0.0"), "new program");
  EXPECT_EQ(read_text(folder / "lib" / "libone.so.1"), "one");
  EXPECT_EQ(read_text(folder / "lib" / "libtwo.so"), "two");
  // The program and a library must both be left executable as 0755.
  for (const auto* file : {"simplex-chat-1.0.0", "lib/libone.so.1"})
    EXPECT_EQ(fs::status(folder / file).permissions() & fs::perms::all, fs::perms(0755)) << file;
  EXPECT_FALSE(core->fetching.is_set());
}

// With the manifest's version already installed, only the manifest is requested. The hidden-named
// library would be refused if it were checked, so a clean status shows that libraries are not
// examined.
TEST_F(SimplexFetch, InstalledVersionNeedsNoDownload) {
  install_fake(folder, "1.0.0");
  platform::json entry = program_entry("1.0.0");
  entry["libs"] = {{{"name", ".hidden"}, {"url", url("x")}, {"signature", "x"}}};  // never looked at
  publish(entry);
  fetch();
  // One request, the manifest alone.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(status_of(*core)["version"], "1.0.0");
  EXPECT_EQ(status_of(*core)["error"], nullptr);
}

// Each case starts from a valid entry, breaks one field, and expects its own error text, no
// installed version and no program file.
TEST_F(SimplexFetch, ManifestFaults) {
  // A key the edition doesn't hold, for signatures that must fail.
  const auto other_key = fake_http::Signer::fresh();
  const std::string packed = fake_http::gzip("program bytes");
  struct Case {
    std::string what;
    std::function<void(platform::json&)> change;
    std::string error;
  };
  const std::string odd_library = "the private messages manifest names an odd library";
  const std::vector<Case> cases = {
      {"version with a slash", [](platform::json& e) { e["version"] = "1/2"; },
       "the private messages manifest names an odd version"},
      {"version with two dots", [](platform::json& e) { e["version"] = "1..2"; },
       "the private messages manifest names an odd version"},
      {"version with a backslash", [](platform::json& e) { e["version"] = "1\\2"; },
       "the private messages manifest names an odd version"},
      {"version not text", [](platform::json& e) { e["version"] = 1; },
       "no private messages program for linux-x86_64 yet"},
      {"no address", [](platform::json& e) { e.erase("url"); }, "no private messages program for linux-x86_64 yet"},
      {"address outside the prefix",
       [](platform::json& e) { e["url"] = "https://127.0.0.1:9/elsewhere/simplex-chat-1.0.0.gz"; },
       "the private messages manifest points somewhere other than " + server.host_port()},
      {"missing signature", [](platform::json& e) { e.erase("signature"); },
       "the private messages manifest carries no signature"},
      {"version of 200 characters", [](platform::json& e) { e["version"] = std::string(200, '1'); },
       "the private messages manifest names an odd version"},
      {"signature by another key",
       [&](platform::json& e) { e["signature"] = other_key.sign_release(packed, "simplex-chat-1.0.0.gz"); },
       "the private messages program's signature does not match Ostravine's key"},
      {"signature over the unpacked bytes",
       [&](platform::json& e) { e["signature"] = signer.sign_release("program bytes", "simplex-chat-1.0.0.gz"); },
       "the private messages program's signature does not match Ostravine's key"},
      {"signature for another file",
       [&](platform::json& e) { e["signature"] = signer.sign_release(packed, "simplex-chat-0.9.gz"); },
       "the private messages program's signature was made for another file (simplex-chat-0.9.gz), not "
       "simplex-chat-1.0.0.gz"},
      {"library signed for another file",
       [&](platform::json& e) {
         // The library's url ends in l while its signature names libother.so.gz, so the error
         // quotes both names.
         e["libs"] = {{{"name", "libx.so"}, {"url", url("l")}, {"signature", signer.sign_release("x", "libother.so.gz")}}};
       },
       "a private messages library's signature was made for another file (libother.so.gz), not l"},
      {"library without a name", [&](platform::json& e) { e["libs"] = {{{"url", url("l")}, {"signature", "x"}}}; },
       "the private messages manifest names a library without a name"},
      {"hidden library", [&](platform::json& e) { e["libs"] = {{{"name", ".hidden"}}}; }, odd_library},
      {"library in a folder", [&](platform::json& e) { e["libs"] = {{{"name", "a/b"}}}; }, odd_library},
      {"library of 100 bytes", [&](platform::json& e) { e["libs"] = {{{"name", std::string(100, 'l')}}}; }, odd_library},
      {"library without a name's text", [&](platform::json& e) { e["libs"] = {{{"name", ""}}}; }, odd_library},
      {"library without an address", [&](platform::json& e) { e["libs"] = {{{"name", "libx.so"}}}; },
       "the private messages manifest names a library without an address"},
      {"library without a signature", [&](platform::json& e) { e["libs"] = {{{"name", "libx.so"}, {"url", url("l")}}}; },
       "the private messages manifest carries a library with no signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Served again on each pass, so the only thing that varies is the entry.
    server.serve("/app/simplex/simplex-chat-1.0.0.gz", {.body = packed});
    platform::json entry = {{"version", "1.0.0"}, {"url", url("simplex-chat-1.0.0.gz")},
                         {"signature", signer.sign_release(packed, "simplex-chat-1.0.0.gz")}};
    c.change(entry);
    publish(entry);
    {
      std::lock_guard lock(core->status_lock);
      // Cleared before each pass, so the expectation reads this pass's error rather than the one
      // left by the case before.
      core->status.error.reset();
    }
    // The download count before the fetch. For version faults and wrong-file signatures it must
    // not rise, which shows these are refused from the manifest alone.
    const int downloads = server.count("/app/simplex/simplex-chat-1.0.0.gz");
    fetch();
    EXPECT_EQ(status_of(*core)["error"], c.error);
    EXPECT_EQ(status_of(*core)["version"], nullptr);
    EXPECT_TRUE(program_files().empty());
    if (c.error.ends_with("odd version") || c.error.find("another file") != std::string::npos) {
      EXPECT_EQ(server.count("/app/simplex/simplex-chat-1.0.0.gz"), downloads) << "refused before the program is fetched";
    }
  }
  // Nothing after a refused library was fetched.
  EXPECT_EQ(server.count("/app/simplex/l"), 0);
}

// A 404, a body that isn't JSON, and a manifest without this platform each show an error, but only
// while no program is installed.
TEST_F(SimplexFetch, ManifestUnreachableOrNoEntry) {
  // The text after the colon depends on the failure, so only the prefix is compared.
  const std::string prefix = "couldn't reach " + server.host_port() + " for private messages: ";
  server.serve("/app/simplex/latest.json", {.status = 404, .body = "gone"});
  fetch();
  EXPECT_TRUE(status_of(*core)["error"].get<std::string>().starts_with(prefix)) << status_of(*core).dump();

  server.serve("/app/simplex/latest.json", {.body = "<html>"});
  fetch();
  EXPECT_TRUE(status_of(*core)["error"].get<std::string>().starts_with(prefix)) << status_of(*core).dump();

  // Only linux-aarch64 is present, so the lookup for linux-x86_64 finds nothing.
  server.serve("/app/simplex/latest.json", {.body = R"({"platforms":{"linux-aarch64":{"version":"1"}}})"});
  fetch();
  EXPECT_EQ(status_of(*core)["error"], "no private messages program for linux-x86_64 yet");

  // With a program at hand a failed check shows nothing.
  install_fake(folder, "0.9");
  {
    std::lock_guard lock(core->status_lock);
    // The manifest still lacks this platform, but with version 0.9 installed the failed check must
    // leave the error empty and the version as it was.
    core->status = {.version = "0.9"};
  }
  fetch();
  EXPECT_EQ(status_of(*core)["error"], nullptr);
  EXPECT_EQ(status_of(*core)["version"], "0.9");
}

// Every file is verified before any is written: a bad program signature
// leaves the libraries of the installed program as they were.
TEST_F(SimplexFetch, NothingInstalledUntilEveryFileVerifies) {
  // An installed 0.9 with an older libone.so.1, which a refused update must leave untouched.
  install_fake(folder, "0.9");
  fs::create_directories(folder / "lib");
  write_text(folder / "lib" / "libone.so.1", "old one");
  {
    std::lock_guard lock(core->status_lock);
    core->status.version = "0.9";
  }
  struct Case {
    std::string what;
    bool bad_library;
  };
  // One case breaks the program's signature and the other the second library's. In both, the first
  // library verifies but must not overwrite "old one".
  for (const Case& c : {Case{"bad program signature", false}, Case{"bad second library", true}}) {
    SCOPED_TRACE(c.what);
    platform::json entry = program_entry("1.0.0", "new program");
    platform::json one = offer("libone.so.1.gz", "new one");
    one["name"] = "libone.so.1";
    platform::json two = offer("libtwo.so.gz", "new two");
    two["name"] = "libtwo.so";
    // The signature names the right file but covers other bytes, so only the content check fails.
    if (c.bad_library) two["signature"] = signer.sign_release(fake_http::gzip("other two"), "libtwo.so.gz");
    else entry["signature"] = signer.sign_release(fake_http::gzip("other program"), "simplex-chat-1.0.0.gz");
    entry["libs"] = {one, two};
    publish(entry);
    fetch();
    EXPECT_EQ(read_text(folder / "lib" / "libone.so.1"), "old one");
    EXPECT_FALSE(fs::exists(folder / "lib" / "libtwo.so"));
    EXPECT_EQ(program_files(), std::vector<std::string>{"simplex-chat-0.9"});
    EXPECT_EQ(status_of(*core)["version"], "0.9");
  }
}

// Every file the maker ever signed verifies: only the trusted comments tell
// an older release from the one installed, and they are read before any file is fetched.
TEST_F(SimplexFetch, ReleasesSignedNoLaterThanTheInstalledOneAreRefusedUnfetched) {
  // A first install records the release's signing time in release-signed-at as one number and a
  // newline, and later offers are compared against it.
  publish(program_entry("2.0.0", "new program"));
  fetch();
  ASSERT_EQ(status_of(*core)["version"], "2.0.0") << status_of(*core).dump();
  EXPECT_EQ(read_text(folder / "release-signed-at"), std::to_string(signed_at) + "\n");

  const long long installed_at = signed_at;
  struct Case {
    long long signed_at;
    bool with_library;
    std::string error;
  };
  const std::string later = " on offer was signed no later than the release installed now, so it isn't newer";
  // Offers signed 60 seconds before the installed release, or at the same moment, are refused,
  // ties included. The third case shows that a library's time is checked too.
  for (const Case& c : {Case{installed_at - 60, false, "the private messages program" + later},
                        Case{installed_at, false, "the private messages program" + later},
                        Case{installed_at - 60, true, "a private messages library" + later}}) {
    SCOPED_TRACE(c.error + " " + std::to_string(c.signed_at));
    // Changing the field changes what offer signs, so the entry below carries this earlier time.
    signed_at = c.signed_at;
    platform::json entry = program_entry("1.0.0", "old program");
    if (c.with_library) {
      platform::json library = offer("libold.so.gz", "old library");
      library["name"] = "libold.so";
      entry["libs"] = {library};
    }
    publish(entry);
    {
      std::lock_guard lock(core->status_lock);
      // Status emptied, so the error compared is this pass's.
      core->status = {};
    }
    fetch();
    EXPECT_EQ(status_of(*core)["error"], c.error);
    // Neither file is requested, since the times are read from the signatures in the manifest.
    EXPECT_EQ(server.count("/app/simplex/simplex-chat-1.0.0.gz"), 0);
    EXPECT_EQ(server.count("/app/simplex/libold.so.gz"), 0);
    EXPECT_EQ(program_files(), std::vector<std::string>{"simplex-chat-2.0.0"});
    EXPECT_FALSE(fs::exists(folder / "lib" / "libold.so"));
  }
}

// Only the program's own download is shown, with its length when told.
TEST_F(SimplexFetch, ProgramDownloadShowsItsLength) {
  // The held bodies keep each download open long enough for the polling loop below to sample it.
  const std::string packed = fake_http::gzip(std::string(100000, 'p'));
  const std::string library = fake_http::gzip("library");
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "with a length" : "without a length");
    // In the second pass omit_length drops the length, so no total can be shown.
    server.serve("/app/simplex/simplex-chat-1.0.0.gz", {.body = packed, .omit_length = !told, .hold_body = 500ms});
    server.serve("/app/simplex/libx.gz", {.body = library, .hold_body = 300ms});
    platform::json entry = {{"version", "1.0.0"}, {"url", url("simplex-chat-1.0.0.gz")},
                         {"signature", signer.sign_release(packed, "simplex-chat-1.0.0.gz")},
                         {"libs", {{{"name", "libx.so"}, {"url", url("libx.gz")},
                                    {"signature", signer.sign_release(library, "libx.gz")}}}}};
    publish(entry);
    // Removing the installed file makes the second pass download again instead of finding 1.0.0
    // already present.
    fs::remove(folder / "simplex-chat-1.0.0");
    {
      std::lock_guard lock(core->status_lock);
      core->status = {};
    }
    std::atomic<bool> done{false};
    // fetch runs on its own thread while this one samples the status every 5ms until it ends.
    std::thread download([&] {
      fetch();
      done = true;
    });
    std::set<std::string> totals;
    while (!done) {
      const auto during = status_of(*core);
      totals.insert(during["fetchTotal"].dump());
      std::this_thread::sleep_for(5ms);
    }
    download.join();
    // Only null and the program's packed size may appear. The library download, held 300ms, must
    // never put its own length in fetchTotal.
    const std::set<std::string> expected =
        told ? std::set<std::string>{"null", std::to_string(packed.size())} : std::set<std::string>{"null"};
    EXPECT_EQ(totals, expected);
    EXPECT_EQ(status_of(*core)["version"], "1.0.0");
    EXPECT_EQ(status_of(*core)["fetchTotal"], nullptr);
    EXPECT_EQ(status_of(*core)["fetchedBytes"], nullptr);
  }
}

TEST_F(SimplexFetch, OneDownloadAtATime) {
  // The manifest answer is held 300ms, so the second start arrives while the first is still
  // fetching, and only one manifest request may reach the server.
  server.serve("/app/simplex/latest.json", {.status = 404, .hold = 300ms});
  simplex_start_fetch(core);
  simplex_start_fetch(core);
  // Waits for the flag to drop, so the count is read after the fetch has ended.
  EXPECT_TRUE(eventually([&] {
    return !core->fetching.is_set();
  }));
  EXPECT_EQ(server.count("/app/simplex/latest.json"), 1);
}

// The last dot-extension becomes .part: simplex-chat-6.4.2 gives simplex-chat-6.4.part, and a name
// without a dot just gains .part, which is how the first test's simplex-chat-1.0.part arises.
TEST(SimplexInstall, PartNameReplacesTheLastExtension) {
  EXPECT_EQ(simplex_part_path("/f/simplex-chat-6.4.2"), fs::path("/f/simplex-chat-6.4.part"));
  EXPECT_EQ(simplex_part_path("/f/lib/libx.so.1"), fs::path("/f/lib/libx.so.part"));
  EXPECT_EQ(simplex_part_path("/f/lib/libx"), fs::path("/f/lib/libx.part"));
}

}  // namespace
}  // namespace simplex_test
