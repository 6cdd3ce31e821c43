// Counts how often files of a folder are put in place, from the moment the
// watch begins. The kernel queues each event as the write happens, so a count
// read after the writers have returned is complete: no wait for stragglers.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

namespace test_support {

class FilesPutInPlace {
 public:
  explicit FilesPutInPlace(const std::filesystem::path& folder)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~FilesPutInPlace() {
    if (fd_ >= 0) ::close(fd_);
  }
  FilesPutInPlace(const FilesPutInPlace&) = delete;
  FilesPutInPlace& operator=(const FilesPutInPlace&) = delete;

  // Times `name` was written and closed, or renamed onto, so far; -1 when
  // the folder couldn't be watched.
  int count(const std::string& name) {
    if (fd_ < 0) return -1;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0) ++counts_[event->name];
        at += sizeof(inotify_event) + event->len;
      }
    }
    return counts_[name];
  }

 private:
  int fd_;
  std::map<std::string, int> counts_;
};

}  // namespace test_support
