// A companion program's download, held on disk rather than in memory: the
// body streams into an unnamed temporary file of the program's own folder,
// no larger than `max_download_bytes`; it is checked (signature or digest)
// over the bytes as they came, and only a checked download is unpacked into
// the program's ".part" file and renamed into place.
#pragma once

#include "platform/http.hpp"
#include "platform/install.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform::companion {

// The most a program's download may weigh, as for the app's own update.
inline constexpr std::uint64_t max_download_bytes = 512ull << 20;
// The most a program may weigh once unpacked: a small gzip can unpack to
// far more than any program.
inline constexpr std::uint64_t max_program_bytes = 512ull << 20;

// What a download must pass before any of it is written under a program's
// name: nothing, or the failure text.
using Check = std::function<std::expected<void, std::string>(std::string_view bytes)>;

struct DownloadRequest {
  std::string url;
  std::filesystem::path folder;        // the program's folder: the temporary file lives there
  std::string not_fetched;             // put before the client's text when the request fails or answers an error
  platform::http::Progress progress;   // what the member is shown, if anything
  Check check;
  std::uint64_t limit = max_download_bytes;  // whole MiB
};

// A download that passed its check, read through a read-only mapping of its
// unnamed file. Gone with the object; nothing of it stays on disk.
class CheckedDownload {
 public:
  CheckedDownload(CheckedDownload&& other) noexcept;
  CheckedDownload& operator=(CheckedDownload&&) = delete;
  CheckedDownload(const CheckedDownload&) = delete;
  ~CheckedDownload();

  std::string_view bytes() const { return {static_cast<const char*>(map_), size_}; }

  // Writes the program (gzip unpacked, or the bytes as they came) to the
  // temporary name of `target`, mode 0755, flushed, and renames it onto
  // `target`. Unpacking stops at once past `max_unpacked` and the temporary
  // file is removed. On failure the system's or the unpacker's own text.
  enum class Packing { Gzip, Plain };
  std::expected<void, std::string> install(const std::filesystem::path& target, PartName how, Packing packing,
                                           std::uint64_t max_unpacked = max_program_bytes) const;

 private:
  friend std::expected<CheckedDownload, std::string> fetch_checked(const platform::http::Client&,
                                                                   const DownloadRequest&);
  CheckedDownload(int fd, void* map, std::size_t size) : fd_(fd), map_(map), size_(size) {}
  int fd_ = -1;
  void* map_ = nullptr;
  std::size_t size_ = 0;
};

// Fetches `request.url` into the folder's unnamed temporary file and checks
// it. Failures: `not_fetched` and the client's text when the request can't be
// sent or answers 400 to 599; a plain sentence past `limit`; the
// read's, the file's or the check's own text otherwise.
std::expected<CheckedDownload, std::string> fetch_checked(const platform::http::Client& client,
                                                          const DownloadRequest& request);

}  // namespace platform::companion
