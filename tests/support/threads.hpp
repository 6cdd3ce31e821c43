// This process's threads as the kernel lists them, for tests that check what
// a module started: each thread's name and niceness.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

struct ThreadInfo {
  std::string name;  // the kernel's first 15 bytes of it
  int nice;
};

inline std::vector<ThreadInfo> threads() {
  std::vector<ThreadInfo> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    out.push_back({name, getpriority(PRIO_PROCESS, id_t(std::stoi(task.path().filename().string())))});
  }
  return out;
}

}  // namespace test_support
