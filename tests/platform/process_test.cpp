// Child processes: exit texts, stopping, descriptors, environment, logs and
// programs left behind by an earlier run.
#include "fake_http.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using platform::Command;
using platform::Stdio;

namespace {

Command shell_command(const std::string& script) {
  Command command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  return command;
}

platform::Child start(Command command) {
  auto child = platform::spawn(command);
  EXPECT_TRUE(child) << child.error();
  return std::move(*child);
}

// Waits up to `limit` for the child to end by itself.
std::optional<platform::ExitStatus> wait_for(platform::Child& child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto status = child.try_wait()) return status;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// Waits until the child has become `name` (past the shell's exec), so what
// the shell set up before it (a trap) is in force.
void wait_until_named(pid_t pid, const std::string& name) {
  for (int i = 0; i < 250; ++i) {
    auto comm = platform::read_file("/proc/" + std::to_string(pid) + "/comm");
    if (comm && *comm == name + "\n") return;
    std::this_thread::sleep_for(20ms);
  }
  FAIL() << "the child never became " << name;
}

std::vector<std::string> open_descriptors(pid_t pid) {
  std::vector<std::string> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    fds.push_back(entry.path().filename().string());
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

}  // namespace

TEST(Process, ExitTexts) {
  struct Case {
    const char* script;
    const char* text;
  };
  for (const Case& c : {Case{"exit 0", "exit status: 0"}, Case{"exit 3", "exit status: 3"},
                        Case{"kill -9 $$", "signal: 9 (SIGKILL)"}, Case{"kill -TERM $$", "signal: 15 (SIGTERM)"}}) {
    SCOPED_TRACE(c.script);
    auto child = start(shell_command(c.script));
    auto status = child.wait();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->text(), c.text);
  }
}

TEST(Process, CoreDumpIsNamed) {
  // Whether a core is really written depends on the machine's limits; the
  // text follows what the system reports.
  const auto dir = fake_http::temp_dir("core");
  Command command = shell_command("ulimit -c unlimited 2>/dev/null; kill -SEGV $$");
  command.cwd = dir;
  auto status = start(command).wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text(), status->core_dumped() ? "signal: 11 (SIGSEGV) (core dumped)" : "signal: 11 (SIGSEGV)");
  // 0x80 is the kernel's "core dumped" bit in a wait status.
  EXPECT_EQ(platform::ExitStatus(SIGSEGV | 0x80).text(), "signal: 11 (SIGSEGV) (core dumped)");
  EXPECT_EQ(platform::ExitStatus(SIGABRT | 0x80).text(), "signal: 6 (SIGABRT) (core dumped)");
}

TEST(Process, SpawnFailureIsTheSystemsText) {
  Command command;
  command.program = "/nonexistent/program";
  auto child = platform::spawn(command);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "No such file or directory");
}

TEST(Process, StopEndsACooperativeChildWithTerm) {
  auto child = start(shell_command("exec sleep 30"));
  auto status = platform::stop_child(child);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text(), "signal: 15 (SIGTERM)");
}

TEST(Process, StopKillsAChildThatIgnoresTermAfterTheGrace) {
  // An ignored signal stays ignored across exec.
  auto child = start(shell_command("trap '' TERM; exec sleep 60"));
  wait_until_named(child.pid(), "sleep");
  const pid_t pid = child.pid();
  const auto began = std::chrono::steady_clock::now();
  auto status = platform::stop_child(child);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text(), "signal: 9 (SIGKILL)");
  EXPECT_GE(took, 9800ms) << "the child must get its whole grace";
  // Reaped: the process id is gone, not a zombie.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// A child started on another thread while we hold a pipe for a first child
// must not keep that pipe open: the first child still sees the end of its
// input when we close our end.
TEST(Process, NoDescriptorLeaksIntoAnotherChild) {
  Command reader = shell_command("cat >/dev/null; echo done");
  reader.in = Stdio::pipe();
  reader.out = Stdio::pipe();
  auto first = start(reader);
  platform::UniqueFd input = first.take_stdin();
  platform::UniqueFd output = first.take_stdout();
  // A descriptor opened without close-on-exec, as a careless library might.
  platform::UniqueFd careless(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(careless);

  std::optional<platform::Child> second;
  std::thread([&] { second = start(shell_command("exec sleep 30")); }).join();
  ASSERT_TRUE(second);
  // The dynamic loader briefly holds a descriptor of its own while the
  // program starts; a leaked one stays for good.
  const std::vector<std::string> standard = {"0", "1", "2"};
  auto fds = open_descriptors(second->pid());
  for (int i = 0; i < 100 && fds != standard; ++i) {
    std::this_thread::sleep_for(20ms);
    fds = open_descriptors(second->pid());
  }
  EXPECT_EQ(fds, standard);

  input.reset();
  auto ended = wait_for(first, 5s);
  EXPECT_TRUE(ended && ended->success()) << "the first child never saw the end of its input";
  ::fcntl(output.get(), F_SETFL, O_NONBLOCK);
  char buffer[16] = {};
  EXPECT_EQ(::read(output.get(), buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "done\n");

  (void)first.kill();
  (void)first.wait();
  (void)second->kill();
  (void)second->wait();
}

TEST(Process, CollectsOutputWithEnvironmentAndFolder) {
  const auto dir = fake_http::temp_dir("cwd");
  ::setenv("VANTLE_TEST_SECRET", "leaked", 1);
  ::setenv("VANTLE_TEST_KEPT", "kept", 1);
  Command command = shell_command(
      "echo \"${VANTLE_TEST_SECRET-unset} $VANTLE_TEST_KEPT $VANTLE_TEST_SET $(pwd)\"; echo oops >&2; exit 2");
  command.remove_env = {"VANTLE_TEST_SECRET"};
  command.set_env = {{"VANTLE_TEST_SET", "given"}, {"VANTLE_TEST_KEPT", "replaced"}};
  command.cwd = dir;
  auto output = platform::run_collect(command);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->out, "unset replaced given " + std::filesystem::canonical(dir).string() + "\n");
  EXPECT_EQ(output->err, "oops\n");
  EXPECT_EQ(output->status.code(), 2);
}

TEST(Process, LogIsEmptiedAtEachStartAndReadFromTheEnd) {
  const auto dir = fake_http::temp_dir("log");
  const auto log = dir / "engine.log";
  ASSERT_TRUE(platform::write_file(log, "from the last run\n"));
  ::chmod(log.c_str(), 0600);
  {
    auto fd = platform::open_log(log);
    ASSERT_TRUE(fd) << fd.error();
    Command command = shell_command("printf 'one\\r\\ntwo\\n\\nthree' >&2");
    command.err = Stdio::to(fd->get());
    ASSERT_TRUE(start(command).wait());
  }
  EXPECT_EQ(platform::read_log_tail(log), (std::vector<std::string>{"one", "two", "", "three"}));

  const auto fresh = dir / "fresh.log";
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(platform::open_log(fresh));
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // A long log is read from its end only; the cut first line is dropped.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(platform::write_file(log, big + "[ERR] last words"));
  auto tail = platform::read_log_tail(log, 4096);
  ASSERT_FALSE(tail.empty());
  EXPECT_EQ(tail.back(), "[ERR] last words");
  EXPECT_EQ(tail[tail.size() - 2], "line 19999");
  EXPECT_TRUE(tail.front().starts_with("line ")) << tail.front();
  EXPECT_LT(tail.size(), 500u);

  ASSERT_TRUE(platform::write_file(log, "bad \xff byte\n"));
  EXPECT_TRUE(platform::read_log_tail(log).empty());
  EXPECT_TRUE(platform::read_log_tail(dir / "missing.log").empty());
}

TEST(Process, PidFileText) {
  const auto file = fake_http::temp_dir("pid") / "core.pid";
  struct Case {
    const char* text;
    std::optional<std::uint32_t> pid;
  };
  for (const Case& c : {Case{"4242", 4242u}, Case{" +17\n", 17u}, Case{"4294967295", 4294967295u},
                        Case{"4294967296", std::nullopt}, Case{"-1", std::nullopt}, Case{"12ab", std::nullopt},
                        Case{"", std::nullopt}, Case{"+", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(platform::write_file(file, c.text));
    EXPECT_EQ(platform::read_pid_file(file), c.pid);
  }
  ASSERT_TRUE(platform::write_pid_file(file, 31337));
  EXPECT_EQ(platform::read_file(file).value_or(""), "31337");
}

TEST(Process, StaleProgramNamedOtherwiseIsLeftAlone) {
  const auto dir = fake_http::temp_dir("stale");
  const auto pid_file = dir / "engine.pid";
  auto stranger = start(shell_command("exec sleep 30"));

  ASSERT_TRUE(platform::write_pid_file(pid_file, stranger.pid()));
  platform::clear_stale_program(pid_file, "bisonw");
  EXPECT_FALSE(std::filesystem::exists(pid_file)) << "a number in the file is always consumed";
  EXPECT_FALSE(stranger.try_wait()) << "a process of another name must live on";

  ASSERT_TRUE(platform::write_file(pid_file, "not a number"));
  platform::clear_stale_program(pid_file, "bisonw");
  EXPECT_TRUE(std::filesystem::exists(pid_file));

  for (const char* dangerous : {"0", "4294967295"}) {
    ASSERT_TRUE(platform::write_file(pid_file, dangerous));
    platform::clear_stale_program(pid_file, "");  // an empty needle matches any name
    EXPECT_FALSE(stranger.try_wait());
  }

  (void)stranger.kill();
  (void)stranger.wait();
}

TEST(Process, StaleProgramOfOurNameIsStopped) {
  const auto dir = fake_http::temp_dir("stale");
  const auto pid_file = dir / "core.pid";
  auto left = start(shell_command("exec sleep 30"));
  wait_until_named(left.pid(), "sleep");
  ASSERT_TRUE(platform::write_pid_file(pid_file, left.pid()));
  // Stands in for the earlier run's parent, which would have reaped it.
  std::optional<platform::ExitStatus> ended;
  std::thread reaper([&] {
    if (auto status = left.wait()) ended = *status;
  });
  platform::clear_stale_program(pid_file, "sleep");
  reaper.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->text(), "signal: 15 (SIGTERM)");
  EXPECT_FALSE(std::filesystem::exists(pid_file));
}
