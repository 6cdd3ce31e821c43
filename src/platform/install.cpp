#include "platform/install.hpp"

#include "platform/files.hpp"
#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

std::filesystem::path part_path(const std::filesystem::path& target, PartName how) {
  std::filesystem::path temporary = target;
  if (how == PartName::ReplaceExtension && target.has_extension()) {
    temporary.replace_extension("part");
  } else {
    temporary += ".part";
  }
  return temporary;
}

std::expected<void, std::string> install_program(const std::filesystem::path& target, std::string_view bytes,
                                                 PartName how) {
  const std::filesystem::path temporary = part_path(target, how);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  auto fail = [&](int errnum) -> std::expected<void, std::string> {
    ::close(fd);
    return std::unexpected(system_error_text(errnum));
  };
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    return std::unexpected(written.error());
  }
  // On disk before the rename, so a crash never leaves a half-written program
  // under the final name.
  if (::fsync(fd) != 0) return fail(errno);
  if (::fchmod(fd, 0755) != 0) return fail(errno);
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

}  // namespace platform
