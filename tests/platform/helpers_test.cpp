// The shared module helpers: settings file, installed program files, free
// port and base64-wrapped texts.
#include "platform/companion/release.hpp"
#include "platform/companion/settings.hpp"
#include "platform/install.hpp"
#include "platform/net.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace platform;

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own fresh folder, made under /tmp by mkdtemp and removed with
// all its contents afterwards; the helpers below read and write files in it by name.
class Folder : public testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so the array ends up holding the created folder's name; an
  // ASSERT failing inside SetUp stops the test before its body runs.
  void SetUp() override {
    char name[] = "/tmp/vantle-helpers.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Binary mode writes the bytes exactly and truncates any earlier file. The stream is a
  // temporary, so it is flushed and closed before write returns, before the code under test reads
  // the file.
  void write(const std::string& file, const std::string& bytes) const {
    std::ofstream(dir / file, std::ios::binary) << bytes;
  }
  std::string read(const std::string& file) const {
    std::ifstream in(dir / file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Sets a file's modification time to `seconds` after an arbitrary epoch.
  void touch(const std::string& file, long seconds) const {
    // Every program file gets the same content, so only its name and time tell programs apart.
    write(file, "program");
    // Access and modification times are both set to an absolute value. That makes touch("a", 10)
    // older than touch("b", 20) whatever order the calls run in.
    const timespec times[2] = {{1700000000 + seconds, 0}, {1700000000 + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / file).c_str(), times, 0), 0);
  }

  fs::path dir;
};

using AppSettings = Folder;

// Each case writes its text as settings.json and checks what read_settings yields. Unknown keys,
// even with nested values, are skipped, key order does not matter, and a null name counts as no
// name. Any other flaw falls back wholly to disabled with no name, rather than keeping the parts
// that did read: a wrong type, a repeated key, trailing text, truncation, an empty file or invalid
// UTF-8 in a string. So {"enabled":true,"name":5} loses its true as well.
TEST_F(AppSettings, ReadIsStrict) {
  struct Case {
    const char* text;
    bool enabled;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {R"({"enabled":true})", true, std::nullopt},
      {R"({"enabled":false})", false, std::nullopt},
      {" \n{ \"enabled\" : true }\n\t ", true, std::nullopt},
      {R"({"enabled":true,"other":[1,{"x":2}]})", true, std::nullopt},
      {R"({"enabled":true,"name":"member"})", true, "member"},
      {R"({"enabled":true,"name":null})", true, std::nullopt},
      {R"({"name":"member","enabled":true})", true, "member"},
      // Everything else is "not enabled, no name".
      {R"({"enabled":"true"})", false, std::nullopt},
      {R"({"enabled":1})", false, std::nullopt},
      {R"({"enabled":null})", false, std::nullopt},
      {R"({})", false, std::nullopt},
      {R"({"enabled":true,"name":5})", false, std::nullopt},
      {R"({"enabled":true,"enabled":true})", false, std::nullopt},
      {R"({"enabled":true,"name":"a","name":"b"})", false, std::nullopt},
      {R"({"enabled":true,"x":1,"x":2})", false, std::nullopt},
      {R"({"enabled":true} x)", false, std::nullopt},
      {R"({"enabled":true}{})", false, std::nullopt},
      {R"({"enabled":tru)", false, std::nullopt},
      {R"([true])", false, std::nullopt},
      {"", false, std::nullopt},
      {"{\"enabled\":true,\"name\":\"\xff\"}", false, std::nullopt},
  };
  // The same file is overwritten each round, so each case stands alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write("settings.json", c.text);
    // read_settings takes the folder and looks for settings.json inside it.
    const Settings settings = read_settings(dir);
    EXPECT_EQ(settings.enabled, c.enabled);
    EXPECT_EQ(settings.name, c.name);
  }
}

// A missing file, a missing folder and a directory named settings.json all read as disabled rather
// than as an error. read_settings returns a plain Settings, not an expected.
TEST_F(AppSettings, MissingFileOrFolderReadsAsOff) {
  EXPECT_FALSE(read_settings(dir).enabled);
  EXPECT_FALSE(read_settings(dir / "missing").enabled);
  fs::create_directory(dir / "settings.json");  // a folder where the file should be
  EXPECT_FALSE(read_settings(dir).enabled);
}

// Output is compact JSON with no spaces. The two-argument form leaves "name" out entirely, while
// an explicit nullopt writes "name":null.
TEST_F(AppSettings, WriteIsCompactAndReadsBack) {
  ASSERT_TRUE(write_settings(dir, true));
  EXPECT_EQ(read("settings.json"), R"({"enabled":true})");
  ASSERT_TRUE(write_settings(dir, false));
  EXPECT_EQ(read("settings.json"), R"({"enabled":false})");

  // The quotes and the line break in the name are written escaped as \" and \n, while the slash
  // and the non-ASCII letter are written as they are; reading it back gives the original text.
  ASSERT_TRUE(write_settings(dir, true, std::optional<std::string>("Ann \"A\" Ö/\n")));
  EXPECT_EQ(read("settings.json"), "{\"enabled\":true,\"name\":\"Ann \\\"A\\\" Ö/\\n\"}");
  EXPECT_EQ(read_settings(dir).name, "Ann \"A\" Ö/\n");
  ASSERT_TRUE(write_settings(dir, false, std::nullopt));
  EXPECT_EQ(read("settings.json"), R"({"enabled":false,"name":null})");

  // Only the settings file remains: the temporary file was renamed onto it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Writing into a missing folder fails with the system's own error text. A folder that cannot be
// written to makes the second write fail, and the value written before it still reads back.
TEST_F(AppSettings, WriteFailureIsTheSystemErrorAndKeepsTheOldFile) {
  const auto missing = write_settings(dir / "missing", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  ASSERT_TRUE(write_settings(dir, true));
  // 0500 leaves the folder readable but not writable. 0700 is restored before the read and before
  // TearDown removes the folder.
  if (::geteuid() != 0) {  // root writes anywhere
    ::chmod(dir.c_str(), 0500);
    EXPECT_FALSE(write_settings(dir, false));
    ::chmod(dir.c_str(), 0700);
  }
  // As root the failing write is skipped, so this check holds in both branches.
  EXPECT_TRUE(read_settings(dir).enabled);
}

// trim_exe_suffix strips ".exe" again and again from the end, only as a whole, case-sensitive
// suffix. "1.2.3.exe.exe" loses both, ".exe" becomes empty, and "exe" with no dot, ".exe" in the
// middle or ".EXE" are all kept.
TEST(AppTrimExeSuffix, RemovesEveryTrailingExe) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.2.3", "1.2.3"}, {"1.2.3.exe", "1.2.3"}, {"1.2.3.exe.exe", "1.2.3"},
      {".exe", ""},       {"exe", "exe"},         {"1.exe.2", "1.exe.2"},
      {"1.EXE", "1.EXE"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_exe_suffix(in), out) << in;
}

using AppInstalled = Folder;

// installed_program looks only at files whose names start with the prefix. It drops any that end
// in ".part" once a trailing ".exe" is stripped, and returns the rest of the name of the most
// recently modified one, ".exe" removed; it returns nullopt for an empty or missing folder. Trace:
// 1.0.0 at 10 is the only candidate, then 0.9.0 at 20, then 3.0.0.exe at 30. 4.0.0.part.exe at 40
// is dropped, and the .part, other-9.9.9 and settings.json files are newer but never counted.
TEST_F(AppInstalled, NewestCompleteProgramWins) {
  EXPECT_EQ(installed_program(dir, "bisonw-"), std::nullopt);
  EXPECT_EQ(installed_program(dir / "missing", "bisonw-"), std::nullopt);

  touch("bisonw-1.0.0", 10);
  touch("bisonw-2.0.0.part", 50);  // an unfinished download never counts
  touch("other-9.9.9", 60);
  touch("settings.json", 70);
  EXPECT_EQ(installed_program(dir, "bisonw-"), "1.0.0");

  touch("bisonw-0.9.0", 20);  // older version, newer file: the file time wins
  EXPECT_EQ(installed_program(dir, "bisonw-"), "0.9.0");

  touch("bisonw-3.0.0.exe", 30);  // ".exe" is not part of the version
  EXPECT_EQ(installed_program(dir, "bisonw-"), "3.0.0");
  touch("bisonw-4.0.0.part.exe", 40);  // still a download once ".exe" is gone
  EXPECT_EQ(installed_program(dir, "bisonw-"), "3.0.0");
}

// When modification times are equal, the version text that compares greater byte by byte wins.
// "1.9" beats "1.10" because '9' > '1', a text beats its own beginning, and "a" beats "B" because
// lowercase letters sort after uppercase in ASCII.
TEST_F(AppInstalled, EqualTimesGoToTheGreaterVersionText) {
  const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
      {{"1.10", "1.9"}, "1.9"},        // byte order, not version order
      {{"1.2", "1.2.1"}, "1.2.1"},     // a longer text wins over its beginning
      {{"", "0"}, "0"},                // the bare prefix is the empty version
      {{"a", "B"}, "a"},
  };
  for (const auto& [versions, winner] : cases) {
    SCOPED_TRACE(winner);
    // The folder is emptied and made again for each case, so files from an earlier case cannot
    // win.
    fs::remove_all(dir);
    fs::create_directory(dir);
    for (const char* version : versions) touch(std::string("tamsels-node-") + version, 5);
    EXPECT_EQ(installed_program(dir, "tamsels-node-"), winner);
  }
}

// The prefix may be the whole file name. The version is then the empty string, which differs from
// nullopt, meaning nothing installed.
TEST_F(AppInstalled, BareFileNamedAsThePrefixIsTheEmptyVersion) {
  touch("simplex-chat", 1);
  EXPECT_EQ(installed_program(dir, "simplex-chat"), "");
}

// The port is checked by binding a TCP socket to it on 127.0.0.1. SO_REUSEADDR lets the bind
// succeed even if a connection on that port lingers in TIME_WAIT.
TEST(AppFreePort, GivesALoopbackPortThatCanBeBound) {
  const auto port = free_port();
  ASSERT_TRUE(port) << port.error();
  EXPECT_NE(*port, 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port and address are converted to network byte order, as sockaddr_in requires.
  address.sin_port = htons(*port);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Standard padded base64 decodes to UTF-8 text. Spaces, tabs, CR and LF at either end are ignored,
// and empty input gives the empty text.
TEST(AppDecodeBase64Text, DecodesCanonicalText) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk=", "untrusted comment: minisign public key"},
      {"  YWJj\n", "abc"},     // a final line break, as key files have
      {"\r\n\tYWJj \r\n", "abc"},
      {"w7Zx", "öq"},
  };
  for (const auto& [in, out] : cases) {
    const auto decoded = decode_base64_text(in);
    ASSERT_TRUE(decoded) << in << ": " << decoded.error();
    EXPECT_EQ(*decoded, out) << in;
  }
}

// Each case gives the exact error text. Invalid symbols name the byte value and its offset, and
// are found before length is checked: "*WJjY" fails on offset 0, not on its length. Whitespace
// inside the text is an invalid symbol, unlike at the ends. A length that is 1 more than a
// multiple of four (5, 9) is an invalid length, while 2 or 3 more (6, 7, 3) is invalid padding.
// Bytes that decode but are not UTF-8 give the UTF-8 check's message.
TEST(AppDecodeBase64Text, FailuresUseTheDecoderMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {"YW*j", "Invalid symbol 42, offset 2."},
      {"YWJjYW-j", "Invalid symbol 45, offset 6."},
      {"YWJj YWJj", "Invalid symbol 32, offset 4."},
      {"YWJj\nYWJj", "Invalid symbol 10, offset 4."},
      {"YQ==YQ==", "Invalid symbol 61, offset 2."},   // padding inside the text
      {"Y===", "Invalid symbol 61, offset 1."},
      {"=YWJ", "Invalid symbol 61, offset 0."},
      {"YQ=a", "Invalid symbol 61, offset 2."},
      {"YWJjY", "Invalid input length: 5"},
      {"YWJjYWJjY", "Invalid input length: 9"},
      {"YWJj*", "Invalid symbol 42, offset 4."},
      {"*WJjY", "Invalid symbol 42, offset 0."},
      {"YWJjYQ", "Invalid padding"},                  // padding is required
      {"YWJjYQ=", "Invalid padding"},
      {"YWI", "Invalid padding"},
      {"YR==", "Invalid last symbol 82, offset 1."},  // trailing bits set
      {"YWJ=", "Invalid last symbol 74, offset 2."},
      {"/w==", ""},                                   // decodes, but is no text
      {"gA==", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"YcOo4oI=", "incomplete utf-8 byte sequence from index 3"},
      {"YWLgQUE=", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"YeKCAQ==", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"8J+YAA==", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"7aCA", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"wg==", "incomplete utf-8 byte sequence from index 0"},
  };
  // An empty expected text marks the case whose message is given inline below.
  for (const auto& [in, text] : cases) {
    const auto decoded = decode_base64_text(in);
    if (text.empty()) {
      ASSERT_FALSE(decoded) << in;
      EXPECT_EQ(decoded.error(), "invalid utf-8 sequence of 1 bytes from index 0");
      continue;
    }
    // If decoding wrongly succeeds, the decoded text is printed with the failure.
    ASSERT_FALSE(decoded) << in << " decoded as " << *decoded;
    EXPECT_EQ(decoded.error(), text) << in;
  }
}

}  // namespace

// The time a release was signed counts only beside an installed program, and
// only when it reads as a time.
TEST(ReleaseTime, KeptBesideTheInstalledProgram) {
  char name[] = "/tmp/vantle-release.XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const fs::path folder = name;
  // keep_release_time stores the seconds as decimal text with a final newline in
  // release-signed-at.
  ASSERT_TRUE(companion::keep_release_time(folder, 1765000000));
  EXPECT_EQ(read_file(folder / "release-signed-at").value_or(""), "1765000000\n");
  // The time file exists, but no file starts with "prog-", so no time is reported.
  EXPECT_EQ(companion::installed_release_time(folder, "prog-"), std::nullopt) << "no program installed";

  ASSERT_TRUE(write_file(folder / "prog-1.0", "program"));
  EXPECT_EQ(companion::installed_release_time(folder, "prog-"), 1765000000);
  // An empty file, words, a negative number and a number too long for a 64-bit integer all read as
  // no time.
  for (const char* garbled : {"", "soon\n", "-5\n", "17650000001765000000176500000\n"}) {
    ASSERT_TRUE(write_file(folder / "release-signed-at", garbled));
    EXPECT_EQ(companion::installed_release_time(folder, "prog-"), std::nullopt) << garbled;
  }
  fs::remove_all(folder);
}
