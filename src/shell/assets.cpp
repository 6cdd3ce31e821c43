#include "shell/shell.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace shell {

AssetTable::AssetTable(std::span<const Asset> entries) : entries_(entries) {}

std::optional<std::string> AssetTable::get(std::string_view path) const {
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
