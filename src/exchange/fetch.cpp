// Installs the engine from the maker's signed manifest. The signature covers
// the compressed bytes as downloaded; only verified bytes are unpacked.
#include "exchange/exchange.hpp"

#include "platform/companion/download.hpp"
#include "platform/companion/release.hpp"
#include "platform/http.hpp"
#include "platform/install.hpp"

namespace {

// The shared start of every installed program's file name. exchange_find_program,
// remove_other_versions and installed_release_time are all given this same prefix, so it must
// match what exchange_program_name builds.
constexpr std::string_view program_prefix = "bisonw-";
// The key that picks this computer's entry out of the release manifest; it is also named in the
// failure text when the manifest has no such entry.
constexpr std::string_view platform_key = "linux-x86_64";
// Used both when the signature is vetted before download and when the downloaded bytes are
// verified, so both failures read the same.
constexpr std::string_view signature_mismatch = "the exchange engine's signature does not match Ostravine's key";

std::string allowed_prefix(const ExchangeEngine& engine) {
  if (engine.manifest_url == engine.builtin_manifest_url) return "https://" + engine.web_host + "/app/exchange/";
  auto slash = engine.manifest_url.rfind('/');
  if (slash == std::string::npos) return {};
  return engine.manifest_url.substr(0, slash + 1);
}

// Reads the manifest and returns at once if its version is already installed. Otherwise it vets
// the signature, downloads with a byte check, unpacks, removes other versions and keeps the
// signing time. The result is the version now installed, or a failure text.
std::expected<std::string, std::string> fetch_and_install(ExchangeEngine& engine) {
  platform::http::Options options;
  // The manifest and the program share this one client, so both have the long fetch timeout.
  options.timeout = engine.timings.fetch_timeout;
  // This thread is the download's own: after a failure it waits its turn.
  options.while_backing_off = platform::http::WhileBackingOff::Wait;
  auto client = platform::http::Client::make(options);
  if (!client) return std::unexpected(client.error());

  auto no_engine = "no exchange engine for " + std::string(platform_key) + " yet";
  // Each labelled text becomes the failure for one way that reading the manifest or finding this
  // platform's entry can go wrong.
  auto release = platform::companion::fetch_release_entry(
      *client, engine.manifest_url, platform_key,
      {.unreachable = "couldn't reach " + engine.web_host + " for the exchange engine: ",
       .no_program = no_engine,
       .odd_version = "the exchange manifest names an odd version",
       .unreadable = "couldn't read the exchange manifest: "});
  if (!release) return std::unexpected(release.error());
  const std::string& version = release->version;
  // A version that is already installed ends the run before any download, so repeated runs fetch
  // nothing once current.
  if (exchange_find_program(engine.folder) == version) return version;

  const auto url = platform::companion::text_member(release->entry, "url");
  // An entry without a url is reported the same way as a missing entry.
  if (!url) return std::unexpected(no_engine);
  const auto signature = platform::companion::text_member(release->entry, "signature");
  if (!signature) return std::unexpected("the exchange manifest carries no signature");
  // The link is checked against allowed_prefix before anything is fetched from it.
  if (!url->starts_with(allowed_prefix(engine)))
    return std::unexpected("the exchange manifest points somewhere other than " + engine.web_host);
  // The signature is vetted against the public key before the download, together with when the
  // installed release was signed. The result later checks the bytes and supplies signed_at.
  auto vetted = platform::companion::vet_release({.public_key = engine.public_key,
                                                  .installed_at = platform::companion::installed_release_time(engine.folder, program_prefix),
                                                  .program = "the exchange engine",
                                                  .mismatch = signature_mismatch},
                                                 *signature, *url);
  if (!vetted) return std::unexpected(vetted.error());

  // Progress is written into the status under status_lock. The check runs on the compressed bytes
  // as they were downloaded, before anything is installed.
  auto download = platform::companion::fetch_checked(
      *client, {.url = *url,
                .folder = engine.folder,
                .not_fetched = "couldn't fetch the exchange engine: ",
                .progress = platform::companion::progress_into(engine.status_lock, engine.status),
                .check = [&](std::string_view bytes) {
                  return platform::companion::verify_vetted(*vetted, bytes, signature_mismatch);
                }});
  if (!download) return std::unexpected(download.error());

  auto name = exchange_program_name(version);
  // The gzip download is unpacked into the versioned name that exchange_find_program will later
  // match.
  if (auto installed = download->install(engine.folder / name, platform::PartName::Append,
                                         platform::companion::CheckedDownload::Packing::Gzip);
      !installed)
    return std::unexpected(installed.error());
  // Other versions are removed only after a successful install, so a failed install never reaches
  // this step.
  platform::remove_other_versions(engine.folder, program_prefix, name);
  // A failure here is reported even though the new program is already in place.
  if (auto kept = platform::companion::keep_release_time(engine.folder, vetted->signed_at); !kept)
    return std::unexpected("the exchange engine was installed, but when its release was signed couldn't be kept: " +
                           kept.error());
  return version;
}

}  // namespace

std::optional<std::string> exchange_find_program(const std::filesystem::path& folder) {
  return platform::installed_program(folder, program_prefix);
}

std::string exchange_program_name(const std::string& version) { return std::string(program_prefix) + version; }

void exchange_start_fetch(const std::shared_ptr<ExchangeEngine>& engine) {
  // The lambda holds its own copy of the shared pointer, so the engine lives as long as the fetch
  // thread.
  platform::companion::start_fetch(engine->fetching, "exchange-fetch", [engine] { exchange_fetch(*engine); });
}

void exchange_fetch(ExchangeEngine& engine) {
  // The outcome is recorded before fetching is cleared, so exchange_tick never sees a finished
  // fetch without its result.
  platform::companion::record_fetch_outcome(engine.status_lock, engine.status, fetch_and_install(engine));
  engine.fetching.set(false);
}
