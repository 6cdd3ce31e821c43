// Files embedded with the light client at build time: its script, its
// WebAssembly (as it is) and the public chain specifications (brotli).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace light_client {

struct EmbeddedFile {
  std::string_view name;
  std::string_view compressed;  // the bytes themselves when `stored`
  std::size_t size = 0;
  bool stored = false;
};

extern const EmbeddedFile embedded_files[];
extern const std::size_t embedded_file_count;

// The decoded file, decoded once per process; a missing name is a fatal stop.
const std::string& embedded_file(std::string_view name);
// A file embedded as it is, read in place; a missing name is a fatal stop.
std::string_view stored_embedded_file(std::string_view name);

}  // namespace light_client
