// ---------------------------------------------------------------------------
// Outside data of the full-node table: download addresses, pinned digests,
// the pinned Kreivo commit and boot nodes. Kept in this one file so a release
// can replace them together.
//
// STAND-INS: every pinned digest, the Kreivo commit and the Kreivo boot nodes
// below are placeholders; the real values could not be learned on the
// machine this was written on. A placeholder digest matches no file, so until
// they are replaced the omni nodes refuse their downloads rather than run
// something unchecked. The maker's node is given the chain module's built-in
// specification of the maker's chain.
// ---------------------------------------------------------------------------
#include "node/table.hpp"

#include "platform/identity.hpp"
#include "platform/services.hpp"

namespace {

// The public code host and its raw-file service.
constexpr std::string_view code_host = identity::code_host;
constexpr std::string_view raw_host = identity::raw_host;

constexpr std::string_view omni_release = "stable2609-1";
constexpr std::string_view omni_path = "/paritytech/polkadot-sdk/releases/download/polkadot-stable2609-1/polkadot-omni-node";

// STAND-IN digests (SHA-256 of each file).
constexpr std::string_view omni_linux_digest = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view omni_darwin_digest = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view kreivo_spec_digest = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view asset_hub_spec_digest = "0000000000000000000000000000000000000000000000000000000000000000";

// STAND-IN: the Kreivo repository commit whose chain specification is trusted.
constexpr std::string_view kreivo_commit = "0000000000000000000000000000000000000000";

// STAND-IN boot nodes (documentation addresses): the first two name one peer
// at two addresses, the third another peer.
constexpr std::string_view kreivo_peer_a = "12D3KooWStandInKreivoBootNodePeerA111111111111111";
constexpr std::string_view kreivo_peer_b = "12D3KooWStandInKreivoBootNodePeerB111111111111111";

std::vector<FullNodeDownload> omni_downloads() {
  const std::string url = std::string(code_host) + std::string(omni_path);
  return {
      {"linux-x86_64", url, std::string(omni_linux_digest)},
      {"darwin-aarch64", url + "-aarch64-apple-darwin", std::string(omni_darwin_digest)},
  };
}

std::vector<FullNodeRow> make_table() {
  FullNodeRow maker{.id = "ostravine", .folder = "node", .program_prefix = "tamsels-node-"};

  FullNodeRow kreivo{
      .id = "kreivo",
      .folder = "node-kreivo",
      .program_prefix = "polkadot-omni-node-",
      .version = std::string(omni_release),
      .downloads = omni_downloads(),
      .spec_url = std::string(raw_host) + "/virto-network/kreivo/" + std::string(kreivo_commit) +
                  "/chain-spec-generator/src/spec/live/kreivo_kusama_chainspec.json",
      .spec_digest = std::string(kreivo_spec_digest),
      .boot_nodes = {
          "/ip4/192.0.2.10/tcp/30333/p2p/" + std::string(kreivo_peer_a),
          "/ip4/192.0.2.11/tcp/30333/p2p/" + std::string(kreivo_peer_a),
          "/ip4/192.0.2.12/tcp/30333/p2p/" + std::string(kreivo_peer_b),
      }};

  FullNodeRow asset_hub{
      .id = "asset-hub",
      .folder = "node-asset-hub",
      .program_prefix = "polkadot-omni-node-",
      .version = std::string(omni_release),
      .downloads = omni_downloads(),
      .spec_url = std::string(raw_host) +
                  "/paritytech/polkadot-sdk/polkadot-stable2609-1/cumulus/parachains/chain-specs/asset-hub-kusama.json",
      .spec_digest = std::string(asset_hub_spec_digest),
      .boot_nodes = {}};

  return {maker, kreivo, asset_hub};
}

}  // namespace

const std::vector<FullNodeRow>& full_node_table() {
  static const std::vector<FullNodeRow> table = make_table();
  return table;
}

const FullNodeRow* full_node_row(std::string_view id) {
  for (const auto& row : full_node_table())
    if (row.id == id) return &row;
  return nullptr;
}

std::string node_manifest_url() { return "https://" + std::string(services::maker_web_host) + "/app/node/latest.json"; }

std::string node_download_prefix() { return "https://" + std::string(services::maker_web_host) + "/app/node/"; }
