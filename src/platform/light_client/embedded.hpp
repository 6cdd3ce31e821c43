// Files embedded with the light client at build time: its script, its
// WebAssembly and the public chain specifications (brotli-compressed).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace light_client {

struct EmbeddedFile {
  std::string_view name;
  std::string_view compressed;
  std::size_t size = 0;
};

extern const EmbeddedFile embedded_files[];
extern const std::size_t embedded_file_count;

// The decoded file, decoded once per process; a missing name is a fatal stop.
const std::string& embedded_file(std::string_view name);
// A fresh decoded copy that nobody keeps (for a file needed once).
std::string decode_embedded_file(std::string_view name);

}  // namespace light_client
