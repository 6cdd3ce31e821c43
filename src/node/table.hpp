// The built-in table of full nodes this program can run, and the outside
// addresses it downloads them from. The values live in table.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One pinned download of a node program, per platform.
struct FullNodeDownload {
  std::string platform;  // "linux-x86_64", "darwin-aarch64"
  std::string url;
  std::string digest;  // SHA-256, 64 lower-case hex digits
};

struct FullNodeRow {
  std::string id;              // key in NodeState, the commands' `chain`
  std::string folder;          // folder under the application data folder
  std::string program_prefix;  // installed program: prefix + version
  // A pinned release: present on rows that run the public omni node, absent
  // on the maker's row, whose version comes from its signed manifest.
  std::optional<std::string> version;
  std::vector<FullNodeDownload> downloads;
  std::optional<std::string> spec_url;
  std::optional<std::string> spec_digest;
  std::vector<std::string> boot_nodes;
};

// The three rows, in order: "ostravine", "kreivo", "asset-hub".
const std::vector<FullNodeRow>& full_node_table();
const FullNodeRow* full_node_row(std::string_view id);

// The platform key of this build.
inline constexpr std::string_view node_platform_key = "linux-x86_64";

// Where the maker's node program comes from: the signed manifest and the
// prefix every download it names must start with.
std::string node_manifest_url();
std::string node_download_prefix();
