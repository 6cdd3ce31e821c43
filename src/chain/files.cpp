/*
 * Reads and writes the module's database files whole. Reading gives the empty text on any failure,
 * including content that isn't valid UTF-8 (checked with GLib). Writing goes through a sibling
 * file named after the target plus ".tmp", which is then renamed over the target.
 */
#include "chain/files.hpp"

#include <glib.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace chain_files {

std::string read_or_empty(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return {};
  std::string text = out.str();
  if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return {};
  return text;
}

void write_whole(const fs::path& path, const std::string& text) {
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << text;
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      return;
    }
  }
  std::error_code error;
  fs::rename(temp, path, error);
  // A failed rename leaves the earlier file as it was and removes the temporary one.
  if (error) fs::remove(temp, error);
}

}  // namespace chain_files
