/*
 * Finds embedded files by name in the build-time table. Stored bytes are returned in place, and
 * compressed files are brotli-decoded once into a process-wide cache guarded by a mutex. Each
 * decoded string is held through a unique_ptr in the map, so references already handed out stay
 * valid as the cache grows.
 */
#include "platform/light_client/embedded.hpp"

#include <brotli/decode.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace light_client {

namespace {
[[noreturn]] void fail(std::string_view what, std::string_view name) {
  std::fprintf(stderr, "light client: %.*s %.*s\n", int(what.size()), what.data(), int(name.size()), name.data());
  std::abort();
}
}  // namespace

namespace {
const EmbeddedFile& find(std::string_view name) {
  for (std::size_t i = 0; i < embedded_file_count; ++i)
    if (embedded_files[i].name == name) return embedded_files[i];
  fail("no embedded file", name);
}
}  // namespace

std::string_view stored_embedded_file(std::string_view name) {
  const EmbeddedFile& file = find(name);
  // A compressed file has no readable bytes in place, so asking for one here is a fatal stop.
  if (!file.stored) fail("embedded file is compressed:", name);
  return file.compressed;
}

const std::string& embedded_file(std::string_view name) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<std::string>, std::less<>> decoded;
  std::lock_guard guard(lock);
  if (auto it = decoded.find(name); it != decoded.end()) return *it->second;
  const EmbeddedFile& file = find(name);
  auto text = std::make_unique<std::string>(file.size, '\0');
  if (file.stored) {
    text->assign(file.compressed);
  } else {
    std::size_t size = file.size;
    // size goes in as the buffer's capacity and comes back as the decoded length; any length other
    // than the table's is a fatal stop.
    if (BrotliDecoderDecompress(file.compressed.size(), reinterpret_cast<const uint8_t*>(file.compressed.data()),
                                &size, reinterpret_cast<uint8_t*>(text->data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != file.size)
      fail("cannot decode embedded file", name);
  }
  return *decoded.emplace(std::string(name), std::move(text)).first->second;
}

}  // namespace light_client
