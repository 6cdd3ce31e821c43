// Replacing a file: the new file's mode is the one asked for, less the
// user's umask, whatever a leftover temporary file had.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(ReplaceFile, KeepsTheUmask) {
  char pattern[] = "/tmp/vantle-files.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  struct Case {
    mode_t umask, mode, expected;
  };
  const Case cases[] = {
      {022, 0644, 0644},
      {077, 0644, 0600},
      {027, 0666, 0640},
      {0, 0600, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    const fs::path target = folder / "record";
    // A leftover temporary file, wide open, must not hand its mode on.
    ASSERT_TRUE(platform::write_file(fs::path(target) += ".tmp", "old", 0777));
    ::chmod((fs::path(target) += ".tmp").c_str(), 0777);
    const mode_t before = ::umask(c.umask);
    auto written = platform::replace_file(target, "new", c.mode);
    ::umask(before);
    ASSERT_TRUE(written) << written.error();
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.expected);
    EXPECT_EQ(platform::read_file(target).value(), "new");
    EXPECT_FALSE(fs::exists(fs::path(target) += ".tmp"));
  }
  fs::remove_all(folder);
}

}  // namespace
