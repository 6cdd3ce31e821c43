// Download, verification and installation of a node program; the same run
// is the update check at every start.
#include "node/node.hpp"

#include "platform/companion/download.hpp"
#include "platform/companion/release.hpp"
#include "platform/digest.hpp"
#include "platform/files.hpp"
#include "platform/http.hpp"
#include "platform/install.hpp"

namespace fs = std::filesystem;

namespace {

using Outcome = std::expected<std::string, std::string>;  // a version, or a failure text
using platform::companion::CheckedDownload;

// Callers append the transport's own failure text after this prefix.
std::string not_fetched_text(const std::string& url) { return "couldn't fetch " + url + ": "; }

// The most a chain specification may weigh: a runtime and its genesis state,
// a few MiB today.
constexpr std::uint64_t max_spec_bytes = 64ull << 20;

// A chain specification: pinned by digest, kept in memory.
std::expected<std::string, std::string> node_download(const platform::http::Client& client, const std::string& url) {
  // max_body stops the body at max_spec_bytes, 64 MiB, because the spec is kept whole in memory.
  auto response = client.send({.url = url, .max_body = max_spec_bytes});
  if (!response) {
    // A failure while the body is being read is passed on as it is; any earlier failure gets the
    // URL prefix.
    if (response.error().stage == platform::http::Error::Stage::Body) return std::unexpected(response.error().text);
    return std::unexpected(not_fetched_text(url) + response.error().text);
  }
  return std::move(response->body);
}

// A program: into the node folder, with progress, checked before anything of it is installed.
std::expected<CheckedDownload, std::string> node_download_program(FullNode& node,
                                                                  const platform::http::Client& client,
                                                                  const std::string& url,
                                                                  platform::companion::Check check) {
  // The same checked fetch the exchange uses. Bytes go into the node folder, progress goes into
  // the node status under its lock, and nothing is installed unless check accepts the bytes.
  return platform::companion::fetch_checked(
      client, {.url = url,
               .folder = node.folder,
               .not_fetched = not_fetched_text(url),
               .progress = platform::companion::progress_into(node.status_lock, node.status),
               .check = std::move(check)});
}

// Shared by the vetting before download and the byte verification after it, so both failures read
// the same.
constexpr std::string_view signature_mismatch = "the node program's signature does not match Ostravine's key";

// Installs the checked download as prefix plus version, unpacking it or not as packing says. Only
// then are the other versions removed, so a failed install keeps the old program.
std::expected<void, std::string> node_install_program(FullNode& node, const std::string& version,
                                                      const CheckedDownload& download,
                                                      CheckedDownload::Packing packing) {
  const std::string name = node.row.program_prefix + version;
  if (auto installed = download.install(node.folder / name, platform::PartName::Append, packing); !installed)
    return std::unexpected(installed.error());
  platform::remove_other_versions(node.folder, node.row.program_prefix, name);
  return {};
}

// The failure text for both a missing platform entry and an entry without a url.
std::string no_program_text(const NodeEnv& env) { return "no node program for " + env.platform_key + " yet"; }

// The path for a row that pins its version. The chain spec and the program are each checked
// against digests carried in the row, with no manifest or signature involved.
Outcome fetch_omni(FullNode& node, const platform::http::Client& client) {
  const FullNodeRow& row = node.row;
  const NodeEnv& env = *node.env;
  const std::string& version = *row.version;

  const fs::path spec_path = node.folder / "spec.json";
  const auto current = platform::read_file(spec_path);
  // The spec is downloaded again only when the file is missing or its digest differs from the
  // row's. A file that still matches costs no request.
  if (!current || platform::digest_text(*current) != row.spec_digest.value_or("")) {
    auto spec = node_download(client, row.spec_url.value_or(""));
    if (!spec) return std::unexpected(spec.error());
    // The downloaded spec is checked again before it is written, so a mismatch leaves the file on
    // disk as it was.
    if (platform::digest_text(*spec) != row.spec_digest.value_or(""))
      return std::unexpected("the chain spec isn't the one this app was built to trust");
    if (auto written = platform::replace_file(spec_path, *spec); !written) return std::unexpected(written.error());
  }

  // This check comes after the spec step, so the spec is brought in line even when the program is
  // already current.
  if (node_find_program(node) == version) return version;

  const FullNodeDownload* download = nullptr;
  // The loop does not stop at the first match: with several entries for one platform, the last one
  // is used.
  for (const auto& candidate : row.downloads)
    if (candidate.platform == env.platform_key) download = &candidate;
  if (!download) return std::unexpected(no_program_text(env));

  auto program = node_download_program(node, client, download->url,
                                       [&](std::string_view bytes) -> std::expected<void, std::string> {
                                         if (platform::digest_text(bytes) != download->digest)
                                           return std::unexpected(
                                               "the node program isn't the one this app was built to trust");
                                         return {};
                                       });
  if (!program) return std::unexpected(program.error());
  if (auto installed = node_install_program(node, version, *program, CheckedDownload::Packing::Plain); !installed)
    return std::unexpected(installed.error());
  return version;
}

// The path for a row with no pinned version. The version comes from the maker's manifest, and the
// program is checked by its signature, as in the exchange's own fetch.
Outcome fetch_maker(FullNode& node, const platform::http::Client& client) {
  const NodeEnv& env = *node.env;
  auto release = platform::companion::fetch_release_entry(
      client, env.manifest_url, env.platform_key,
      {.unreachable = "couldn't reach " + env.maker_host + " for the node program: ",
       .no_program = no_program_text(env),
       .odd_version = "the node manifest names an odd version",
       .unreadable = "couldn't read the node manifest: "});
  if (!release) return std::unexpected(release.error());
  const std::string& version = release->version;
  if (node_find_program(node) == version) return version;

  const auto url = platform::companion::text_member(release->entry, "url");
  if (!url) return std::unexpected(no_program_text(env));
  const auto signature = platform::companion::text_member(release->entry, "signature");
  if (!signature) return std::unexpected("the node manifest carries no signature");
  // The link must start with the environment's download_prefix before anything is fetched from it.
  if (!url->starts_with(env.download_prefix))
    return std::unexpected("the node manifest points somewhere other than " + env.maker_host);

  // Vetted before the download, together with when the installed release was signed. The result
  // later verifies the bytes and supplies signed_at.
  auto vetted = platform::companion::vet_release({.public_key = env.public_key,
                                                  .installed_at = platform::companion::installed_release_time(node.folder, node.row.program_prefix),
                                                  .program = "the node program",
                                                  .mismatch = signature_mismatch},
                                                 *signature, *url);
  if (!vetted) return std::unexpected(vetted.error());

  // The signature covers the bytes as they came, still compressed.
  auto program = node_download_program(node, client, *url, [&](std::string_view bytes) {
    return platform::companion::verify_vetted(*vetted, bytes, signature_mismatch);
  });
  if (!program) return std::unexpected(program.error());
  // Gzip here, unlike the digest path: the signature was checked on the compressed bytes, which
  // are unpacked only now.
  if (auto installed = node_install_program(node, version, *program, CheckedDownload::Packing::Gzip); !installed)
    return std::unexpected(installed.error());
  // A failure here is reported even though the new program is already installed.
  if (auto kept = platform::companion::keep_release_time(node.folder, vetted->signed_at); !kept)
    return std::unexpected("the node program was installed, but when its release was signed couldn't be kept: " +
                           kept.error());
  return version;
}

}  // namespace

// Builds one client for the whole run, then takes the digest path when the row pins a version and
// the manifest path when it doesn't.
Outcome node_fetch_outcome(FullNode& node) {
  platform::http::Options options;
  options.timeout = node.env->http_timeout;
  // A test CA file, when the environment gives one, is handed to the client.
  options.test_ca_file = node.env->ca_file;
  // The public code host answers its release downloads with a redirect;
  // what arrives is checked by digest or signature either way.
  options.follow_redirects = true;
  // This thread is the download's own: after a failure it waits its turn.
  options.while_backing_off = platform::http::WhileBackingOff::Wait;
  auto client = platform::http::Client::make(options);
  if (!client) return std::unexpected(client.error());
  if (node.row.version) return fetch_omni(node, *client);
  return fetch_maker(node, *client);
}

void node_start_fetch(const std::shared_ptr<FullNode>& node) {
  // The thread name carries the row's id, so each node's fetch thread has its own name. The lambda
  // holds a copy of the shared pointer, so the node lives as long as the thread.
  platform::companion::start_fetch(node->fetching, "full-node-fetch-" + node->row.id, [node] {
    platform::companion::record_fetch_outcome(node->status_lock, node->status, node_fetch_outcome(*node));
  });
}
