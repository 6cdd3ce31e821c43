#include "shell/shell.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace shell {

TraceFile::TraceFile(const char* variable) {
  const char* file = std::getenv(variable);
  if (file && *file) fd_ = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void TraceFile::note(std::string_view what) const {
  if (fd_ < 0) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::string line = std::to_string(std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
  if (!what.empty()) line.append(" ").append(what);
  line += '\n';
  [[maybe_unused]] const auto written = ::write(fd_, line.data(), line.size());
}

AssetTable::AssetTable(std::span<const Asset> entries) : entries_(entries) {}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  // For the first-page benchmark: every page file asked for, so the bench sees
  // what the program itself loads before and after first paint.
  static const TraceFile asked("VANTLE_ASSET_TRACE");
  asked.note(path);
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
