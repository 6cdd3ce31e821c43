/*
 * Installs a downloaded program by writing it under a temporary name beside the target, flushing
 * it, making it executable and renaming it over the target, so the final name only ever holds a
 * whole file. The temporary name comes from part_path. installed_program skips such names when it
 * picks the newest installed version by modification time, and remove_other_versions clears every
 * other entry that shares the prefix, leftover temporary files included.
 */
#include "platform/install.hpp"

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

std::filesystem::path part_path(const std::filesystem::path& target, PartName how) {
  std::filesystem::path temporary = target;
  // Only the last dot part is replaced, so "simplex-chat-6.4.2" becomes "simplex-chat-6.4.part",
  // while a name with no extension gets ".part" appended. Either way the file stays in the
  // target's folder, where the rename below can reach it.
  if (how == PartName::ReplaceExtension && target.has_extension()) {
    temporary.replace_extension("part");
  } else {
    temporary += ".part";
  }
  return temporary;
}

std::expected<void, std::string> install_program(const std::filesystem::path& target, std::string_view bytes,
                                                 PartName how) {
  return install_program(target, how, [bytes](int fd) { return write_all(fd, bytes); });
}

std::expected<void, std::string> install_program(const std::filesystem::path& target, PartName how,
                                                 const WriteContent& write) {
  const std::filesystem::path temporary = part_path(target, how);
  // O_TRUNC discards a temporary file left by an earlier attempt; the mode becomes 0755 only once
  // the content is complete.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  // Closes the descriptor but leaves the temporary file in place.
  auto fail = [&](int errnum) -> std::expected<void, std::string> {
    ::close(fd);
    return std::unexpected(system_error_text(errnum));
  };
  if (auto written = write(fd); !written) {
    // Half a program (broken gzip data, a full disk) is of no use to anyone.
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(written.error());
  }
  // On disk before the rename, so a crash never leaves a half-written program
  // under the final name.
  if (::fsync(fd) != 0) return fail(errno);
  if (::fchmod(fd, 0755) != 0) return fail(errno);
  // A failed close is reported without closing again, and the temporary file stays behind.
  if (::close(fd) != 0) return std::unexpected(system_error_text(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

void remove_other_versions(const std::filesystem::path& folder, std::string_view prefix, std::string_view keep) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name != keep) ::unlink(it->path().c_str());
  }
}

namespace fs = std::filesystem;

std::string trim_exe_suffix(std::string_view text) {
  while (text.ends_with(".exe")) text.remove_suffix(4);
  return std::string(text);
}

std::optional<std::string> installed_program(const std::filesystem::path& folder, std::string_view prefix) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  std::optional<std::string> best_version;
  timespec best_time{};
  // An error while listing stops the scan and returns the best entry found so far.
  for (fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const std::string name = lossy_utf8(entries->path().filename().native());
    if (!name.starts_with(prefix)) continue;
    // With prefix "bisonw-", "bisonw-1.0.exe" gives "1.0", and "bisonw-1.0.part" gives "1.0.part",
    // which is skipped.
    std::string version = trim_exe_suffix(std::string_view(name).substr(prefix.size()));
    if (version.ends_with(".part")) continue;
    struct stat info;
    // lstat takes a symbolic link's own time, not its target's; entries that can't be examined are
    // skipped.
    if (::lstat(entries->path().c_str(), &info) != 0) continue;
    const timespec time = info.st_mtim;
    // Later wins; equal times go to the greater version; equal versions to
    // the entry listed later.
    const bool newer = !best_version || time.tv_sec > best_time.tv_sec ||
                       (time.tv_sec == best_time.tv_sec &&
                        (time.tv_nsec > best_time.tv_nsec ||
                         (time.tv_nsec == best_time.tv_nsec && version >= *best_version)));
    if (newer) {
      best_version = std::move(version);
      best_time = time;
    }
  }
  return best_version;
}

}  // namespace platform
