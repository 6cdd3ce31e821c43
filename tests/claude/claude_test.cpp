/*
 * Tests finding, probing, starting and stopping the `claude` program, using a fake program kept in
 * the source tree. Each test gets a temporary root with its own home and data folders, a narrowed
 * PATH, and a host whose emit feeds a Sink; SavedEnv restores the variables and working folder
 * afterwards. Runs report after start returns, so the Sink waits on a condition variable for each
 * run's end event. split_run then checks the shape of each event and separates a run's lines from
 * its end. FAKE_CLAUDE_MODE, FAKE_CLAUDE_EXIT and FAKE_CLAUDE_PIDFILE choose how the fake behaves
 * in each test.
 */
#include "claude/claude.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

namespace fs = std::filesystem;
using platform::json;

namespace {

// Tests link or copy this fake into folders on the search list.
const fs::path fake_claude = fs::path(VANTLE_SOURCE_DIR) / "tests/fakes/claude/claude";

// Sets the variable when a value is given; an empty optional removes it.
void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

// Keeps the environment and folder of the test process as they were.
class SavedEnv {
 public:
  // Snapshots each variable the tests change, plus the working folder. Unset variables are stored
  // as empty optionals, so the destructor removes them again instead of setting them to empty.
  SavedEnv() {
    for (const char* name : {"HOME", "USERPROFILE", "PATH", "ANTHROPIC_API_KEY", "FAKE_CLAUDE_MODE",
                             "FAKE_CLAUDE_EXIT", "FAKE_CLAUDE_PIDFILE"})
      saved_[name] = std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
    cwd_ = fs::current_path();
  }
  ~SavedEnv() {
    for (auto& [name, v] : saved_) set_or_unset(name.c_str(), v);
    fs::current_path(cwd_);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
  fs::path cwd_;
};


// Collects `claude` events as the pages would receive them.
class Sink {
 public:
  // Wakes every waiter so that run and wait_for_line recheck their conditions.
  void push(json event) {
    std::lock_guard guard(lock_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  // The events of one run once its end event has arrived.
  std::vector<json> run(const std::string& id) {
    // Waits up to 10 s for an event of this id with a non-null end. It then returns every event of
    // that id in arrival order, even if the wait timed out.
    std::unique_lock guard(lock_);
    bool done = changed_.wait_for(guard, std::chrono::seconds(10), [&] {
      for (const auto& e : events_)
        if (e["id"] == id && !e["end"].is_null()) return true;
      return false;
    });
    EXPECT_TRUE(done) << "no end event for " << id;
    std::vector<json> mine;
    for (const auto& e : events_)
      if (e["id"] == id) mine.push_back(e);
    return mine;
  }
  void clear() {
    std::lock_guard guard(lock_);
    events_.clear();
  }
  // Waits up to 10 s for an event of this id whose line is exactly this text.
  void wait_for_line(const std::string& id, const std::string& line) {
    std::unique_lock guard(lock_);
    bool seen = changed_.wait_for(guard, std::chrono::seconds(10), [&] {
      for (const auto& e : events_)
        if (e["id"] == id && e["line"] == line) return true;
      return false;
    });
    ASSERT_TRUE(seen) << "no line " << line;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<json> events_;
};

// Every event carries id, line and end, in that order; only the last has an end.
struct RunResult {
  std::vector<std::string> lines;
  json end;
};
// Every event needs the keys id, line and end in that order. All but the last must have a null end
// and give a line; the last must have a null line and give the end. Three events yield two lines
// and one end; no events yield an empty result.
RunResult split_run(const std::vector<json>& events) {
  RunResult result;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const json& e = events[i];
    std::vector<std::string> keys;
    for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "line", "end"}));
    if (i + 1 < events.size()) {
      EXPECT_TRUE(e["end"].is_null());
      result.lines.push_back(e["line"].get<std::string>());
    } else {
      EXPECT_TRUE(e["line"].is_null());
      result.end = e["end"];
    }
  }
  return result;
}

class ClaudeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application ignores SIGPIPE; a prompt written to a closed pipe is an error value.
    signal(SIGPIPE, SIG_IGN);
    // mkdtemp replaces the X's with a unique suffix and creates the folder, so separate runs never
    // share a root.
    char templ[] = "/tmp/claude-test.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root = templ;
    home = root / "home";
    data = root / "data";
    fs::create_directories(home);
    // HOME points into the root and USERPROFILE is removed, so every home folder on the search
    // list lies under the test root.
    setenv("HOME", home.c_str(), 1);
    unsetenv("USERPROFILE");
    unsetenv("FAKE_CLAUDE_MODE");
    unsetenv("FAKE_CLAUDE_EXIT");
    // A narrow PATH keeps any copy installed elsewhere out of the search.
    setenv("PATH", "/usr/bin:/bin", 1);
    data_dir = data;
    host.state = &state;
    // Reads data_dir at each call, so a test that changes it later changes what the run sees.
    host.data_dir = [this]() -> std::optional<fs::path> { return data_dir; };
    host.emit = [this](json e) { sink.push(std::move(e)); };
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Puts the fake where the search finds it first.
  fs::path install_fake(const fs::path& folder) {
    fs::create_directories(folder);
    // A symlink, so every installed copy runs the same fake.
    fs::create_symlink(fake_claude, folder / "claude");
    return folder / "claude";
  }

  // Starts a run with a fixed system prompt, then splits its events once the end arrives. A
  // refused start fails the test.
  RunResult ask_and_wait(const std::string& id, const std::string& prompt = "hello") {
    auto asked = start_claude_run(host, id, "be brief", prompt);
    EXPECT_TRUE(asked.has_value()) << asked.error();
    return split_run(sink.run(id));
  }

  // Declared first, so it is built before SetUp changes anything and destroyed last, after
  // TearDown.
  SavedEnv saved;
  fs::path root, home, data;
  std::optional<fs::path> data_dir;
  ClaudeState state;
  Sink sink;
  ClaudeHost host;
};

// HOME /h gives six home folders, then four fixed folders, then PATH's absolute entries. The empty
// entries and "rel/bin" are dropped, leaving /p1 and /p2.
TEST_F(ClaudeTest, SearchListOrderKeepsOnlyAbsoluteFolders) {
  setenv("HOME", "/h", 1);
  setenv("PATH", "/p1::rel/bin:/p2:", 1);
  EXPECT_EQ(claude_search_path(),
            "/h/.local/bin:/h/.claude/local:/h/.npm-global/bin:/h/.bun/bin:/h/.volta/bin:/h/bin:"
            "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/p1:/p2");

  // A PATH that isn't valid UTF-8 empties the whole list, not just that entry.
  setenv("PATH", "/p\xff", 1);
  EXPECT_EQ(claude_search_path(), "") << "a list that isn't UTF-8 is no list";
}

TEST_F(ClaudeTest, FindsTheProgramWhereTheSearchSays) {
  struct Case {
    std::string name;
    std::optional<std::string> home, userprofile, path;
    std::vector<std::string> installed;  // folders under the test root holding the fake
    std::optional<std::string> found;    // under the test root
  };
  // '@' stands for the case's own folder. Where no path is expected, probe and start must both
  // report nothing installed. In "home holding a colon", nothing is found even though p on PATH
  // holds the fake.
  const std::vector<Case> cases = {
      {"home first", "@/h", std::nullopt, "@/p", {"h/bin", "h/.claude/local", "p"}, "h/.claude/local/claude"},
      {"userprofile without home", std::nullopt, "@/u", "@/p", {"u/.local/bin", "p"}, "u/.local/bin/claude"},
      {"home wins over userprofile", "@/h", "@/u", "/usr/bin", {"u/.local/bin"}, std::nullopt},
      {"neither, then PATH", std::nullopt, std::nullopt, "@/empty:@/p", {"p"}, "p/claude"},
      {"home holding a colon", "@/a:b", std::nullopt, "@/p", {"a:b/.local/bin", "p"}, std::nullopt},
      {"not anywhere", "@/h", std::nullopt, "@/p", {}, std::nullopt},
      {"current folder never searched", "@/h", std::nullopt, ":.:cwd", {"cwd", "."}, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path base = root / ("case" + std::to_string(n++));
    fs::create_directories(base);
    // Each case runs from its own folder, so in the last case the "." and relative entries would
    // reach installed fakes if the search accepted them.
    fs::current_path(base);
    auto expand = [&](std::string text) {
      for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, base.string());
      return text;
    };
    set_or_unset("HOME", c.home ? std::optional(expand(*c.home)) : std::nullopt);
    set_or_unset("USERPROFILE", c.userprofile ? std::optional(expand(*c.userprofile)) : std::nullopt);
    set_or_unset("PATH", c.path ? std::optional(expand(*c.path)) : std::nullopt);
    for (const auto& folder : c.installed) install_fake(base / folder);

    auto found = claude_find_program();
    if (c.found) {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, base / *c.found);
      EXPECT_EQ(claude_probe(), (json{{"found", true}, {"version", "1.0.42 (Claude Code)"}}));
    } else {
      EXPECT_FALSE(found.has_value()) << *found;
      EXPECT_EQ(claude_probe(), (json{{"found", false}, {"version", nullptr}}));
      auto asked = start_claude_run(host, "x", "s", "p");
      ASSERT_FALSE(asked.has_value());
      EXPECT_EQ(asked.error(), "Claude Code is not installed on this computer.");
    }
  }
}

TEST_F(ClaudeTest, StatusIsNotFoundWhenTheVersionQueryFails) {
  install_fake(home / ".local/bin");
  setenv("FAKE_CLAUDE_MODE", "version-fails", 1);
  EXPECT_EQ(claude_probe(), (json{{"found", false}, {"version", nullptr}}));
}

TEST_F(ClaudeTest, RunGetsItsArgumentsFolderEnvironmentAndPrompt) {
  install_fake(home / ".local/bin");
  data_dir = data;
  setenv("ANTHROPIC_API_KEY", "sk-secret", 1);
  // In echo mode the fake reports its arguments, working folder, PATH, whether the key is set, and
  // the prompt it reads from its input.
  setenv("FAKE_CLAUDE_MODE", "echo", 1);

  auto run = ask_and_wait("r1", "what is\nthe plan");
  std::vector<std::string> expected;
  for (std::string arg : {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                          "--tools", "", "--strict-mcp-config", "--setting-sources", "",
                          "--no-session-persistence", "--system-prompt", "be brief"})
    expected.push_back("arg=" + arg);
  // The run works in a claude folder under the data folder, compared after resolving links.
  expected.push_back("cwd=" + fs::canonical(data / "claude").string());
  expected.push_back("PATH=" + claude_search_path());
  // The key is set in the test process, yet the program sees it unset.
  expected.push_back("key=unset");
  // The prompt's newline comes through, so its second half arrives as a line of its own.
  expected.push_back("prompt=what is");
  expected.push_back("the plan");
  EXPECT_EQ(run.lines, expected);
  EXPECT_EQ(run.end, (json{{"ok", true}, {"error", ""}}));
  // A finished run is removed from the register.
  EXPECT_TRUE(state.runs.empty());
}

TEST_F(ClaudeTest, StreamedLinesAndTheEndOfARun) {
  install_fake(home / ".local/bin");
  // 400 repeats of a two-byte sequence, 800 bytes in all.
  const std::string tail400 = [] {
    std::string s;
    for (int i = 0; i < 400; ++i) s += "\xC3\xA9";
    return s;
  }();
  struct Case {
    std::string mode, exit;
    std::vector<std::string> lines;
    bool ok;
    std::string error;
  };
  // ok follows the exit code alone: with exit 0 the error tail is still reported and ok is true,
  // and exit 3 gives ok false with the same lines. Empty lines are kept, and in bad-line mode only
  // "good" comes through.
  const std::vector<Case> cases = {
      {"lines", "0", {"one", "", "", "two", "last"}, true, "some error"},
      {"lines", "3", {"one", "", "", "two", "last"}, false, "some error"},
      {"long-error", "1", {}, false, tail400},
      {"bad-error", "1", {}, false, ""},
      {"bad-line", "0", {"good"}, true, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " exit " + c.exit);
    setenv("FAKE_CLAUDE_MODE", c.mode.c_str(), 1);
    setenv("FAKE_CLAUDE_EXIT", c.exit.c_str(), 1);
    auto run = ask_and_wait("run-" + std::to_string(n++));
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_EQ(run.end, (json{{"ok", c.ok}, {"error", c.error}}));
  }
}

TEST_F(ClaudeTest, AskRefusals) {
  // A copy, not a symlink, because fs::permissions follows links and would change the shared fake.
  fs::path program = home / ".local/bin/claude";
  fs::create_directories(program.parent_path());
  // A plain file sits in the root, so a data folder pointed at it can't hold the work folder.
  std::ofstream(data.parent_path() / "a-file") << "x";

  struct Case {
    std::string name;
    bool executable;
    std::optional<fs::path> data_dir;
    std::string error;
  };
  // The second and third errors end in the system's own text. A program that isn't executable
  // fails at start and also makes the probe report not found.
  const std::vector<Case> cases = {
      {"no data folder", true, std::nullopt, "the application data folder couldn't be found"},
      {"work folder can't be made", true, data.parent_path() / "a-file", "Not a directory"},
      {"not executable", false, data, "Claude Code would not start: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(program);
    fs::copy_file(fake_claude, program);
    // owner_all includes execute; the other branch leaves read and write only.
    fs::permissions(program, c.executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    data_dir = c.data_dir;
    auto asked = start_claude_run(host, "r", "s", "p");
    ASSERT_FALSE(asked.has_value());
    EXPECT_EQ(asked.error(), c.error);
    EXPECT_TRUE(state.runs.empty());
    if (!c.executable) {
      EXPECT_EQ(claude_probe(), (json{{"found", false}, {"version", nullptr}}));
    }
  }
}

TEST_F(ClaudeTest, UnwrittenPromptStopsAndReapsTheProgram) {
  install_fake(home / ".local/bin");
  fs::path pidfile = root / "pid";
  setenv("FAKE_CLAUDE_MODE", "no-read", 1);
  setenv("FAKE_CLAUDE_PIDFILE", pidfile.c_str(), 1);

  // Larger than a pipe holds, so the write must wait for a reader that never comes.
  auto asked = start_claude_run(host, "r", "s", std::string(1 << 20, 'x'));
  ASSERT_FALSE(asked.has_value());
  // SIGPIPE is ignored in SetUp, so the write fails with EPIPE and that error's text is returned.
  EXPECT_EQ(asked.error(), "Broken pipe");
  EXPECT_TRUE(state.runs.empty());

  pid_t pid = 0;
  // The fake writes its pid to this file.
  std::ifstream(pidfile) >> pid;
  ASSERT_GT(pid, 0);
  // Signal 0 only tests whether the process exists. ESRCH means it has exited and been reaped,
  // because an unreaped process would still be found.
  EXPECT_EQ(kill(pid, 0), -1) << "the program is still there (running or unreaped)";
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ClaudeTest, StopEndsARunWithItsErrorTail) {
  install_fake(home / ".local/bin");
  setenv("FAKE_CLAUDE_MODE", "sleep", 1);
  ASSERT_TRUE(start_claude_run(host, "a", "s", "p").has_value());
  // Waits until the fake has printed, so the stop reaches a live run.
  sink.wait_for_line("a", "started");

  // Another id changes nothing.
  stop_claude_run(state, "other");
  {
    std::lock_guard guard(state.lock);
    EXPECT_TRUE(state.runs.contains("a"));
  }

  // The same id again is refused and leaves the first run registered.
  auto again = start_claude_run(host, "a", "s", "p");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "a Claude Code run with that id is already going");

  auto started = std::chrono::steady_clock::now();
  stop_claude_run(state, "a");
  auto run = split_run(sink.run("a"));
  // Stopping must end the run well within 5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(run.lines, std::vector<std::string>{"started"});
  // A stopped run ends with ok false and whatever error text the program had written so far.
  EXPECT_EQ(run.end, (json{{"ok", false}, {"error", "partial error"}}));
  EXPECT_TRUE(state.runs.empty());

  // Once ended, the id is free again.
  sink.clear();
  setenv("FAKE_CLAUDE_MODE", "lines", 1);
  // lines mode gives five lines, as in the streaming test.
  EXPECT_EQ(ask_and_wait("a").lines.size(), 5u);
}

}  // namespace
