#include "app/context.hpp"
#include "shell/shell.hpp"
#include "support/threads.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sched.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern const shell::AssetTable& embedded_assets();

TEST(AssetTable, FindsOnlyExactPaths) {
  const auto& assets = embedded_assets();
  auto page = assets.get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->find("<div id=\"root\">"), std::string::npos);
  for (const char* miss : {"/index.htm", "index.html", "/INDEX.HTML", "/index.html/", "", "/"})
    EXPECT_FALSE(assets.get(miss).has_value()) << miss;
}

TEST(AssetTable, EveryEntryDecodesToItsSize) {
  const auto& assets = embedded_assets();
  ASSERT_FALSE(assets.entries().empty());
  for (const auto& entry : assets.entries()) {
    auto bytes = assets.get(entry.path);
    ASSERT_TRUE(bytes.has_value()) << entry.path;
    EXPECT_EQ(bytes->size(), entry.size) << entry.path;
    EXPECT_LT(entry.compressed.size(), entry.size + 64) << entry.path;
  }
}

TEST(CommandAccess, GrantsTheDefaultSetsToMainOnly) {
  const auto& access = command_access();
  EXPECT_EQ(access.size(), 117u);
  struct Case {
    const char* window;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "plugin:process|restart", true},
      {"main", "plugin:app|version", true},
      {"main", "plugin:opener|open_url", true},
      {"main", "plugin:updater|download_and_install", true},
      {"main", "plugin:notification|notify", true},
      {"main", "plugin:event|listen", true},
      {"main", "plugin:app|app_hide", false},
      {"main", "plugin:window|close", false},
      {"main", "plugin:process|Restart", false},
      {"main", "plugin:process|restart ", false},
      {"other", "plugin:process|restart", false},
  };
  for (const auto& c : cases) EXPECT_EQ(access.allows(c.window, c.command), c.allowed) << c.window << " " << c.command;
}

TEST(CommandAccess, NamesItsWindowAndTheOwnPagesTheirScheme) {
  const shell::CommandAccess access("board", {"plugin:app|version"});
  EXPECT_TRUE(access.allows("board", "plugin:app|version"));
  EXPECT_FALSE(access.allows("main", "plugin:app|version"));

  EXPECT_EQ(shell::page_origin("board"), "board://localhost");
  for (const char* own : {"board://localhost/", "board://localhost/index.html#/x"})
    EXPECT_TRUE(shell::is_own_page("board", own)) << own;
  for (const char* other : {"vantle://localhost/", "board://localhost", "board://localhost.evil/", "https://board/"})
    EXPECT_FALSE(shell::is_own_page("board", other)) << other;
  EXPECT_FALSE(shell::is_own_page("", "://localhost/"));
}

TEST(Opener, AllowsOnlyTheDefaultSchemes) {
  for (const char* ok : {"mailto:a@b.c", "tel:+441234", "http://x.y/", "https://x.y/path"})
    EXPECT_TRUE(opener_allows(ok)) << ok;
  for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "HTTPS://x", "vantle://localhost/"})
    EXPECT_FALSE(opener_allows(no)) << no;
}

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
  // The Z85 reference vector.
  const std::array<unsigned char, 8> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(shell::z85_encode(hello), "HelloWorld");

  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    auto key = shell::make_invoke_key();
    EXPECT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of(alphabet), std::string::npos) << key;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 50u);
}

TEST(AppContext, MatchesTheConfiguration) {
  const auto context = build_app_context();
  EXPECT_EQ(context.config.identifier, "app.ostravine.vantle");
  EXPECT_EQ(context.config.version, "0.7.6");
  EXPECT_EQ(context.config.window.title, "Ostravine");
  EXPECT_EQ(context.config.window.width, 1180);
  EXPECT_EQ(context.config.window.height, 800);
  EXPECT_EQ(context.config.window.min_width, 720);
  EXPECT_EQ(context.config.window.min_height, 520);
  // The product facts the shell is told.
  EXPECT_EQ(context.config.window.label, "main");
  EXPECT_EQ(context.config.scheme, "vantle");
  EXPECT_EQ(context.config.opener_plugin, "opener");
  EXPECT_EQ(context.config.icon_rgba.size(), 4096u);
  ASSERT_EQ(context.updater.endpoints.size(), 1u);
  EXPECT_TRUE(context.updater.endpoints[0].ends_with(
      "/api/vantle/update?edition=vantle&target={{target}}&arch={{arch}}&current={{current_version}}"));
}

TEST(CollectorMarkers, CountTheUsableProcessorsOnlyWhenSomeAreWithheld) {
  struct Case {
    unsigned usable, online;
    std::optional<unsigned> markers;
  };
  for (const auto& c : {Case{2, 8, 2}, Case{1, 2, 1}, Case{8, 8, {}}, Case{12, 16, 8}, Case{0, 8, {}}})
    EXPECT_EQ(shell::collector_markers(c.usable, c.online), c.markers) << c.usable << " of " << c.online;
}

namespace {

int collector_helpers() {
  const auto all = test_support::threads();
  return int(std::count_if(all.begin(), all.end(), [](const auto& t) { return t.name.starts_with("HeapHelper"); }));
}

// Runs `body` in a forked child once and returns what it reports, or nothing
// if the child hasn't reported within `limit`: it is then ended.
std::optional<std::string> child_report(const std::function<std::string()>& body, std::chrono::seconds limit) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    const std::string report = body();
    [[maybe_unused]] auto written = write(out[1], report.data(), report.size());
    _exit(0);
  }
  close(out[1]);
  std::string report;
  char buffer[64];
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0) break;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) report.append(buffer, n);
    else ended = true;
  }
  close(out[0]);
  if (!ended) kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (!ended) return std::nullopt;
  return report;
}

// Runs `body` in a child and returns what it reports: the child's
// environment, processors and engine are its own. The child is forked from a
// process with threads of its own, so now and then it starts holding a lock
// that one of them held at the fork and never gets going: such a child is
// ended and the body run once more, rather than the run waiting for good.
std::string report_from_child(const std::function<std::string()>& body) {
  for (int attempt = 0; attempt < 2; ++attempt)
    if (auto report = child_report(body, std::chrono::seconds(90))) return *report;
  return "the child never reported";
}

// Pinned to one processor, with the engine's setting as `given`: the setting
// after the fit, then the collector's helper threads once the engine has
// collected.
std::string fitted_child(const char* given) {
  return report_from_child([given] {
    cpu_set_t one;
    CPU_ZERO(&one);
    sched_getaffinity(0, sizeof one, &one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &one)) {
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        break;
      }
    sched_setaffinity(0, sizeof one, &one);
    given ? setenv("JSC_numberOfGCMarkers", given, 1) : unsetenv("JSC_numberOfGCMarkers");
    shell::fit_collector_to_processors();
    const char* now = std::getenv("JSC_numberOfGCMarkers");
    JSCContext* context = jsc_context_new();
    // Enough kept and let go to make the engine collect a few times.
    g_object_unref(jsc_context_evaluate(
        context, "let kept = []; for (let i = 0; i < 2000000; i++) kept[i % 100000] = { i, s: [i] }; kept.length", -1));
    return std::string(now ? now : "unset") + " " + std::to_string(collector_helpers());
  });
}

// With the timer's setting as `given`: the share the engine takes once its
// first context is made.
std::string timer_share_in_child(const char* given) {
  return report_from_child([given] {
    given ? setenv("JSC_collectionTimerMaxPercentCPU", given, 1) : unsetenv("JSC_collectionTimerMaxPercentCPU");
    shell::limit_collector_timer();
    JSCContext* context = jsc_context_new();
    gdouble share = -1;
    std::string report = jsc_options_get_double("collectionTimerMaxPercentCPU", &share) ? std::to_string(share) : "unknown";
    g_object_unref(context);
    return report;
  });
}

// With the compiler setting as `given`: what the environment passes on to the
// web processes, and whether this process's engine still optimizes.
std::string compiler_in_child(const char* given) {
  return report_from_child([given] {
    given ? setenv("JSC_useDFGJIT", given, 1) : unsetenv("JSC_useDFGJIT");
    shell::keep_pages_off_optimizing_compiler();
    const char* passed = std::getenv("JSC_useDFGJIT");
    JSCContext* context = jsc_context_new();
    gboolean here = FALSE;
    std::string report = std::string(passed ? passed : "unset") + " " +
                         (jsc_options_get_boolean("useDFGJIT", &here) ? (here ? "on" : "off") : "unknown");
    g_object_unref(context);
    return report;
  });
}

}  // namespace

// Pinned to one processor of several, the engine collects without helper
// threads (it would make one for every other processor of the machine); a
// setting already given stays as it is.
TEST(CollectorMarkers, FollowTheProcessorsThisProcessMayUse) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "a single processor: the engine's own choice stands";
  EXPECT_EQ(fitted_child(nullptr), "1 0");
  EXPECT_EQ(fitted_child("2"), "2 1");
}

// The engine takes the timer's share from the environment the program
// writes (a misspelt setting would be ignored without a word); a share
// already given stays as it is.
TEST(CollectorTimer, TheEngineTakesTheLimitedShare) {
  EXPECT_EQ(timer_share_in_child(nullptr), "0.010000");
  EXPECT_EQ(timer_share_in_child("0.07"), "0.070000");
}

// The web processes take the setting from the environment this process
// writes; this process's own engine keeps optimizing; a setting already given
// stays as it is, here too.
TEST(PageCompiler, WebProcessesRunWithoutTheOptimizingCompiler) {
  EXPECT_EQ(compiler_in_child(nullptr), "false on");
  EXPECT_EQ(compiler_in_child("true"), "true on");
  EXPECT_EQ(compiler_in_child("false"), "false off");
}
