// Installing a downloaded program: temporary names, mode, rename, clean-up.
#include "fake_http.hpp"
#include "platform/files.hpp"
#include "platform/install.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>

using platform::PartName;

// part_path names the temporary download. Append adds ".part". ReplaceExtension swaps only the
// last extension, so "simplex-chat-6.4.2" becomes "simplex-chat-6.4.part" and "libx.so.1" becomes
// "libx.so.part"; a name with no extension just gets ".part".
TEST(Install, TemporaryNames) {
  struct Case {
    const char* target;
    PartName how;
    const char* part;
  };
  for (const Case& c : {Case{"/d/bisonw-1.0", PartName::Append, "/d/bisonw-1.0.part"},
                        Case{"/d/tamsels-node-2", PartName::Append, "/d/tamsels-node-2.part"},
                        Case{"/d/simplex-chat-6.4.2", PartName::ReplaceExtension, "/d/simplex-chat-6.4.part"},
                        Case{"/d/lib/libx.so.1", PartName::ReplaceExtension, "/d/lib/libx.so.part"},
                        Case{"/d/lib/plain", PartName::ReplaceExtension, "/d/lib/plain.part"}}) {
    EXPECT_EQ(platform::part_path(c.target, c.how), c.part) << c.target;
  }
}

// After installing and clearing, no file starting with the prefix is left except the new program,
// which has mode 0755 and the downloaded bytes. Files without the prefix stay.
TEST(Install, ReplacesTheProgramAndClearsOlderFiles) {
  const auto dir = fake_http::temp_dir("install");
  for (const char* name : {"bisonw-0.9", "bisonw-1.0.part", "bisonw-1.0", "settings.json", "engine.log"}) {
    ASSERT_TRUE(platform::write_file(dir / name, "old"));
  }
  ASSERT_TRUE(platform::install_program(dir / "bisonw-1.0", "#!/bin/sh\nexit 0\n", PartName::Append));
  platform::remove_other_versions(dir, "bisonw-", "bisonw-1.0");

  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"bisonw-1.0", "settings.json", "engine.log"}));
  EXPECT_EQ(platform::read_file(dir / "bisonw-1.0").value_or(""), "#!/bin/sh\nexit 0\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "bisonw-1.0").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// Failures carry the system's error text. A directory at the final name makes the install fail
// with "Is a directory", and the directory is left in place. remove_other_versions on a missing
// folder returns without error.
TEST(Install, FailuresAreTheSystemsText) {
  const auto dir = fake_http::temp_dir("install");
  auto missing = platform::install_program(dir / "no-such-folder" / "bisonw-1", "x", PartName::Append);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  platform::remove_other_versions(dir / "no-such-folder", "bisonw-", "");  // nothing to do, no failure

  // A folder in the way of the final name: the rename fails, the old state stays.
  std::filesystem::create_directory(dir / "simplex-chat-1");
  auto blocked = platform::install_program(dir / "simplex-chat-1", "x", PartName::ReplaceExtension);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "simplex-chat-1"));
}
