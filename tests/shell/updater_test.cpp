// Self-update against a local HTTPS update service and real minisign
// signatures: what is offered, and that nothing but a verified, complete
// download ever reaches the program's file.
#include "shell/updater.hpp"

#include "fake_http.hpp"
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <set>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace shell::updater;

namespace {

// Served by the fake service; the endpoint template built in SetUp points here, so every check
// made through the fixture asks this path.
const std::string endpoint_path = "/api/vantle/update";
// The running build's time in these tests; a release is signed after it.
constexpr long long built_at = 1'765'000'000;

// A trusted comment as minisign and the release signers write it.
std::string signed_at(long long when) { return "timestamp:" + std::to_string(when) + "\tfile:ostravine\thashed"; }
// One day (86,400 seconds) after built_at, so offers made with the default comment pass the
// signed-time check.
const std::string released = signed_at(built_at + 86'400);

// Each test gets a fresh HTTPS fake service, the fixed test signing key, a Trust pairing that
// key's public half with built_at, and its own temporary folder holding the program to replace.
struct UpdaterTest : testing::Test {
  fake_http::Server server{fake_http::Server::Tls::On};
  fake_http::Signer signer = fake_http::Signer::test_key();
  // Trust carries built_at, so a signature whose timestamp is not strictly later is refused; the
  // case signed at exactly built_at shows the boundary.
  Trust trust{signer.public_key_base64(), built_at};
  fs::path folder;
  std::vector<std::string> endpoints;

  void SetUp() override {
    fake_http::trust_test_tls();
    char name[] = "/tmp/vantle-updater-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700; the chmod to
    // 0755 lets the unprivileged child in the last test reach the program without being able to
    // write there.
    folder = mkdtemp(name);
    chmod(folder.c_str(), 0755);
    // The placeholders are filled by fill_endpoint, so a request carries for example current=0.7.6
    // in its query, which the first offer test checks.
    endpoints = {server.base_url() + endpoint_path + "?target={{target}}&arch={{arch}}&current={{current_version}}"};
  }
  void TearDown() override {
    // Write access is restored first: the permission test leaves the folder at 0555, and for an
    // ordinary user remove_all could not delete its entries otherwise.
    chmod(folder.c_str(), 0755);
    fs::remove_all(folder);
  }

  // The service offers `version`, whose file at /file holds `bytes`, signed
  // by `by` with `comment`; `url` replaces the file's address.
  Offer offer(const std::string& version, const std::string& bytes, const fake_http::Signer& by,
              const std::string& comment = released, std::optional<std::string> url = std::nullopt) {
    // The signature covers exactly `bytes` under the given trusted comment, so anything else
    // served at /file later must fail verification.
    Offer made{version, "Faster start", "2026-12-01T00:00:00Z", url.value_or(server.base_url() + "/file"),
               by.sign_base64(bytes, false, comment)};
    // Serving a path again replaces its earlier answer, which lets one test run several offers in
    // sequence.
    server.serve(endpoint_path, {200, nlohmann::json{{"version", made.version},
                                                     {"notes", made.notes},
                                                     {"pub_date", made.pub_date},
                                                     {"url", made.url},
                                                     {"signature", made.signature}}
                                          .dump()});
    server.serve("/file", {200, bytes});
    return made;
  }

  // Scans every request the service recorded; a refusal counts as early only while this stays
  // false.
  bool file_was_fetched() const {
    for (const auto& request : server.requests())
      if (request.path == "/file") return true;
    return false;
  }

  // Writes the program the update must replace; the explicit chmod fixes its mode at 0750, the
  // mode the install test expects to survive.
  fs::path program(const std::string& bytes = "old program") {
    auto path = folder / "ostravine";
    EXPECT_TRUE(platform::write_file(path, bytes, 0750));
    chmod(path.c_str(), 0750);
    return path;
  }
};

}  // namespace

// Prereleases rank below their release (0.7.7-rc.1 is not newer than 0.7.7), numeric parts compare
// as numbers (rc.10 beats rc.9), build metadata after '+' counts for nothing, and a two-part
// version, a 'v' prefix, a leading zero or empty text is never newer.
TEST(UpdaterVersions, OnlyAGreaterSemanticVersionIsNewer) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {
      {"0.7.7", "0.7.6", true},     {"0.8.0", "0.7.6", true},        {"1.0.0", "0.99.99", true},
      {"0.7.6", "0.7.6", false},    {"0.7.5", "0.7.6", false},       {"0.7.10", "0.7.9", true},
      {"0.7.7-rc.1", "0.7.6", true}, {"0.7.7-rc.1", "0.7.7", false}, {"0.7.7", "0.7.7-rc.2", true},
      {"0.7.7-rc.10", "0.7.7-rc.9", true}, {"0.7.7+build.5", "0.7.7", false}, {"0.7", "0.7.6", false},
      {"v0.7.7", "0.7.6", false},   {"0.07.7", "0.7.6", false},      {"", "0.7.6", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(UpdaterVersions, EndpointIsFilledIn) {
  // Only the arch value is left open, since it depends on the machine running the test; no {{
  // placeholder may remain.
  auto url = fill_endpoint("https://h/u?target={{target}}&arch={{arch}}&current={{current_version}}", "0.7.6");
  EXPECT_TRUE(url.starts_with("https://h/u?target=linux&arch=")) << url;
  EXPECT_TRUE(url.ends_with("&current=0.7.6")) << url;
  EXPECT_EQ(url.find("{{"), std::string::npos);
}

TEST(UpdaterTrust, SignedTimeAndAllowedAddresses) {
  // The timestamp field may sit anywhere among the tab-separated fields but must begin one, as the
  // 'a timestamp:5' case shows; an empty, non-digit, negative or overflowing value gives no time.
  const std::pair<const char*, std::optional<long long>> times[] = {
      {"timestamp:1765000000\tfile:ostravine", 1765000000},       // the usual signers
      {"timestamp:1765000000\tfile:ostravine\thashed", 1765000000}, // newer minisign
      {"file:ostravine\ttimestamp:42", 42},
      {"file:ostravine", std::nullopt},
      {"timestamp:", std::nullopt},
      {"timestamp:17650000x0", std::nullopt},
      {"timestamp:-5", std::nullopt},
      {"timestamp:99999999999999999999999", std::nullopt},
      {"a timestamp:5", std::nullopt},
  };
  for (const auto& [comment, when] : times) EXPECT_EQ(signed_time(comment), when) << comment;

  // Only https passes, in any letter case; plain http is allowed only to loopback hosts in a test
  // build, and a loopback-looking user part or host prefix in front of another host is refused.
  const std::pair<const char*, bool> urls[] = {
      {"https://ostravine.app/download/ostravine", true},
      {"HTTPS://ostravine.app/x", true},
      {"http://ostravine.app/download/ostravine", false},
      {"ftp://ostravine.app/x", false},
      {"file:///usr/bin/ostravine", false},
      {"//ostravine.app/x", false},
      {"https://", false},
      {"", false},
      // Only this computer, and only in a test build, over plain HTTP.
      {"http://127.0.0.1@ostravine.app/x", false},
      {"http://127.0.0.1.ostravine.app/x", false},
      {"http://10.0.0.1/x", false},
#ifdef VANTLE_TEST_BUILD
      {"http://127.0.0.1:47801/download/early", true},
      {"http://localhost/x", true},
      {"http://[::1]:8080/x", true},
#else
      {"http://127.0.0.1:47801/download/early", false},
#endif
  };
  for (const auto& [url, allowed] : urls) EXPECT_EQ(allowed_url(url), allowed) << url;
}

TEST_F(UpdaterTest, OnlyANewerReleaseSignedAfterThisBuildIsOffered) {
  // A 204 with no body means no update: check succeeds holding no offer, and the caller's extra
  // header and the current version still reach the service.
  server.serve(endpoint_path, {204, ""});
  auto none = check(endpoints, "0.7.6", {{"X-Update-Channel", "early"}}, trust);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);
  auto seen = server.requests().back();
  EXPECT_EQ(seen.header("X-Update-Channel"), "early");
  EXPECT_NE(seen.target.find("current=0.7.6"), std::string::npos);

  // A freshly made key that trust does not know, for the wrong-signer case.
  const auto stranger = fake_http::Signer::fresh();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* offered;      // the version offered, or none
    const char* error_holds;  // or the failure
  } cases[] = {
      {"newer", [&] { offer("0.7.7", "new", signer); }, "0.7.7", nullptr},
      {"older by its own word", [&] { offer("0.7.5", "old", signer); }, nullptr, nullptr},
      // An old release replayed under a higher version: its signature says when it was made.
      {"replayed older release", [&] { offer("9.9.9", "old", signer, signed_at(built_at - 86'400)); }, nullptr,
       "signed before this version was made"},
      {"signed as this build was made", [&] { offer("9.9.9", "old", signer, signed_at(built_at)); }, nullptr,
       "signed before this version was made"},
      {"no signed time", [&] { offer("9.9.9", "old", signer, "file:ostravine"); }, nullptr,
       "doesn't say when it was made"},
      {"another key", [&] { offer("9.9.9", "new", stranger); }, nullptr, "isn't signed by this app's maker"},
      {"plain http", [&] { offer("0.7.7", "new", signer, released, "http://ostravine.test/file"); }, nullptr,
       "isn't offered over HTTPS"},
  };
  // Cases run in order against the same service, each arrange replacing both the offer and the
  // file it serves.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    auto found = check(endpoints, "0.7.6", {}, trust);
    if (c.error_holds) {
      ASSERT_FALSE(found);
      EXPECT_NE(found.error().find(c.error_holds), std::string::npos) << found.error();
    } else {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found->has_value(), c.offered != nullptr);
      if (c.offered) {
        EXPECT_EQ((*found)->version, c.offered);
      }
    }
  }
  // check reads only the offer; none of these cases, the accepted ones included, downloads the
  // file.
  EXPECT_FALSE(file_was_fetched());
}

TEST_F(UpdaterTest, AnOfferThatFailsTheChecksIsRefusedBeforeAnyByteIsFetched) {
  auto target = program();
  struct Case {
    const char* what;
    std::function<Offer()> arrange;
    const char* error_holds;
  } cases[] = {
      {"replayed older release", [&] { return offer("9.9.9", "old", signer, signed_at(built_at - 1)); },
       "signed before this version was made"},
      {"no signed time", [&] { return offer("9.9.9", "old", signer, "file:ostravine"); },
       "doesn't say when it was made"},
      {"plain http", [&] { return offer("0.7.7", "new", signer, released, "http://ostravine.test/file"); },
       "isn't offered over HTTPS"},
      {"a local file", [&] { return offer("0.7.7", "new", signer, released, "file:///bin/sh"); },
       "isn't offered over HTTPS"},
  };
  // download_and_install repeats the offer's checks itself, so an Offer handed straight from the
  // fixture is refused too; no event fires and the old program stays.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> events;
    Events listen{.started = [&](auto) { events.push_back("Started"); },
                  .chunk = [&](auto) { events.push_back("Progress"); },
                  .finished = [&] { events.push_back("Finished"); }};
    auto done = download_and_install(c.arrange(), trust, target, listen);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find(c.error_holds), std::string::npos) << done.error();
    EXPECT_EQ(events, std::vector<std::string>{});
    EXPECT_EQ(platform::read_file(target).value(), "old program");
  }
  EXPECT_FALSE(file_was_fetched());
}

TEST_F(UpdaterTest, AVerifiedUpdateReplacesTheProgramKeepingItsModeAndFinishesOnlyOnceInPlace) {
  // 3 << 20 gives a 3,145,728-byte program; the chunk sizes reported must add up to exactly this.
  const std::string bytes(3 << 20, 'x');
  offer("0.7.7", bytes, signer);
  auto found = check(endpoints, "0.7.6", {}, trust);
  ASSERT_TRUE(found && *found);

  auto target = program();
  // Left by an install that died mid-write; another dot file stays.
  ASSERT_TRUE(platform::write_file(folder / ".ostravine.update-Xy12Zq", "half a program"));
  ASSERT_TRUE(platform::write_file(folder / ".ostravine.settings", "kept"));

  std::vector<std::string> events;
  std::uint64_t chunks = 0;
  // started receives the length the service declared, chunk each received byte count, and finished
  // is judged by what is on disk at the moment it fires.
  Events listen{
      .started = [&](std::optional<std::uint64_t> length) { events.push_back("Started " + std::to_string(length.value_or(0))); },
      .chunk = [&](std::uint64_t n) { chunks += n; },
      .finished = [&] {
        // The page takes this for "Restarting…": the new program must be in place.
        events.push_back(platform::read_file(target).value() == bytes ? "Finished, installed" : "Finished too early");
      },
  };
  auto done = download_and_install(**found, trust, target, listen);
  ASSERT_TRUE(done) << done.error();
  // Exactly one Started and one Finished, in that order, and Finished only once the new bytes are
  // in place.
  EXPECT_EQ(events, (std::vector<std::string>{"Started " + std::to_string(bytes.size()), "Finished, installed"}));
  EXPECT_EQ(chunks, bytes.size());
  EXPECT_EQ(platform::read_file(target).value(), bytes);
  struct stat info{};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // Only the permission bits are compared: the replacement keeps the old program's 0750.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  // Both the half-written file from before and this install's own temporary file are gone; the
  // unrelated dot file remains.
  EXPECT_EQ(names, (std::set<std::string>{"ostravine", ".ostravine.settings"})) << "no temporary file left";
}

TEST_F(UpdaterTest, FaultyDownloadsAreRefusedAndNothingIsWritten) {
  const std::string bytes = "the new program";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* error_holds;
  } cases[] = {
      {"tampered bytes",
       [&] {
         offer("0.7.7", bytes, signer);
         // One extra byte after the signed content makes verification fail even though the
         // transfer completes.
         server.serve("/file", {200, bytes + "!"});
       },
       "doesn't match"},
      {"cut short",
       [&] {
         offer("0.7.7", bytes, signer);
         // The Content-Length given here promises 15 bytes while the body has only 5, so the
         // transfer ends short; the error names the download, not the signature.
         server.serve("/file", {.status = 200, .body = bytes.substr(0, 5), .headers = {{"Content-Length", std::to_string(bytes.size())}}, .omit_length = true});
       },
       "couldn't download the update"},
  };
  // One program for both cases: the first must leave it untouched for the second to find the same
  // text.
  auto target = program();
  for (const auto& c : cases) {
    c.arrange();
    auto found = check(endpoints, "0.7.6", {}, trust);
    ASSERT_TRUE(found && *found) << c.what;
    bool finished = false;
    // Only finished is observed; it must not fire for a refused download.
    auto done = download_and_install(**found, trust, target, {.finished = [&] { finished = true; }});
    ASSERT_FALSE(done) << c.what;
    EXPECT_NE(done.error().find(c.error_holds), std::string::npos) << c.what << ": " << done.error();
    EXPECT_FALSE(finished) << c.what;
    EXPECT_EQ(platform::read_file(target).value(), "old program") << c.what;
  }
}

// Installs as a user who may not write the program's folder: a read-only
// folder for an ordinary user, and for root (who writes anywhere) the same
// call made by an unprivileged child process.
std::expected<void, std::string> install_without_write_access(const fs::path& folder, const fs::path& target,
                                                              const Offer& offer, const Trust& trust) {
  // An ordinary user is kept out by making the folder read-only; TearDown makes it writable again.
  if (geteuid() != 0) {
    chmod(folder.c_str(), 0555);
    return download_and_install(offer, trust, target, {});
  }
  // Carries the child's error text back to the parent, the only thing the two share after the
  // fork.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::unexpected("no pipe");
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    // The group is dropped first because after setuid the process may no longer change its group;
    // exit code 2 marks a failed drop and sends no text.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    auto done = download_and_install(offer, trust, target, {});
    std::string text = done ? "" : done.error();
    (void)!write(pipe_fds[1], text.data(), text.size());
    // _exit skips atexit handlers and stdio flushing, so the forked copy of the test process does
    // not run the framework's shutdown as well.
    _exit(done ? 0 : 1);
  }
  // Closing the parent's copy of the write end lets read return 0 once the child exits; otherwise
  // the loop below would block.
  close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  // Waiting only after the pipe is drained means a child blocked on a full pipe cannot hang both
  // processes.
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  // A failure with no text means the child stopped before the install, as on the exit code 2 path.
  return std::unexpected(text.empty() ? "the child couldn't drop its rights" : text);
}

TEST_F(UpdaterTest, AFolderTheUserCantWriteIsRefusedBeforeTheDownload) {
  auto target = program();
  // Readable by the unprivileged child, as an installed program is.
  chmod(target.c_str(), 0755);
  // In either branch of install_without_write_access the installer cannot write the folder.
  auto installed = install_without_write_access(folder, target, offer("0.7.7", "new", signer), trust);
  ASSERT_FALSE(installed);
  // The refusal quotes the system's own reason, comes before any byte is fetched and leaves the
  // folder holding only the program, with no temporary file.
  EXPECT_NE(installed.error().find("can't install the update"), std::string::npos) << installed.error();
  EXPECT_NE(installed.error().find("Permission denied"), std::string::npos) << installed.error();
  EXPECT_FALSE(file_was_fetched()) << "nothing is downloaded for an install that can't happen";
  EXPECT_EQ(platform::read_file(target).value(), "old program");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}
