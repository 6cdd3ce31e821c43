#include "platform/companion/download.hpp"
#include "platform/companion/release.hpp"
#include "platform/http.hpp"
#include "platform/install.hpp"
#include "simplex/core.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

namespace fs = std::filesystem;

namespace {

using Outcome = std::expected<std::string, std::string>;  // installed version or failure text
using platform::companion::CheckedDownload;
using platform::companion::odd_path_part;
using platform::companion::text_member;

std::expected<CheckedDownload, std::string> fetch_verified(SimplexCore& core, const platform::http::Client& client,
                                                           const std::string& url, const std::string& signature,
                                                           std::string_view prefix, bool progress) {
  const SimplexEdition& edition = core.edition;
  if (!url.starts_with(prefix))
    return std::unexpected("the private messages manifest points somewhere other than " + edition.web_host);
  const std::string mismatch = "the private messages program's signature does not match " + edition.brand + "'s key";
  return platform::companion::fetch_checked(
      client, {.url = url,
               .folder = core.folder,
               .not_fetched = "couldn't fetch the private messages program: ",
               .progress = progress ? platform::companion::progress_into(core.status_lock, core.status)
                                    : platform::http::Progress{},
               // The signature covers the bytes as served, still compressed.
               .check = [&](std::string_view bytes) {
                 return platform::companion::verify_release(core.public_key, bytes, signature, mismatch);
               }});
}

Outcome fetch_and_install(SimplexCore& core) {
  const SimplexEdition& edition = core.edition;
  auto client = platform::http::Client::make({.timeout = std::chrono::seconds(600)});
  if (!client) return std::unexpected(client.error());

  const std::string no_program = "no private messages program for " + std::string(simplex_platform_key) + " yet";
  auto release = platform::companion::fetch_release_entry(
      *client, core.manifest_url, simplex_platform_key, simplex_program_prefix,
      {.unreachable = "couldn't reach " + edition.web_host + " for private messages: ",
       .no_program = no_program,
       .odd_version = "the private messages manifest names an odd version"});
  if (!release) return std::unexpected(release.error());
  const std::string& version = release->version;
  const platform::json& entry = release->entry;
  if (simplex_find_program(core.folder) == version) return version;

  const std::string& prefix = edition.download_prefix;
  // Every file is fetched and verified before any is written, so a failure
  // never leaves new libraries beside an old program.
  struct Verified {
    fs::path target;
    CheckedDownload download;
  };
  std::vector<Verified> files;
  const auto libs = entry.find("libs");
  if (libs != entry.end() && libs->is_array()) {
    std::error_code ignored;
    fs::create_directories(core.folder / "lib", ignored);
    for (const auto& library : *libs) {
      const auto name = text_member(library, "name");
      if (!name) return std::unexpected("the private messages manifest names a library without a name");
      if (name->empty() || name->size() > 99 || odd_path_part(*name) || name->starts_with('.'))
        return std::unexpected("the private messages manifest names an odd library");
      const auto url = text_member(library, "url");
      if (!url) return std::unexpected("the private messages manifest names a library without an address");
      const auto signature = text_member(library, "signature");
      if (!signature) return std::unexpected("the private messages manifest carries a library with no signature");
      auto download = fetch_verified(core, *client, *url, *signature, prefix, false);
      if (!download) return std::unexpected(download.error());
      files.push_back({core.folder / "lib" / *name, std::move(*download)});
    }
  }
  const auto url = text_member(entry, "url");
  if (!url) return std::unexpected(no_program);
  const auto signature = text_member(entry, "signature");
  if (!signature) return std::unexpected("the private messages manifest carries no signature");
  auto program = fetch_verified(core, *client, *url, *signature, prefix, true);
  if (!program) return std::unexpected(program.error());

  for (const auto& file : files)
    if (auto installed = simplex_install_file(file.target, file.download); !installed)
      return std::unexpected(installed.error());
  const std::string program_name = std::string(simplex_program_prefix) + version;
  if (auto installed = simplex_install_file(core.folder / program_name, *program); !installed)
    return std::unexpected(installed.error());
  platform::remove_other_versions(core.folder, simplex_program_prefix, program_name);
  return version;
}

}  // namespace

std::optional<std::string> simplex_find_program(const fs::path& folder) {
  return platform::installed_program(folder, simplex_program_prefix);
}

fs::path simplex_part_path(const fs::path& target) {
  return platform::part_path(target, platform::PartName::ReplaceExtension);
}

std::expected<void, std::string> simplex_install_file(const fs::path& target, const CheckedDownload& download) {
  return download.install(target, platform::PartName::ReplaceExtension, CheckedDownload::Packing::Gzip);
}

void simplex_fetch(const std::shared_ptr<SimplexCore>& core) {
  platform::companion::record_fetch_outcome(core->status_lock, core->status, fetch_and_install(*core));
  core->fetching.set(false);
}

void simplex_start_fetch(const std::shared_ptr<SimplexCore>& core) {
  platform::companion::start_fetch(core->fetching, "simplex-fetch", [core] { simplex_fetch(core); });
}
