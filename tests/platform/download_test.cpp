// A companion program's download: streamed to an unnamed file of the
// program's folder, bounded, checked before anything is installed.
#include "fake_http.hpp"
#include "platform/companion/download.hpp"
#include "platform/files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>

using platform::companion::CheckedDownload;
using platform::companion::DownloadRequest;
using platform::companion::fetch_checked;

namespace {

// File names directly inside dir, used to show what a download left behind.
std::set<std::string> names(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) out.insert(entry.path().filename().string());
  return out;
}

// Assumes Client::make succeeds; its result is dereferenced without a check.
platform::http::Client client() { return *platform::http::Client::make(); }

// Deterministic bytes, each i * 7 mod 251; for example, byte 40 is 280 mod 251 = 29. Comparing
// with them shows the content arrived intact and in order.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 % 251);
  return text;
}

}  // namespace

TEST(CompanionDownload, ChecksTheBytesAsTheyCameThenUnpacksIntoPlace) {
  fake_http::Server server;
  const std::string program = pattern(900 * 1024);
  const std::string packed = fake_http::gzip(program);
  server.serve("/program.gz", {200, packed});
  const auto dir = fake_http::temp_dir("download");

  std::uint64_t last_received = 0;
  DownloadRequest request{.url = server.base_url() + "/program.gz", .folder = dir, .not_fetched = "couldn't fetch: "};
  request.progress.received = [&](std::uint64_t received) { last_received = received; };
  std::string seen;
  // The check receives exactly the bytes as served, still gzip-packed, and progress ends at the
  // packed size.
  request.check = [&](std::string_view bytes) -> std::expected<void, std::string> {
    seen = bytes;
    return {};
  };
  auto download = fetch_checked(client(), request);
  ASSERT_TRUE(download) << download.error();
  EXPECT_EQ(seen, packed);
  EXPECT_EQ(last_received, packed.size());
  EXPECT_EQ(names(dir), std::set<std::string>{}) << "the download has no name while it waits";

  // One checked download can be installed more than once. Gzip unpacks to the original program,
  // while Plain stores the packed bytes as they came. The installed file's mode is 0755.
  ASSERT_TRUE(download->install(dir / "prog-1", platform::PartName::Append, CheckedDownload::Packing::Gzip));
  ASSERT_TRUE(download->install(dir / "raw-1", platform::PartName::Append, CheckedDownload::Packing::Plain));
  EXPECT_EQ(names(dir), (std::set<std::string>{"prog-1", "raw-1"}));
  EXPECT_EQ(platform::read_file(dir / "prog-1").value_or(""), program);
  EXPECT_EQ(platform::read_file(dir / "raw-1").value_or(""), packed);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "prog-1").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  // A failed check leaves nothing behind, and nothing to install.
  request.check = [](std::string_view) -> std::expected<void, std::string> { return std::unexpected("not ours"); };
  auto refused = fetch_checked(client(), request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not ours");
  EXPECT_EQ(names(dir), (std::set<std::string>{"prog-1", "raw-1"}));
}

TEST(CompanionDownload, Failures) {
  fake_http::Server server;
  const std::string two_mib = pattern(2 << 20);
  server.serve("/sized", {200, two_mib});
  // With a 1 MiB limit: two MiB with a length header, two MiB without one, and "/boasts", refused
  // because its header announces 600,000,000 bytes. "/fits" is exactly 1 << 20 bytes and passes,
  // so the limit is inclusive. A missing path gives the not_fetched prefix followed by the
  // server's answer.
  server.serve("/unsized", {200, two_mib, {}, /*omit_length=*/true});
  // Announces far more than it sends: refused on what it announces.
  server.serve("/boasts", {200, "small", {{"Content-Length", "600000000"}}, /*omit_length=*/true});
  server.serve("/fits", {200, pattern(1 << 20)});
  const auto dir = fake_http::temp_dir("download");
  const std::string too_large = "the download is larger than 1 MiB, more than this app takes for a program";

  struct Case {
    const char* path;
    std::string error;  // empty: it succeeds
  };
  for (const Case& c : {Case{"/sized", too_large}, Case{"/unsized", too_large}, Case{"/boasts", too_large},
                        Case{"/fits", ""}, Case{"/missing", "couldn't fetch: the server answered 404 Not Found"}}) {
    SCOPED_TRACE(c.path);
    // Clears recorded failures so each case is treated as the first request.
    platform::http::forget_failures();  // each case as the first request
    int checked = 0;
    auto download = fetch_checked(client(), {.url = server.base_url() + c.path,
                                             .folder = dir,
                                             .not_fetched = "couldn't fetch: ",
                                             .check = [&](std::string_view) -> std::expected<void, std::string> {
                                               ++checked;
                                               return {};
                                             },
                                             .limit = 1 << 20});
    EXPECT_EQ(download ? "" : download.error(), c.error);
    // The check runs only on downloads that succeed, never on refused or failed ones.
    EXPECT_EQ(checked, c.error.empty() ? 1 : 0);
  }
  // Even the download that succeeded leaves no file, because it was never installed.
  EXPECT_EQ(names(dir), std::set<std::string>{});

  platform::http::forget_failures();
  // A missing folder fails with the system's error text. The server's count for "/fits" stays at
  // the one from the loop, so the folder is opened before anything is fetched.
  auto no_folder = fetch_checked(client(), {.url = server.base_url() + "/fits", .folder = dir / "gone"});
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "No such file or directory");
  EXPECT_EQ(server.count("/fits"), 1) << "nothing is fetched without a place to put it";
}

// A small gzip can unpack to far more than any program: unpacking stops at
// once past the bound and leaves nothing behind.
TEST(CompanionDownload, UnpackingStopsPastItsBound) {
  fake_http::Server server;
  // Three MiB of zeros packs into a small gzip; no limit is given, so the download itself is
  // accepted.
  const std::string packed = fake_http::gzip(std::string(3 << 20, '\0'));
  server.serve("/bomb.gz", {200, packed});
  const auto dir = fake_http::temp_dir("download");
  auto download = fetch_checked(client(), {.url = server.base_url() + "/bomb.gz",
                                           .folder = dir,
                                           .check = [](std::string_view) -> std::expected<void, std::string> { return {}; }});
  ASSERT_TRUE(download) << download.error();

  // With a 1 MiB bound the unpacking is refused and leaves nothing behind.
  auto refused = download->install(dir / "prog-1", platform::PartName::Append, CheckedDownload::Packing::Gzip, 1 << 20);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the program unpacks to more than 1 MiB, more than this app takes for a program");
  EXPECT_EQ(names(dir), std::set<std::string>{});

  // The same download can still be installed after a refusal: a bound of exactly 3 MiB is enough
  // for it to unpack.
  EXPECT_TRUE(download->install(dir / "prog-1", platform::PartName::Append, CheckedDownload::Packing::Gzip, 3 << 20));
  EXPECT_EQ(names(dir), std::set<std::string>{"prog-1"});
}
