// The private-messages module's own record and the operations its files share.
// The commands and set-up in simplex.hpp are built on these; tests use them to
// run a core against their own folders, addresses and tick interval.
#pragma once

#include "platform/companion/download.hpp"
#include "platform/companion/supervised.hpp"
#include "platform/process.hpp"
#include "platform/host.hpp"
#include "platform/identity.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What an edition fixes for private messages. Built in, never changed at run
// time, except that the relay address with its password comes from a setting.
struct SimplexEdition {
  std::string brand;
  std::string web_host;  // host[:port], no scheme
  std::string manifest_url;
  std::string download_prefix;
  std::string public_key;  // base64 of a whole minisign public-key file
  std::string relay_address;
  std::string relay_fingerprint;
  std::string relay_host;
  std::vector<std::string> invite_bases;
  std::optional<std::string> relay_address_with_password;
};

// The two editions, by their exact application identifiers.
inline constexpr std::string_view simplex_default_identifier = identity::default_identifier;
inline constexpr std::string_view simplex_partner_identifier = identity::partner_identifier;

// The built-in edition for an identifier, without the relay password (which
// is a setting, see simplex_relay_setting); none for any other identifier.
std::optional<SimplexEdition> simplex_edition_for(std::string_view identifier);

// The relay address with its password is a setting of the default edition
// (the only one that has one): the environment variable wins over the file in
// the module folder, and either over the build's default from identity.json.
inline constexpr std::string_view simplex_relay_env = "VANTLE_SIMPLEX_RELAY";
inline constexpr std::string_view simplex_relay_file = "relay-address";
std::string simplex_default_relay_setting();
std::string simplex_relay_setting(const std::filesystem::path& folder);

// The text without white space at either end.
std::string simplex_trim(std::string_view text);

// (relay address, can connect): the password address when it is well formed
// for the edition's relay, else the plain address.
std::pair<std::string, bool> simplex_relay_address(const SimplexEdition& edition);
// Why the edition's password address is refused, as the status says it; none
// when there is none or it is well formed.
std::optional<std::string> simplex_relay_refusal(const SimplexEdition& edition);

struct SimplexStatus {
  bool enabled = false;
  std::string phase = "off";
  std::optional<std::string> version;
  bool can_connect = false;
  std::string relay_host;
  std::optional<std::uint64_t> fetched_bytes;
  std::optional<std::uint64_t> fetch_total;
  std::optional<std::string> error;
};

platform::json simplex_status_json(const SimplexStatus& status);

// A running simplex-chat; `ready` once it has accepted a connection on its
// port, which it did at `up_since`.
struct SimplexProcess {
  platform::Child child;
  std::uint16_t port = 0;
  bool ready = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> up_since;
};

// Timings of the supervision; tests shorten them.
struct SimplexTiming {
  std::chrono::milliseconds tick{2000};
  std::chrono::milliseconds stop_grace{10000};
  std::chrono::milliseconds probe_timeout{500};
  // A program whose port hasn't opened this long after its start is stopped
  // and not started again until the member says so.
  std::chrono::milliseconds port_wait{60000};
  std::chrono::milliseconds healthy_after{platform::companion::healthy_after};
};

// The status error of a program whose port never opened.
inline constexpr std::string_view simplex_port_never_opened_text =
    "private messages started but never opened their local port";

// The supervised program (see platform/companion/supervised.hpp) and what
// private messages keep beside it.
struct SimplexCore : platform::companion::Supervised<SimplexProcess, SimplexStatus> {
  std::filesystem::path folder;
  std::string public_key;
  std::string manifest_url;
  SimplexEdition edition;
  SimplexTiming timing;
  // Fixed at start; stands in the status whenever no other failure does.
  std::optional<std::string> relay_refusal;
};

// Builds the record for `edition` in `folder` (db/ created), reads the
// settings and the installed version; starts nothing.
std::shared_ptr<SimplexCore> simplex_make_core(const std::filesystem::path& folder, SimplexEdition edition,
                                               SimplexTiming timing = {});
// Starts the download when enabled and the supervisor thread "simplex".
void simplex_begin(const std::shared_ptr<SimplexCore>& core);

platform::json simplex_status_snapshot(SimplexCore& core);
std::expected<void, std::string> simplex_apply_enabled(const std::shared_ptr<SimplexCore>& core, bool enabled,
                                                       const std::optional<std::string>& name);
std::expected<platform::json, std::string> simplex_remove_core(const std::shared_ptr<SimplexCore>& core);
std::optional<std::string> simplex_ws_core(SimplexCore& core);

// Download.
inline constexpr std::string_view simplex_program_prefix = "simplex-chat-";
inline constexpr std::string_view simplex_platform_key = "linux-x86_64";
std::optional<std::string> simplex_find_program(const std::filesystem::path& folder);
void simplex_start_fetch(const std::shared_ptr<SimplexCore>& core);
void simplex_fetch(const std::shared_ptr<SimplexCore>& core);
std::filesystem::path simplex_part_path(const std::filesystem::path& target);
// Unpacks a verified download to the target's temporary name and moves it into place.
std::expected<void, std::string> simplex_install_file(const std::filesystem::path& target,
                                                      const platform::companion::CheckedDownload& download);

// Supervision.
void simplex_supervisor(std::shared_ptr<SimplexCore> core);
void simplex_tick(SimplexCore& core);
bool simplex_pid_is_ours(std::uint32_t pid);
std::string simplex_sanitize_name(std::string_view text);

// Invite post: {status, body} or a refusal text.
inline constexpr std::string_view simplex_invite_path = "/api/vantle/invite";
std::expected<platform::json, std::string> simplex_invite_send(const SimplexEdition& edition, std::string_view base,
                                                            const platform::json& body);
