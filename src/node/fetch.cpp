// Download, verification and installation of a node program; the same run
// is the update check at every start.
#include "node/node.hpp"

#include "platform/text.hpp"
#include "platform/digest.hpp"
#include "platform/files.hpp"
#include "platform/gzip.hpp"
#include "platform/http.hpp"
#include "platform/install.hpp"
#include "platform/minisign.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Outcome = std::expected<std::string, std::string>;  // a version, or a failure text

std::expected<std::string, std::string> node_download(FullNode& node, const platform::http::Client& client,
                                                      const std::string& url, bool progress) {
  platform::http::Progress report;
  if (progress) {
    report.started = [&node](std::optional<std::uint64_t> total) {
      std::lock_guard lock(node.status_lock);
      node.status.fetch_total = total;
    };
    report.received = [&node](std::uint64_t received) {
      std::lock_guard lock(node.status_lock);
      node.status.fetched_bytes = received;
    };
  }
  auto response = client.get(url, report);
  if (!response) {
    if (response.error().stage == platform::http::Error::Stage::Body) return std::unexpected(response.error().text);
    return std::unexpected("couldn't fetch " + url + ": " + response.error().text);
  }
  return std::move(response->body);
}

std::expected<void, std::string> node_verify_signature(std::string_view bytes, const std::string& signature,
                                                       const std::string& public_key) {
  auto key_text = platform::decode_base64_text(public_key);
  if (!key_text) return std::unexpected(key_text.error());
  auto signature_text = platform::decode_base64_text(signature);
  if (!signature_text) return std::unexpected(signature_text.error());
  auto key = platform::minisign::parse_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto parsed = platform::minisign::parse_signature(*signature_text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!platform::minisign::verify(*key, *parsed, bytes))
    return std::unexpected("the node program's signature does not match Ostravine's key");
  return {};
}

std::expected<void, std::string> node_install_program(FullNode& node, const std::string& version,
                                                      std::string_view bytes) {
  const std::string name = node.row.program_prefix + version;
  if (auto installed = platform::install_program(node.folder / name, bytes, platform::PartName::Append); !installed)
    return std::unexpected(installed.error());
  platform::remove_other_versions(node.folder, node.row.program_prefix, name);
  return {};
}

std::string no_program_text(const NodeEnv& env) { return "no node program for " + env.platform_key + " yet"; }

Outcome fetch_omni(FullNode& node, const platform::http::Client& client) {
  const FullNodeRow& row = node.row;
  const NodeEnv& env = *node.env;
  const std::string& version = *row.version;

  const fs::path spec_path = node.folder / "spec.json";
  const auto current = platform::read_file(spec_path);
  if (!current || platform::digest_text(*current) != row.spec_digest.value_or("")) {
    auto spec = node_download(node, client, row.spec_url.value_or(""), false);
    if (!spec) return std::unexpected(spec.error());
    if (platform::digest_text(*spec) != row.spec_digest.value_or(""))
      return std::unexpected("the chain spec isn't the one this app was built to trust");
    if (auto written = platform::replace_file(spec_path, *spec); !written) return std::unexpected(written.error());
  }

  if (node_find_program(node) == version) return version;

  const FullNodeDownload* download = nullptr;
  for (const auto& candidate : row.downloads)
    if (candidate.platform == env.platform_key) download = &candidate;
  if (!download) return std::unexpected(no_program_text(env));

  auto bytes = node_download(node, client, download->url, true);
  if (!bytes) return std::unexpected(bytes.error());
  if (platform::digest_text(*bytes) != download->digest)
    return std::unexpected("the node program isn't the one this app was built to trust");
  if (auto installed = node_install_program(node, version, *bytes); !installed)
    return std::unexpected(installed.error());
  return version;
}

Outcome fetch_maker(FullNode& node, const platform::http::Client& client) {
  const NodeEnv& env = *node.env;
  const std::string unreachable = "couldn't reach " + env.maker_host + " for the node program: ";

  auto answer = client.get(env.manifest_url);
  if (!answer) return std::unexpected(unreachable + answer.error().text);
  platform::json manifest;
  try {
    manifest = platform::json::parse(answer->body);
  } catch (const platform::json::exception& error) {
    return std::unexpected(unreachable + error.what());
  }

  const platform::json* entry = nullptr;
  if (manifest.is_object() && manifest.contains("platforms") && manifest["platforms"].is_object() &&
      manifest["platforms"].contains(env.platform_key))
    entry = &manifest["platforms"][env.platform_key];
  if (!entry || !entry->is_object() || !entry->contains("version") || !(*entry)["version"].is_string())
    return std::unexpected(no_program_text(env));
  const std::string version = (*entry)["version"].get<std::string>();
  // The version becomes a file name in the node folder.
  if (version.find('/') != std::string::npos || version.find('\\') != std::string::npos ||
      version.find("..") != std::string::npos)
    return std::unexpected("the node manifest names an odd version");

  if (node_find_program(node) == version) return version;

  if (!entry->contains("url") || !(*entry)["url"].is_string()) return std::unexpected(no_program_text(env));
  if (!entry->contains("signature") || !(*entry)["signature"].is_string())
    return std::unexpected("the node manifest carries no signature");
  const std::string url = (*entry)["url"].get<std::string>();
  const std::string signature = (*entry)["signature"].get<std::string>();
  if (!url.starts_with(env.download_prefix))
    return std::unexpected("the node manifest points somewhere other than " + env.maker_host);

  auto bytes = node_download(node, client, url, true);
  if (!bytes) return std::unexpected(bytes.error());
  // The signature covers the bytes as they came, still compressed.
  if (auto verified = node_verify_signature(*bytes, signature, env.public_key); !verified)
    return std::unexpected(verified.error());
  auto program = platform::gunzip(*bytes);
  if (!program) return std::unexpected(program.error());
  if (auto installed = node_install_program(node, version, *program); !installed)
    return std::unexpected(installed.error());
  return version;
}

void node_fetch(std::shared_ptr<FullNode> node) {
  const std::string name = "full-node-fetch-" + node->row.id;
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  const Outcome outcome = node_fetch_outcome(*node);
  {
    std::lock_guard lock(node->fetching_lock);
    node->fetching = false;
  }
  std::lock_guard lock(node->status_lock);
  node->status.fetched_bytes.reset();
  node->status.fetch_total.reset();
  if (outcome) {
    node->status.version = *outcome;
    node->status.error.reset();
  } else if (!node->status.version) {
    // A failed update check of an installed node stays silent.
    node->status.error = outcome.error();
  }
}

}  // namespace

Outcome node_fetch_outcome(FullNode& node) {
  platform::http::Options options;
  options.timeout = node.env->http_timeout;
  options.test_ca_file = node.env->ca_file;
  // The public code host answers its release downloads with a redirect;
  // what arrives is checked by digest or signature either way.
  options.follow_redirects = true;
  auto client = platform::http::Client::make(options);
  if (!client) return std::unexpected(client.error());
  if (node.row.version) return fetch_omni(node, *client);
  return fetch_maker(node, *client);
}

void node_start_fetch(const std::shared_ptr<FullNode>& node) {
  {
    std::lock_guard lock(node->fetching_lock);
    if (node->fetching) return;
    node->fetching = true;
  }
  try {
    std::thread(node_fetch, node).detach();
  } catch (const std::system_error&) {
    // Without a thread no download runs; let a later switch try again.
    std::lock_guard lock(node->fetching_lock);
    node->fetching = false;
  }
}
