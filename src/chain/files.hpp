// The module's database files: read whole, written whole.
#pragma once

#include <filesystem>
#include <string>

namespace chain_files {

// The file's whole content as UTF-8 text; the empty text when it can't be
// read or isn't UTF-8.
std::string read_or_empty(const std::filesystem::path& path);
// Written to a temporary file and renamed, so a reader never meets half a
// database; failures are ignored (the next save writes again).
void write_whole(const std::filesystem::path& path, const std::string& text);

}  // namespace chain_files
