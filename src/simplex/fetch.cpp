#include "platform/install.hpp"
#include "platform/text.hpp"
#include "platform/gzip.hpp"
#include "platform/http.hpp"
#include "platform/install.hpp"
#include "platform/minisign.hpp"
#include "simplex/core.hpp"

#include <nlohmann/json.hpp>
#include <pthread.h>

#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Outcome = std::expected<std::string, std::string>;  // installed version or failure text

bool odd_path_part(std::string_view text) {
  return text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos ||
         text.find("..") != std::string_view::npos;
}

std::expected<std::string, std::string> fetch_verified(SimplexCore& core, const platform::http::Client& client,
                                                       const std::string& url, const std::string& signature,
                                                       std::string_view prefix, bool progress) {
  const SimplexEdition& edition = core.edition;
  if (!url.starts_with(prefix))
    return std::unexpected("the private messages manifest points somewhere other than " + edition.web_host);
  platform::http::Progress report;
  if (progress) {
    report.started = [&core](std::optional<std::uint64_t> total) {
      std::lock_guard lock(core.status_lock);
      core.status.fetch_total = total;
    };
    report.received = [&core](std::uint64_t received) {
      std::lock_guard lock(core.status_lock);
      core.status.fetched_bytes = received;
    };
  }
  auto response = client.get(url, report);
  if (!response) {
    if (response.error().stage == platform::http::Error::Stage::Body) return std::unexpected(response.error().text);
    return std::unexpected("couldn't fetch the private messages program: " + response.error().text);
  }
  auto key_text = platform::decode_base64_text(core.public_key);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = platform::minisign::parse_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto signature_text = platform::decode_base64_text(signature);
  if (!signature_text) return std::unexpected(signature_text.error());
  auto parsed = platform::minisign::parse_signature(*signature_text);
  if (!parsed) return std::unexpected(parsed.error());
  // The signature covers the bytes as served, still compressed.
  if (!platform::minisign::verify(*key, *parsed, response->body))
    return std::unexpected("the private messages program's signature does not match " + edition.brand + "'s key");
  return platform::gunzip(response->body);
}

Outcome fetch_and_install(SimplexCore& core) {
  const SimplexEdition& edition = core.edition;
  auto client = platform::http::Client::make({.timeout = std::chrono::seconds(600)});
  if (!client) return std::unexpected(client.error());

  auto answer = client->get(core.manifest_url);
  if (!answer) return std::unexpected("couldn't reach " + edition.web_host + " for private messages: " + answer.error().text);
  const auto manifest = nlohmann::json::parse(answer->body, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded())
    return std::unexpected("couldn't reach " + edition.web_host +
                           " for private messages: the manifest isn't JSON");

  const std::string no_program = "no private messages program for " + std::string(simplex_platform_key) + " yet";
  const nlohmann::json* entry = nullptr;
  if (manifest.is_object()) {
    const auto platforms = manifest.find("platforms");
    if (platforms != manifest.end() && platforms->is_object()) {
      const auto found = platforms->find(simplex_platform_key);
      if (found != platforms->end() && found->is_object()) entry = &*found;
    }
  }
  const auto text_of = [](const nlohmann::json& object, std::string_view key) -> std::optional<std::string> {
    const auto value = object.find(key);
    if (value == object.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  };
  const auto version = entry ? text_of(*entry, "version") : std::nullopt;
  if (!version) return std::unexpected(no_program);
  if (odd_path_part(*version)) return std::unexpected("the private messages manifest names an odd version");
  if (simplex_find_program(core.folder) == version) return *version;

  const std::string& prefix = edition.download_prefix;
  // Every file is fetched and verified before any is written, so a failure
  // never leaves new libraries beside an old program.
  struct Verified {
    fs::path target;
    std::string bytes;
  };
  std::vector<Verified> files;
  const auto libs = entry->find("libs");
  const bool has_libs = libs != entry->end() && libs->is_array();
  if (has_libs) {
    for (const auto& library : *libs) {
      const auto name = library.is_object() ? text_of(library, "name") : std::nullopt;
      if (!name) return std::unexpected("the private messages manifest names a library without a name");
      if (name->empty() || name->size() > 99 || odd_path_part(*name) || name->starts_with('.'))
        return std::unexpected("the private messages manifest names an odd library");
      const auto url = text_of(library, "url");
      if (!url) return std::unexpected("the private messages manifest names a library without an address");
      const auto signature = text_of(library, "signature");
      if (!signature) return std::unexpected("the private messages manifest carries a library with no signature");
      auto bytes = fetch_verified(core, *client, *url, *signature, prefix, false);
      if (!bytes) return std::unexpected(bytes.error());
      files.push_back({core.folder / "lib" / *name, std::move(*bytes)});
    }
  }
  const auto url = text_of(*entry, "url");
  if (!url) return std::unexpected(no_program);
  const auto signature = text_of(*entry, "signature");
  if (!signature) return std::unexpected("the private messages manifest carries no signature");
  auto program = fetch_verified(core, *client, *url, *signature, prefix, true);
  if (!program) return std::unexpected(program.error());

  if (has_libs) {
    std::error_code ignored;
    fs::create_directories(core.folder / "lib", ignored);
  }
  for (const auto& file : files)
    if (auto installed = simplex_install_file(file.target, file.bytes); !installed)
      return std::unexpected(installed.error());
  const std::string program_name = std::string(simplex_program_prefix) + *version;
  if (auto installed = simplex_install_file(core.folder / program_name, *program); !installed)
    return std::unexpected(installed.error());
  platform::remove_other_versions(core.folder, simplex_program_prefix, program_name);
  return *version;
}

}  // namespace

std::optional<std::string> simplex_find_program(const fs::path& folder) {
  return platform::installed_program(folder, simplex_program_prefix);
}

fs::path simplex_part_path(const fs::path& target) {
  return platform::part_path(target, platform::PartName::ReplaceExtension);
}

std::expected<void, std::string> simplex_install_file(const fs::path& target, std::string_view bytes) {
  return platform::install_program(target, bytes, platform::PartName::ReplaceExtension);
}

void simplex_fetch(const std::shared_ptr<SimplexCore>& core) {
  const Outcome outcome = fetch_and_install(*core);
  {
    std::lock_guard lock(core->fetching_lock);
    core->fetching = false;
  }
  std::lock_guard lock(core->status_lock);
  core->status.fetched_bytes.reset();
  core->status.fetch_total.reset();
  if (outcome) {
    core->status.version = *outcome;
    core->status.error.reset();
  } else if (!core->status.version) {
    // With a program at hand a failed update check changes nothing the user sees.
    core->status.error = outcome.error();
  }
}

void simplex_start_fetch(const std::shared_ptr<SimplexCore>& core) {
  {
    std::lock_guard lock(core->fetching_lock);
    if (core->fetching) return;
    core->fetching = true;
  }
  try {
    std::thread([core] {
      pthread_setname_np(pthread_self(), "simplex-fetch");
      simplex_fetch(core);
    }).detach();
  } catch (const std::system_error&) {
    // No download runs, so none may be shown; a later enable tries again.
    std::lock_guard lock(core->fetching_lock);
    core->fetching = false;
  }
}
