/*
 * Checks an update service for a newer build, vets what it offers, downloads and verifies the
 * file, and puts it in place of the program on disk. check tries the endpoints in turn and turns a
 * 200 answer into an Offer. It keeps that offer only when is_newer ranks its version above the
 * current one and vet accepts it. download vets the same offer again, then verifies the fetched
 * bytes against the parsed minisign signature. download_and_install runs prepare_install, download
 * and install in that order, and running_program gives the path to use as the target.
 */
#include "shell/updater.hpp"

#include "platform/files.hpp"
#include "platform/http.hpp"
#include "platform/minisign.hpp"
#include "platform/text.hpp"

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace shell::updater {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a replacement that itself contains `from`
  // is not replaced again and the loop ends.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string machine_arch() {
  utsname names{};
  // When uname fails or reports an empty machine name, the architecture falls back to "x86_64".
  if (uname(&names) == 0 && names.machine[0]) return names.machine;
  return "x86_64";
}

// A semantic version split into its numbers and pre-release identifiers.
struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<unsigned long long> number(std::string_view text) {
  // Leading zeros are refused, as semantic versions require: "0" parses but "007" gives none.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports a value too large for 64 bits as an error, so an overflowing number gives
  // none rather than a wrapped value.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty pieces are kept: "1..2" gives {"1", "", "2"} and "" gives {""}. Callers reject those
// pieces through their own count and digit checks.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::optional<Version> parse_version(std::string_view text) {
  // Build metadata is cut off first, so a dash inside it is not taken as the start of a
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view pre;
  // Only the first dash splits the text, so "1.2.3-a-b" has the single pre-release identifier
  // "a-b". For "1.2.3-rc.1+x", the result is 1, 2, 3 with identifiers {"rc", "1"}.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  Version version{*major, *minor, *patch, {}};
  if (!pre.empty())
    for (auto id : split(pre, '.')) {
      if (id.empty()) return std::nullopt;
      version.pre.emplace_back(id);
    }
  return version;
}

// Pre-release identifiers: numbers below words, numbers by value, words by bytes.
int compare_identifier(const std::string& a, const std::string& b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Digit strings are compared without parsing, so any length works: a longer string ranks
    // higher ("9" < "10"), and equal lengths compare byte by byte ("12" < "13").
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  if (na != nb) return na ? -1 : 1;
  return a.compare(b);
}

int compare(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // A release ranks above any pre-release of the same numbers: 1.0.0 > 1.0.0-rc.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (int c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c < 0 ? -1 : 1;
  // When every shared identifier is equal, the shorter list ranks lower: 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return a.pre.size() == b.pre.size() ? 0 : a.pre.size() < b.pre.size() ? -1 : 1;
}

// Only `text` is folded to lower case, so `lead` must already be lower case.
bool ascii_lower_starts_with(std::string_view text, std::string_view lead) {
  if (text.size() < lead.size()) return false;
  for (std::size_t i = 0; i < lead.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lead[i]) return false;
  }
  return true;
}

// Plain HTTP is for a test build's stand-in on this computer only.
[[maybe_unused]] bool loopback_http(std::string_view url) {
  if (!ascii_lower_starts_with(url, "http://")) return false;
  std::string_view authority = url.substr(7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // No user part, which could put another host after it.
  if (authority.find_first_of("@\\") != std::string_view::npos) return false;
  // Bracketed IPv6 loopback is accepted with no port or with a digits-only port. "[::1]:" is
  // refused, because an empty string isn't all digits.
  if (authority.starts_with("[::1]")) {
    auto rest = authority.substr(5);
    return rest.empty() || (rest[0] == ':' && all_digits(rest.substr(1)));
  }
  // The last colon splits off the port. That port must be digits, so "localhost:" and
  // "localhost:x" are refused.
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    if (!all_digits(authority.substr(colon + 1))) return false;
    authority = authority.substr(0, colon);
  }
  if (authority == "localhost") return true;
  auto parts = split(authority, '.');
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (auto part : parts)
    if (!all_digits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
  return true;
}

struct Signed {
  platform::minisign::PublicKey key;
  platform::minisign::Signature signature;
};

std::expected<Signed, std::string> read_signature(const Offer& offer, const Trust& trust) {
  // Both texts are base64-decoded, then parsed as minisign files. The first failure's text is
  // returned unchanged.
  auto key_text = platform::decode_base64_text(trust.pubkey);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = platform::minisign::parse_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto signature_text = platform::decode_base64_text(offer.signature);
  if (!signature_text) return std::unexpected(signature_text.error());
  auto signature = platform::minisign::parse_signature(*signature_text);
  if (!signature) return std::unexpected(signature.error());
  return Signed{*key, std::move(*signature)};
}

// Vets the offer; its parsed key and signature for the download's check.
std::expected<Signed, std::string> vetted(const Offer& offer, const Trust& trust) {
  // The address is checked before the signature is decoded, so a non-HTTPS offer is refused
  // whatever it carries.
  if (!allowed_url(offer.url)) return std::unexpected("the update isn't offered over HTTPS: " + offer.url);
  auto read = read_signature(offer, trust);
  if (!read) return std::unexpected(read.error());
  if (auto ours = platform::minisign::verify_trusted_comment(read->key, read->signature); !ours)
    return std::unexpected("the update isn't signed by this app's maker: " + ours.error());
  auto when = signed_time(read->signature.trusted_comment);
  if (!when) return std::unexpected(std::string("the update's signature doesn't say when it was made"));
  // The signed time must be strictly later than the build time. A signature with the same
  // timestamp as this build is refused.
  if (*when <= trust.built_at)
    return std::unexpected(std::string("the update was signed before this version was made, so it isn't newer"));
  // The parsed key and signature are returned so that download can verify the body without
  // decoding them again.
  return read;
}

// Temporary files of an install sit beside the program: ".{name}.update-XXXXXX".
std::string temp_lead(const std::filesystem::path& target) { return "." + target.filename().string() + ".update-"; }

std::expected<std::string, std::string> text_field(const nlohmann::json& answer, const char* key) {
  // A missing key and a non-string value get the same error, naming the key.
  auto found = answer.find(key);
  if (found == answer.end() || !found->is_string())
    return std::unexpected(std::string("the update service's answer has no ") + key);
  return found->get<std::string>();
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version) {
  std::string url(endpoint);
  // The target is always "linux". Each placeholder is replaced wherever and however often it
  // appears.
  replace_all(url, "{{target}}", "linux");
  replace_all(url, "{{arch}}", machine_arch());
  replace_all(url, "{{current_version}}", current_version);
  return url;
}

std::optional<long long> signed_time(std::string_view trusted_comment) {
  return platform::minisign::signed_time(trusted_comment);
}

bool allowed_url(std::string_view url) {
  if (ascii_lower_starts_with(url, "https://")) return url.size() > 8;
#ifdef VANTLE_TEST_BUILD
  return loopback_http(url);
#else
  // Outside a test build, every non-HTTPS address is refused.
  return false;
#endif
}

std::expected<void, std::string> vet(const Offer& offer, const Trust& trust) {
  // The parsed key and signature are dropped here; download vets again on its own.
  auto checked = vetted(offer, trust);
  if (!checked) return std::unexpected(checked.error());
  return {};
}

bool is_newer(std::string_view candidate, std::string_view current) {
  auto a = parse_version(candidate), b = parse_version(current);
  // A text on either side that doesn't parse makes the answer false. For example "1.10.0" is newer
  // than "1.2.0" because the parts are compared as numbers.
  return a && b && compare(*a, *b) > 0;
}

std::expected<std::optional<Offer>, std::string> check(const std::vector<std::string>& endpoints,
                                                       std::string_view current_version,
                                                       const std::map<std::string, std::string>& headers,
                                                       const Trust& trust) {
  if (endpoints.empty()) return std::unexpected("no update address is configured");
  auto client = platform::http::Client::make({.timeout = std::chrono::seconds(30),
                                              .connect_timeout = std::chrono::seconds(10),
                                              .follow_redirects = true,
                                              .max_body = 1 << 20});
  if (!client) return std::unexpected(client.error());
  std::string last_failure;
  for (const auto& endpoint : endpoints) {
    platform::http::Request request{.url = fill_endpoint(endpoint, current_version)};
    request.headers.push_back({"Accept", "application/json"});
    for (const auto& [name, value] : headers) request.headers.push_back({name, value});
    auto answer = client->send(request);
    // Transport failures and unexpected statuses move on to the next endpoint, keeping only the
    // latest failure's text.
    if (!answer) {
      last_failure = "couldn't reach the update service: " + answer.error().text;
      continue;
    }
    // 204 ends the search with no offer; later endpoints are not asked.
    if (answer->status == 204) return std::nullopt;
    if (answer->status != 200) {
      last_failure = "the update service answered " + std::to_string(answer->status);
      continue;
    }
    // Parsing with exceptions off gives a discarded value on bad JSON. That value is not an
    // object, so it fails the check below.
    auto body = nlohmann::json::parse(answer->body, nullptr, false);
    if (!body.is_object()) {
      platform::http::Client::note_unreadable(request.url);
      // Unlike a network failure, an unreadable answer stops the search instead of trying the next
      // endpoint.
      return std::unexpected("the update service's answer isn't a JSON object");
    }
    Offer offer;
    for (auto [key, into] : {std::pair{"version", &offer.version}, {"url", &offer.url}, {"signature", &offer.signature}}) {
      auto value = text_field(body, key);
      if (!value) return std::unexpected(value.error());
      *into = std::move(*value);
    }
    if (auto notes = body.find("notes"); notes != body.end() && notes->is_string()) offer.notes = *notes;
    if (auto date = body.find("pub_date"); date != body.end() && date->is_string()) offer.pub_date = *date;
    // An offer that doesn't claim a higher version is dropped before its signature is checked.
    if (!is_newer(offer.version, current_version)) return std::nullopt;
    // The version above is the answer's word; the signature's time is the maker's.
    if (auto checked = vet(offer, trust); !checked) return std::unexpected(checked.error());
    // The first endpoint that gives a usable answer decides the result.
    return offer;
  }
  // Reached only when every endpoint failed to answer or answered another status; the error is the
  // last endpoint's failure.
  return std::unexpected(last_failure);
}

std::expected<std::string, std::string> download(const Offer& offer, const Trust& trust, const Events& events) {
  // The offer is vetted again here because the caller may pass any offer, not only one from check.
  auto checked = vetted(offer, trust);
  if (!checked) return std::unexpected(checked.error());

  auto client = platform::http::Client::make({.timeout = std::chrono::minutes(30),
                                              .connect_timeout = std::chrono::seconds(15),
                                              .follow_redirects = true,
                                              .max_body = max_update_bytes});
  if (!client) return std::unexpected(client.error());
  // The progress callback reports running totals, while `chunk` expects pieces. `told` keeps the
  // last total, so each call passes only the increase: totals 100 then 250 give chunks of 100 and
  // 150.
  std::uint64_t told = 0;
  platform::http::Progress progress{
      .started = [&](std::optional<std::uint64_t> total) { if (events.started) events.started(total); },
      .received =
          [&](std::uint64_t received) {
            if (events.chunk && received > told) events.chunk(received - told);
            told = received;
          },
  };
  // The whole body is held in memory, up to max_update_bytes.
  auto answer = client->send({.url = offer.url}, progress);
  if (!answer) return std::unexpected("couldn't download the update: " + answer.error().text);
  // When the length was announced, a shorter body is refused before verification.
  if (answer->content_length && answer->body.size() != *answer->content_length)
    return std::unexpected("couldn't download the update: it arrived incomplete");
  // The signature covers the whole body, so any change to the bytes fails here.
  if (auto verified = platform::minisign::verify(checked->key, checked->signature, answer->body); !verified)
    return std::unexpected("the update isn't signed by this app's maker: " + verified.error());
  return std::move(answer->body);
}

std::expected<void, std::string> prepare_install(const std::filesystem::path& target) {
  struct stat old{};
  // The target must already exist; its mode is needed later, and a missing file means there is
  // nothing to replace.
  if (::stat(target.c_str(), &old) != 0)
    return std::unexpected("can't install the update: " + platform::system_error_text(errno));
  const auto folder = target.parent_path();
  const std::string lead = temp_lead(target);
  // Left by an install that died mid-write: never a program, only clutter.
  std::error_code error;
  // A directory read error ends the sweep quietly. Failed unlinks are ignored too, since leftover
  // temporary files only take space.
  for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
       entries.increment(error)) {
    const auto name = entries->path().filename().string();
    std::error_code ignored;
    // Only regular files whose names start with this program's own prefix are removed, so other
    // programs' files in the folder are left alone.
    if (name.starts_with(lead) && entries->is_regular_file(ignored)) ::unlink(entries->path().c_str());
  }
  // The install writes a new file here and renames it: try the first half now.
  std::string probe = (folder / (lead + "XXXXXX")).string();
  // mkostemp replaces the trailing XXXXXX with a unique suffix and creates the file. That proves
  // the folder accepts a new file before the download begins.
  int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0)
    return std::unexpected("can't install the update in " + folder.string() + ": " + platform::system_error_text(errno));
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

std::expected<void, std::string> install(const std::filesystem::path& target, std::string_view bytes) {
  struct stat old{};
  if (::stat(target.c_str(), &old) != 0)
    return std::unexpected("can't install the update: " + platform::system_error_text(errno));
  const auto folder = target.parent_path();
  // The temporary file is in the same folder, so the rename below stays within one file system and
  // replaces the target in one step.
  std::string temp = (folder / (temp_lead(target) + "XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return std::unexpected("can't install the update in " + folder.string() + ": " + platform::system_error_text(errno));
  auto fail = [&](std::string_view step) {
    // The message is built before close and unlink, because those calls can overwrite errno.
    std::string text = "can't install the update: " + std::string(step) + ": " + platform::system_error_text(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(text);
  };
  // The loop keeps writing until every byte is written, because write may write fewer bytes than
  // asked. A signal interruption simply retries.
  for (std::size_t done = 0; done < bytes.size();) {
    auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail("writing it failed");
    }
    done += static_cast<std::size_t>(wrote);
  }
  // The old permission bits are copied, including setuid, setgid and sticky, so the new program
  // runs the way the old one did.
  if (::fchmod(fd, old.st_mode & 07777) != 0) return fail("setting its mode failed");
  // The data is flushed before the rename, so the target's name never points at an unwritten file.
  if (::fsync(fd) != 0) return fail("flushing it failed");
  // The descriptor is already released here even on error, so `fail`, which would close it again,
  // is not used.
  if (::close(fd) != 0) {
    std::string text = "can't install the update: " + platform::system_error_text(errno);
    ::unlink(temp.c_str());
    return std::unexpected(text);
  }
  // Until this rename succeeds the old program stays in place; after it, the target names the new
  // file.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::string text = "can't install the update: " + platform::system_error_text(errno);
    ::unlink(temp.c_str());
    return std::unexpected(text);
  }
  // Flushing the folder makes the rename itself durable. A failure there is ignored because the
  // file is already in place.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::expected<void, std::string> download_and_install(const Offer& offer, const Trust& trust,
                                                      const std::filesystem::path& target, const Events& events) {
  // Preparing first means a missing program or a read-only folder fails before the download.
  if (auto ready = prepare_install(target); !ready) return ready;
  auto bytes = download(offer, trust, events);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto installed = install(target, *bytes); !installed) return installed;
  // `finished` fires only after a successful install, never after a download alone.
  if (events.finished) events.finished();
  return {};
}

std::filesystem::path running_program() {
  std::error_code error;
  // The kernel link names the executable's file; if reading it fails, an empty path is returned.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  // Once replaced, the link names the old file with this mark after it.
  constexpr std::string_view deleted = " (deleted)";
  auto text = path.string();
  // Stripping the mark gives the path the new file now occupies, so a later install targets the
  // same place.
  if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
  return text;
}

}  // namespace shell::updater
