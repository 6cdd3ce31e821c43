// Installs the engine from the maker's signed manifest. The signature covers
// the compressed bytes as downloaded; only verified bytes are unpacked.
#include "exchange/exchange.hpp"

#include "platform/install.hpp"
#include "platform/text.hpp"
#include "platform/gzip.hpp"
#include "platform/http.hpp"
#include "platform/install.hpp"
#include "platform/minisign.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace {

constexpr std::string_view program_prefix = "bisonw-";
constexpr std::string_view platform_key = "linux-x86_64";

std::string allowed_prefix(const ExchangeEngine& engine) {
  if (engine.manifest_url == engine.builtin_manifest_url) return "https://" + engine.web_host + "/app/exchange/";
  auto slash = engine.manifest_url.rfind('/');
  if (slash == std::string::npos) return {};
  return engine.manifest_url.substr(0, slash + 1);
}

const platform::json* text_field(const platform::json& entry, const char* key) {
  if (!entry.is_object()) return nullptr;
  auto found = entry.find(key);
  if (found == entry.end() || !found->is_string()) return nullptr;
  return &*found;
}

std::expected<std::string, std::string> fetch_and_install(ExchangeEngine& engine) {
  platform::http::Options options;
  options.timeout = engine.timings.fetch_timeout;
  auto client = platform::http::Client::make(options);
  if (!client) return std::unexpected(client.error());

  auto unreachable = "couldn't reach " + engine.web_host + " for the exchange engine: ";
  auto reply = client->get(engine.manifest_url);
  if (!reply) return std::unexpected(unreachable + reply.error().text);
  platform::json manifest;
  try {
    manifest = platform::json::parse(reply->body);
  } catch (const platform::json::exception& e) {
    return std::unexpected(unreachable + e.what());
  }

  auto no_engine = "no exchange engine for " + std::string(platform_key) + " yet";
  platform::json entry;
  if (manifest.is_object() && manifest.contains("platforms") && manifest["platforms"].is_object() &&
      manifest["platforms"].contains(platform_key))
    entry = manifest["platforms"][std::string(platform_key)];
  auto* version_field = text_field(entry, "version");
  if (!version_field) return std::unexpected(no_engine);
  auto version = version_field->get<std::string>();
  if (version.find_first_of("/\\") != std::string::npos || version.find("..") != std::string::npos)
    return std::unexpected("the exchange manifest names an odd version");
  if (exchange_find_program(engine.folder) == version) return version;

  auto* url = text_field(entry, "url");
  if (!url) return std::unexpected(no_engine);
  auto* signature = text_field(entry, "signature");
  if (!signature) return std::unexpected("the exchange manifest carries no signature");
  if (!url->get<std::string>().starts_with(allowed_prefix(engine)))
    return std::unexpected("the exchange manifest points somewhere other than " + engine.web_host);

  platform::http::Progress progress;
  progress.started = [&](std::optional<std::uint64_t> total) {
    std::lock_guard lock(engine.status_lock);
    engine.status.fetch_total = total;
  };
  progress.received = [&](std::uint64_t received) {
    std::lock_guard lock(engine.status_lock);
    engine.status.fetched_bytes = received;
  };
  auto download = client->get(url->get<std::string>(), progress);
  if (!download) {
    if (download.error().stage == platform::http::Error::Stage::Body) return std::unexpected(download.error().text);
    return std::unexpected("couldn't fetch the exchange engine: " + download.error().text);
  }
  if (auto checked = exchange_verify_signature(engine.public_key, download->body, signature->get<std::string>());
      !checked)
    return std::unexpected(checked.error());
  auto program = platform::gunzip(download->body);
  if (!program) return std::unexpected(program.error());

  auto name = exchange_program_name(version);
  if (auto installed = platform::install_program(engine.folder / name, *program, platform::PartName::Append);
      !installed)
    return std::unexpected(installed.error());
  platform::remove_other_versions(engine.folder, program_prefix, name);
  return version;
}

}  // namespace

std::optional<std::string> exchange_find_program(const std::filesystem::path& folder) {
  return platform::installed_program(folder, program_prefix);
}

std::string exchange_program_name(const std::string& version) { return std::string(program_prefix) + version; }

void exchange_start_fetch(const std::shared_ptr<ExchangeEngine>& engine) {
  {
    std::lock_guard lock(engine->fetching_lock);
    if (engine->fetching) return;
    engine->fetching = true;
  }
  try {
    std::thread([engine] {
      pthread_setname_np(pthread_self(), "exchange-fetch");
      exchange_fetch(*engine);
    }).detach();
  } catch (const std::system_error&) {
    // Left marked as fetching: no download can start in this run.
  }
}

void exchange_fetch(ExchangeEngine& engine) {
  auto outcome = fetch_and_install(engine);
  {
    std::lock_guard lock(engine.fetching_lock);
    engine.fetching = false;
  }
  std::lock_guard lock(engine.status_lock);
  engine.status.fetched_bytes.reset();
  engine.status.fetch_total.reset();
  if (outcome) {
    engine.status.version = *outcome;
    engine.status.error.reset();
  } else if (!engine.status.version) {
    // With a program installed a failed update check is not worth showing.
    engine.status.error = outcome.error();
  }
}

std::expected<void, std::string> exchange_verify_signature(const std::string& key_text, std::string_view bytes,
                                                           const std::string& signature_text) {
  auto key_file = platform::decode_base64_text(key_text);
  if (!key_file) return std::unexpected(key_file.error());
  auto key = platform::minisign::parse_public_key(*key_file);
  if (!key) return std::unexpected(key.error());
  auto signature_file = platform::decode_base64_text(signature_text);
  if (!signature_file) return std::unexpected(signature_file.error());
  auto signature = platform::minisign::parse_signature(*signature_file);
  if (!signature) return std::unexpected(signature.error());
  if (!platform::minisign::verify(*key, *signature, bytes))
    return std::unexpected("the exchange engine's signature does not match Ostravine's key");
  return {};
}
