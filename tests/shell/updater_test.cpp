// Self-update against a local HTTPS update service and real minisign
// signatures: what is offered, and that nothing but a verified, complete
// download ever reaches the program's file.
#include "shell/updater.hpp"

#include "fake_http.hpp"
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace shell::updater;

namespace {

const std::string endpoint_path = "/api/vantle/update";

struct UpdaterTest : testing::Test {
  fake_http::Server server{fake_http::Server::Tls::On};
  fake_http::Signer signer = fake_http::Signer::test_key();
  fs::path folder;
  std::vector<std::string> endpoints;

  void SetUp() override {
    fake_http::trust_test_tls();
    char name[] = "/tmp/vantle-updater-XXXXXX";
    folder = mkdtemp(name);
    chmod(folder.c_str(), 0755);
    endpoints = {server.base_url() + endpoint_path + "?target={{target}}&arch={{arch}}&current={{current_version}}"};
  }
  void TearDown() override {
    chmod(folder.c_str(), 0755);
    fs::remove_all(folder);
  }

  // The service offers `version`, whose file at /file holds `bytes`, signed by `by`.
  void offer(const std::string& version, const std::string& bytes, const fake_http::Signer& by) {
    server.serve(endpoint_path, {200, nlohmann::json{{"version", version},
                                                     {"notes", "Faster start"},
                                                     {"pub_date", "2026-12-01T00:00:00Z"},
                                                     {"url", server.base_url() + "/file"},
                                                     {"signature", by.sign_base64(bytes)}}
                                          .dump()});
    server.serve("/file", {200, bytes});
  }

  fs::path program(const std::string& bytes = "old program") {
    auto path = folder / "ostravine";
    EXPECT_TRUE(platform::write_file(path, bytes, 0750));
    chmod(path.c_str(), 0750);
    return path;
  }
};

}  // namespace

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
  auto url = fill_endpoint("https://h/u?target={{target}}&arch={{arch}}&current={{current_version}}", "0.7.6");
  EXPECT_TRUE(url.starts_with("https://h/u?target=linux&arch=")) << url;
  EXPECT_TRUE(url.ends_with("&current=0.7.6")) << url;
  EXPECT_EQ(url.find("{{"), std::string::npos);
}

TEST_F(UpdaterTest, NoUpdateOldUpdateAndNewUpdate) {
  server.serve(endpoint_path, {204, ""});
  auto none = check(endpoints, "0.7.6", {{"X-Update-Channel", "early"}});
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);
  auto seen = server.requests().back();
  EXPECT_EQ(seen.header("X-Update-Channel"), "early");
  EXPECT_NE(seen.target.find("current=0.7.6"), std::string::npos);

  // A replayed older release is signed too, and must not be offered.
  offer("0.7.5", "older", signer);
  auto older = check(endpoints, "0.7.6", {});
  ASSERT_TRUE(older) << older.error();
  EXPECT_FALSE(*older);

  offer("0.7.7", "newer program", signer);
  auto newer = check(endpoints, "0.7.6", {});
  ASSERT_TRUE(newer && *newer);
  EXPECT_EQ((*newer)->version, "0.7.7");
  EXPECT_EQ((*newer)->notes, "Faster start");
}

TEST_F(UpdaterTest, AVerifiedDownloadReplacesTheProgramKeepingItsMode) {
  const std::string bytes(3 << 20, 'x');
  offer("0.7.7", bytes, signer);
  auto found = check(endpoints, "0.7.6", {});
  ASSERT_TRUE(found && *found);

  std::vector<std::string> events;
  std::uint64_t chunks = 0;
  Events listen{
      .started = [&](std::optional<std::uint64_t> length) { events.push_back("Started " + std::to_string(length.value_or(0))); },
      .chunk = [&](std::uint64_t n) { chunks += n; },
      .finished = [&] { events.push_back("Finished"); },
  };
  auto downloaded = download(**found, signer.public_key_base64(), listen);
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(events, (std::vector<std::string>{"Started " + std::to_string(bytes.size()), "Finished"}));
  EXPECT_EQ(chunks, bytes.size());

  auto target = program();
  ASSERT_TRUE(install(target, *downloaded));
  EXPECT_EQ(platform::read_file(target).value(), bytes);
  struct stat info{};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST_F(UpdaterTest, FaultyDownloadsAreRefusedAndNothingIsWritten) {
  const std::string bytes = "the new program";
  const auto stranger = fake_http::Signer::fresh();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* error_holds;
  } cases[] = {
      {"another key", [&] { offer("0.7.7", bytes, stranger); }, "the signature was made with another key"},
      {"tampered bytes",
       [&] {
         offer("0.7.7", bytes, signer);
         server.serve("/file", {200, bytes + "!"});
       },
       "doesn't match"},
      {"cut short",
       [&] {
         offer("0.7.7", bytes, signer);
         server.serve("/file", {.status = 200, .body = bytes.substr(0, 5), .headers = {{"Content-Length", std::to_string(bytes.size())}}, .omit_length = true});
       },
       "couldn't download the update"},
  };
  auto target = program();
  for (const auto& c : cases) {
    c.arrange();
    auto found = check(endpoints, "0.7.6", {});
    ASSERT_TRUE(found && *found) << c.what;
    bool finished = false;
    auto downloaded = download(**found, signer.public_key_base64(), {.finished = [&] { finished = true; }});
    ASSERT_FALSE(downloaded) << c.what;
    EXPECT_NE(downloaded.error().find(c.error_holds), std::string::npos) << c.what << ": " << downloaded.error();
    EXPECT_FALSE(finished) << c.what;
    EXPECT_EQ(platform::read_file(target).value(), "old program") << c.what;
  }
}

// Installs as a user who may not write the program's folder: a read-only
// folder for an ordinary user, and for root (who writes anywhere) the same
// call made by an unprivileged child process.
std::expected<void, std::string> install_without_write_access(const fs::path& folder, const fs::path& target) {
  if (geteuid() != 0) {
    chmod(folder.c_str(), 0555);
    return install(target, "new");
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::unexpected("no pipe");
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    auto done = install(target, "new");
    std::string text = done ? "" : done.error();
    (void)!write(pipe_fds[1], text.data(), text.size());
    _exit(done ? 0 : 1);
  }
  close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return std::unexpected(text.empty() ? "the child couldn't drop its rights" : text);
}

TEST_F(UpdaterTest, AFolderTheUserCantWriteChangesNothing) {
  auto target = program();
  auto installed = install_without_write_access(folder, target);
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("can't install the update"), std::string::npos) << installed.error();
  EXPECT_NE(installed.error().find("Permission denied"), std::string::npos) << installed.error();
  EXPECT_EQ(platform::read_file(target).value(), "old program");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}
