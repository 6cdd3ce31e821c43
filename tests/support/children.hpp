// The programs this test process has started and not yet reaped, read from
// /proc. A start has exec'd its program by the time it returns, so a test
// counts starts at once instead of waiting for each program to record itself
// (which a busy machine may delay past any wait).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

// Children of this process started from a file named as `program`, running
// or ended but not yet reaped (a program another start killed stays here).
// The kernel keeps the first 15 bytes of the name.
inline std::vector<pid_t> children_started_from(const std::filesystem::path& program) {
  const std::string name = program.filename().string().substr(0, 15);
  std::vector<pid_t> out;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    std::getline(std::ifstream(entry.path() / "stat"), stat);
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
    if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == name)
      out.push_back(static_cast<pid_t>(std::stol(pid)));
  }
  return out;
}

}  // namespace test_support
