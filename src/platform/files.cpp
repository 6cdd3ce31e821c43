/*
 * Wraps POSIX file calls so that each failure comes back as the system's text for its errno. It
 * reads a whole file, writes a file in place, or replaces a file by writing `path`.tmp, syncing it
 * and renaming it over the target.
 */
#include "platform/files.hpp"

#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::string system_error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r: answers a pointer that may or may not be `buffer`.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  // The text is copied into a std::string before `buffer` goes out of scope.
  return text;
}


std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  std::string out;
  struct stat st {};
  // The size from fstat only sets a reservation. Files that report size 0 are still read until end
  // of file.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // An interrupted read is retried rather than reported.
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      return std::unexpected(system_error_text(saved));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes,
                                            mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  auto written = write_all(fd, bytes);
  // A close failure is reported only when the write succeeded. Otherwise the write's own error is
  // returned.
  if (::close(fd) != 0 && written) return std::unexpected(system_error_text(errno));
  return written;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              mode_t mode) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  // A fresh file, so `mode` passes through the user's umask as with any new
  // file (a leftover temporary file would keep its own mode).
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return std::unexpected(system_error_text(errno));
  // O_EXCL makes open fail rather than reuse a file that appeared since the unlink.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(text));
  };
  if (auto written = write_all(fd, bytes); !written) return fail(written.error());
  if (::fsync(fd) != 0) return fail(system_error_text(errno));
  // A failed close is not passed through `fail`, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(system_error_text(saved));
  }
  // rename swaps the target in one step, so readers see either the old bytes or the new.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(system_error_text(saved));
  }
  return {};
}

}  // namespace platform
