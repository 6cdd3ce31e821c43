/*
 * Streams a companion program's download into an unnamed file in its folder, counting the bytes
 * against the request's limit. It then maps the file read-only and runs the request's check over
 * the mapped bytes. Only a download that passed comes back as a CheckedDownload. Its install
 * writes those bytes, or their gunzipped form under a second limit, through install_program. The
 * object owns the descriptor and the mapping and releases both when destroyed.
 */
#include "platform/companion/download.hpp"

#include "platform/files.hpp"
#include "platform/gzip.hpp"
#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace platform::companion {

namespace {

// A file with no name in `folder`: nothing is left behind whatever ends the
// process. Where the file system has no unnamed files, a named one is made
// and its name removed at once.
std::expected<UniqueFd, std::string> unnamed_file(const std::filesystem::path& folder) {
  if (int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0) return UniqueFd(fd);
  // Only errors that mean unnamed files aren't supported here fall back to a named file; any
  // other, such as a missing folder or no permission, is returned as it is.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::unexpected(system_error_text(errno));
  std::string name = (folder / ".download-XXXXXX").string();
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  ::unlink(name.c_str());
  return UniqueFd(fd);
}

std::string too_large_text(std::uint64_t limit) {
  // limit >> 20 gives whole MiB: 512 << 20 prints as 512.
  return "the download is larger than " + std::to_string(limit >> 20) + " MiB, more than this app takes for a program";
}

}  // namespace

CheckedDownload::CheckedDownload(CheckedDownload&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), map_(std::exchange(other.map_, nullptr)), size_(std::exchange(other.size_, 0)) {}

CheckedDownload::~CheckedDownload() {
  if (map_) ::munmap(map_, size_);
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> CheckedDownload::install(const std::filesystem::path& target, PartName how,
                                                          Packing packing, std::uint64_t max_unpacked) const {
  return install_program(target, how, [&](int fd) -> std::expected<void, std::string> {
    // Plain: the mapped bytes are written as they came, with no unpacking limit.
    if (packing == Packing::Plain) return write_all(fd, bytes());
    std::uint64_t unpacked = 0;
    return gunzip_into(bytes(), [&](std::string_view piece) -> std::expected<void, std::string> {
      // Written as a subtraction so the sum can't overflow, since unpacked never passes
      // max_unpacked: with 512 MiB allowed and 511 MiB written, a 2 MiB piece is refused before
      // any of it is written.
      if (piece.size() > max_unpacked - unpacked)
        return std::unexpected("the program unpacks to more than " + std::to_string(max_unpacked >> 20) +
                               " MiB, more than this app takes for a program");
      unpacked += piece.size();
      return write_all(fd, piece);
    });
  });
}

std::expected<CheckedDownload, std::string> fetch_checked(const platform::http::Client& client,
                                                          const DownloadRequest& request) {
  auto file = unnamed_file(request.folder);
  if (!file) return std::unexpected(file.error());

  std::optional<std::uint64_t> announced;
  std::uint64_t written = 0;
  platform::http::Progress progress = request.progress;
  // Wraps the caller's started callback to remember the announced length, still passing it on.
  progress.started = [&](std::optional<std::uint64_t> total) {
    announced = total;
    if (request.progress.started) request.progress.started(total);
  };
  progress.sink = [&](std::string_view chunk) -> std::expected<void, std::string> {
    // An announced length over the limit refuses at the first chunk; otherwise the running total
    // decides: with limit 100 and 90 written, a 20-byte chunk is refused because 20 > 10.
    if ((announced && *announced > request.limit) || chunk.size() > request.limit - written)
      return std::unexpected(too_large_text(request.limit));
    written += chunk.size();
    return write_all(file->get(), chunk);
  };
  auto answer = client.send({.url = request.url, .max_body = request.limit}, progress);
  if (!answer) {
    // A body the client itself cut off at max_body gets the same sentence as one the sink refused.
    if (answer.error().too_large) return std::unexpected(too_large_text(request.limit));
    // A body that broke off keeps the client's text alone, without the not_fetched start.
    if (answer.error().stage == platform::http::Error::Stage::Body) return std::unexpected(answer.error().text);
    return std::unexpected(request.not_fetched + answer.error().text);
  }

  void* map = nullptr;
  // mmap refuses a zero length, so an empty body keeps a null mapping and bytes() is empty.
  if (written > 0) {
    map = ::mmap(nullptr, written, PROT_READ, MAP_PRIVATE, file->get(), 0);
    if (map == MAP_FAILED) return std::unexpected(system_error_text(errno));
  }
  // Built before the check so that any refusal below closes and unmaps the file through the
  // destructor.
  CheckedDownload download(file->release(), map, written);
  // A request with no check is refused rather than handing back bytes nobody checked.
  if (!request.check) return std::unexpected(std::string("the download has nothing to be checked against"));
  if (auto checked = request.check(download.bytes()); !checked) return std::unexpected(checked.error());
  return download;
}

}  // namespace platform::companion
