/*
 * Installs the latest private messages program and its libraries from the edition's manifest, on a
 * thread of its own. fetch_and_install reads the manifest entry for this platform and plans each
 * file by checking its address and vetting its signature. It then downloads and verifies every
 * file, and only after that installs them, libraries first. Afterwards other program versions are
 * removed and the release's signing time is kept. simplex_fetch records the outcome in the shared
 * status and then clears the fetching flag that simplex_start_fetch passes to start_fetch.
 */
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

// A file of the release, judged by its signature before any byte of it is fetched.
struct Planned {
  fs::path target;
  std::string url;
  platform::companion::VettedRelease release;
};

std::string mismatch_text(const SimplexEdition& edition) {
  return "the private messages program's signature does not match " + edition.brand + "'s key";
}

// Refuses any address outside the edition's download prefix before the signature is looked at,
// then vets the signature against the core's public key. The vetted release is kept so the
// downloaded bytes can be checked against it later.
std::expected<Planned, std::string> plan(const SimplexCore& core, fs::path target, const std::string& url,
                                         const std::string& signature, std::string_view what,
                                         std::optional<long long> installed_at) {
  const SimplexEdition& edition = core.edition;
  if (!url.starts_with(edition.download_prefix))
    return std::unexpected("the private messages manifest points somewhere other than " + edition.web_host);
  const std::string mismatch = mismatch_text(edition);
  auto vetted = platform::companion::vet_release(
      {.public_key = core.public_key, .installed_at = installed_at, .program = what, .mismatch = mismatch}, signature,
      url);
  if (!vetted) return std::unexpected(vetted.error());
  return Planned{std::move(target), url, std::move(*vetted)};
}

// Only the program's download reports progress into the shared status; libraries are fetched with
// an empty progress callback.
std::expected<CheckedDownload, std::string> fetch_verified(SimplexCore& core, const platform::http::Client& client,
                                                           const Planned& file, bool progress) {
  const std::string mismatch = mismatch_text(core.edition);
  return platform::companion::fetch_checked(
      client, {.url = file.url,
               .folder = core.folder,
               .not_fetched = "couldn't fetch the private messages program: ",
               .progress = progress ? platform::companion::progress_into(core.status_lock, core.status)
                                    : platform::http::Progress{},
               // The signature covers the bytes as served, still compressed.
               .check = [&](std::string_view bytes) {
                 return platform::companion::verify_vetted(file.release, bytes, mismatch);
               }});
}

Outcome fetch_and_install(SimplexCore& core) {
  const SimplexEdition& edition = core.edition;
  // The whole program may take long; the manifest has a short limit of its
  // own. This thread is the download's own, so after a failure it waits its turn.
  auto client = platform::http::Client::make(
      {.timeout = std::chrono::seconds(600), .while_backing_off = platform::http::WhileBackingOff::Wait});
  if (!client) return std::unexpected(client.error());

  const std::string no_program = "no private messages program for " + std::string(simplex_platform_key) + " yet";
  auto release = platform::companion::fetch_release_entry(
      *client, core.manifest_url, simplex_platform_key,
      {.unreachable = "couldn't reach " + edition.web_host + " for private messages: ",
       .no_program = no_program,
       .odd_version = "the private messages manifest names an odd version",
       .unreadable = "couldn't read the private messages manifest: "});
  if (!release) return std::unexpected(release.error());
  const std::string& version = release->version;
  const platform::json& entry = release->entry;
  // When the installed program already has the manifest's version, that version is returned and
  // nothing is fetched, libraries included.
  if (simplex_find_program(core.folder) == version) return version;

  // Every file is judged, then fetched and verified, before any is written,
  // so a failure never leaves new libraries beside an old program.
  const auto installed_at = platform::companion::installed_release_time(core.folder, simplex_program_prefix);
  std::vector<Planned> libraries;
  const auto libs = entry.find("libs");
  if (libs != entry.end() && libs->is_array()) {
    for (const auto& library : *libs) {
      const auto name = text_member(library, "name");
      if (!name) return std::unexpected("the private messages manifest names a library without a name");
      // A library name must be 1 to 99 characters, pass odd_path_part and not start with a dot,
      // since it becomes a file name under lib in the core's folder.
      if (name->empty() || name->size() > 99 || odd_path_part(*name) || name->starts_with('.'))
        return std::unexpected("the private messages manifest names an odd library");
      const auto url = text_member(library, "url");
      if (!url) return std::unexpected("the private messages manifest names a library without an address");
      const auto signature = text_member(library, "signature");
      if (!signature) return std::unexpected("the private messages manifest carries a library with no signature");
      auto planned = plan(core, core.folder / "lib" / *name, *url, *signature, "a private messages library", installed_at);
      if (!planned) return std::unexpected(planned.error());
      libraries.push_back(std::move(*planned));
    }
  }
  const auto url = text_member(entry, "url");
  // An entry with no program address gets the same text that is passed as no_program for a missing
  // entry.
  if (!url) return std::unexpected(no_program);
  const auto signature = text_member(entry, "signature");
  if (!signature) return std::unexpected("the private messages manifest carries no signature");
  // The program's file is the prefix followed by the version, so version "2.1" gives the prefix
  // then "2.1"; start_program builds the same path from the installed version.
  const std::string program_name = std::string(simplex_program_prefix) + version;
  auto program_plan = plan(core, core.folder / program_name, *url, *signature, "the private messages program", installed_at);
  if (!program_plan) return std::unexpected(program_plan.error());

  struct Verified {
    fs::path target;
    CheckedDownload download;
  };
  std::vector<Verified> files;
  // The lib directory is made only when there are libraries, and a failure to make it is not
  // checked here.
  if (!libraries.empty()) {
    std::error_code ignored;
    fs::create_directories(core.folder / "lib", ignored);
  }
  for (const auto& library : libraries) {
    auto download = fetch_verified(core, *client, library, false);
    if (!download) return std::unexpected(download.error());
    files.push_back({library.target, std::move(*download)});
  }
  auto program = fetch_verified(core, *client, *program_plan, true);
  if (!program) return std::unexpected(program.error());

  // Libraries are written before the program, so a failed library write stops the install before
  // the program file is replaced.
  for (const auto& file : files)
    if (auto installed = simplex_install_file(file.target, file.download); !installed)
      return std::unexpected(installed.error());
  if (auto installed = simplex_install_file(program_plan->target, *program); !installed)
    return std::unexpected(installed.error());
  // Other versions are removed only after the new program is in place.
  platform::remove_other_versions(core.folder, simplex_program_prefix, program_name);
  // A failure to keep the signing time is reported as a failure even though the files are already
  // installed.
  if (auto kept = platform::companion::keep_release_time(core.folder, program_plan->release.signed_at); !kept)
    return std::unexpected(
        "the private messages program was installed, but when its release was signed couldn't be kept: " + kept.error());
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

// The outcome goes into the status before the flag is cleared, so by the time no fetch reads as
// running, the status already holds its result or error.
void simplex_fetch(const std::shared_ptr<SimplexCore>& core) {
  platform::companion::record_fetch_outcome(core->status_lock, core->status, fetch_and_install(*core));
  core->fetching.set(false);
}

void simplex_start_fetch(const std::shared_ptr<SimplexCore>& core) {
  platform::companion::start_fetch(core->fetching, "simplex-fetch", [core] { simplex_fetch(core); });
}
