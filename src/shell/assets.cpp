#include "shell/shell.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace shell {

namespace {

// For the first-page benchmark: with VANTLE_ASSET_TRACE naming a file, every
// page file asked for, one a line with the monotonic time in nanoseconds, so
// the bench sees what the program itself loads before and after first paint.
void trace_asked(std::string_view path) {
  static const int fd = [] {
    const char* file = std::getenv("VANTLE_ASSET_TRACE");
    return file && *file ? ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  }();
  if (fd < 0) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::string line =
      std::to_string(std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec) + " " + std::string(path) + "\n";
  [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
}

}  // namespace

AssetTable::AssetTable(std::span<const Asset> entries) : entries_(entries) {}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  trace_asked(path);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Asset& a) { return a.path == path; });
  if (it == entries_.end() || it->path.empty()) return std::nullopt;
  // Each lookup decodes into its own buffer; nothing is cached.
  std::string out(it->size, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(it->compressed.size(), reinterpret_cast<const uint8_t*>(it->compressed.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS)
    fatal("an embedded page file is damaged: " + std::string(path));
  out.resize(size);
  return out;
}

}  // namespace shell
