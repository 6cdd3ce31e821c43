#include "platform/http.hpp"

#include "platform/backoff.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>

namespace platform::http {

namespace {

// libcurl and the dozen libraries it brings (two TLS stacks, LDAP, SSH, ...)
// are loaded with the first client, not before the window: loading them
// costs every start some 15-20 ms on the window's path to its first paint.
struct Curl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

std::once_flag curl_ready_once;
const Curl* curl_lib = nullptr;  // set once, by the first Client::make that loads it
std::string curl_failure;        // why it couldn't be loaded or started

// Loads libcurl and starts it; on failure says why.
void load_curl() {
  void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    curl_failure = "the HTTP client couldn't start: libcurl couldn't be loaded (" + std::string(why ? why : "unknown") + ")";
    return;
  }
  static Curl lib{};
  bool found = true;
  const auto bind = [&](auto& slot, const char* name) {
    void* symbol = dlsym(handle, name);
    found = found && symbol;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
  };
  bind(lib.global_init, "curl_global_init");
  bind(lib.easy_strerror, "curl_easy_strerror");
  bind(lib.easy_init, "curl_easy_init");
  bind(lib.easy_setopt, "curl_easy_setopt");
  bind(lib.easy_perform, "curl_easy_perform");
  bind(lib.easy_getinfo, "curl_easy_getinfo");
  bind(lib.easy_cleanup, "curl_easy_cleanup");
  bind(lib.slist_append, "curl_slist_append");
  bind(lib.slist_free_all, "curl_slist_free_all");
  if (!found) {
    curl_failure = "the HTTP client couldn't start: the libcurl found lacks a function it needs";
    return;
  }
  if (const CURLcode code = lib.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    curl_failure = "the HTTP client couldn't start: " + std::string(lib.easy_strerror(code));
    return;
  }
  curl_lib = &lib;
}

// Test builds only: see set_test_ca_file and set_test_connect_to.
std::mutex test_lock;
std::filesystem::path test_ca;
std::vector<std::string> test_connect_to;

bool equal_names(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

std::string status_text(long status) {
  std::string text = std::to_string(status);
  if (auto reason = reason_phrase(status); !reason.empty()) text += " " + std::string(reason);
  return text;
}

// The failures of every host this process asked, shared by all clients.
Backoff& host_failures() {
  static Backoff failures;
  return failures;
}

// "https://host:port" of a URL, in lower case, without a user part: the
// host a failure is counted against.
std::string host_key(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string key(url.substr(0, scheme_end + 3));
  key += authority;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

bool loopback_key(std::string_view key) {
  std::string_view host = key.substr(key.find("://") + 3);
  if (host.starts_with("[::1]")) return true;
  host = host.substr(0, host.rfind(':'));
  if (host == "localhost") return true;
  // 127.x.y.z, written as four numbers.
  if (!host.starts_with("127.") || host.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  return std::count(host.begin(), host.end(), '.') == 3;
}

std::chrono::milliseconds backoff_cap(std::string_view key) {
  return loopback_key(key) ? Backoff::first_wait : outside_backoff_cap;
}

std::string size_text(std::uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string seconds_text(std::chrono::milliseconds wait) {
  const auto seconds = std::max<long long>(1, (wait.count() + 999) / 1000);
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

struct Transfer {
  CURL* curl = nullptr;
  const Options* options = nullptr;
  std::uint64_t limit = default_max_body;
  const Progress* progress = nullptr;
  Response response;
  // Redirects are followed for GET and HEAD only: libcurl would repeat any
  // other method without its body.
  bool follows = false;
  bool header_done = false;  // the final answer's headers are complete
  bool started = false;      // progress.started has been told
  std::uint64_t received = 0;  // body bytes taken so far
  std::optional<Error> failure;

  long status() const {
    long code = 0;
    curl_lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  bool is_redirect(long code) const { return code >= 300 && code <= 399; }

  // An error status (or an unfollowed redirect) when the caller wants it as a failure.
  std::optional<Error> status_failure(long code) const {
    // A redirect that is still the last answer while following gave no
    // Location to go on to: never mistake its body for the resource.
    if (is_redirect(code) && follows)
      return Error{Error::Stage::Status, "the server answered " + status_text(code) + " without saying where to go",
                   code};
    if (!options->error_status_fails) return std::nullopt;
    if (code >= 400 && code <= 599) {
      return Error{Error::Stage::Status, "the server answered " + status_text(code), code};
    }
    if (is_redirect(code)) {
      return Error{Error::Stage::Status,
                   "the server answered " + status_text(code) + ", a redirect this request doesn't follow", code};
    }
    return std::nullopt;
  }

  bool has_header(std::string_view name) const {
    for (const auto& header : response.headers)
      if (equal_names(header.name, name) && !header.value.empty()) return true;
    return false;
  }

  std::optional<std::uint64_t> exact_length() const {
    std::optional<std::uint64_t> length;
    for (const auto& header : response.headers) {
      if (equal_names(header.name, "Transfer-Encoding")) return std::nullopt;
      if (!equal_names(header.name, "Content-Length")) continue;
      if (length || header.value.empty()) return std::nullopt;
      std::uint64_t value = 0;
      for (char c : header.value) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
      }
      length = value;
    }
    return length;
  }

  // Past the caller's limit: the transfer ends at once as a failure, and
  // what it held is given back.
  bool too_long(std::uint64_t length) {
    if (length <= limit) return false;
    failure = Error{Error::Stage::Body, too_large_text(limit), response.status, true};
    std::string().swap(response.body);
    return true;
  }

  // The answer is a success: tell the caller its length once, before the body.
  bool begin() {
    if (started) return true;
    response.status = status();
    if (auto failed = status_failure(response.status)) {
      failure = std::move(failed);
      return false;
    }
    started = true;
    response.content_length = exact_length();
    if (response.content_length && too_long(*response.content_length)) return false;
    if (response.content_length && !(progress && progress->sink)) {
      // Never trust a length so far that a reservation alone exhausts memory.
      constexpr std::uint64_t reserve_cap = 1ull << 30;
      try {
        response.body.reserve(static_cast<std::size_t>(std::min(*response.content_length, reserve_cap)));
      } catch (const std::bad_alloc&) {
      }
    }
    if (progress && progress->started) progress->started(response.content_length);
    return true;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // Each answer (a redirect's, or 100 Continue) starts its own header block.
    t->response.headers.clear();
    t->header_done = false;
    return length;
  }
  if (trim(line).empty()) {
    long code = t->status();
    if (code < 200) return length;  // 1xx interim answers
    if (t->is_redirect(code) && t->follows && t->has_header("Location")) return length;  // curl goes on
    t->header_done = true;
    return t->begin() ? length : 0;
  }
  if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->response.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!t->begin()) return 0;
  if (t->too_long(t->received + length)) return 0;
  if (t->progress && t->progress->sink) {
    if (auto taken = t->progress->sink(std::string_view(data, length)); !taken) {
      t->failure = Error{Error::Stage::Body, std::move(taken.error()), t->response.status};
      return 0;
    }
  } else {
    try {
      t->response.body.append(data, length);
    } catch (const std::bad_alloc&) {
      t->failure = Error{Error::Stage::Body, "the answer is too large for this computer's memory", t->response.status};
      return 0;
    }
  }
  t->received += length;
  if (length > 0 && t->progress && t->progress->received) t->progress->received(t->received);
  return length;
}

// The environment's own no-proxy list with the loopback names added.
std::string loopback_no_proxy() {
  std::string list = "127.0.0.1,localhost,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value && *value) return std::string(value) + "," + list;
  }
  return list;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_lib->easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_lib->slist_free_all(list); }
};

}  // namespace

std::string too_large_text(std::uint64_t limit) {
  return "the service sent more than this app reads (over " + size_text(limit) + ")";
}

void forget_failures() { host_failures().forget_all(); }

void Client::note_unreadable(std::string_view url) {
  const std::string key = host_key(url);
  host_failures().failed(key, backoff_cap(key));
}

bool has_scheme(std::string_view url, std::string_view scheme) {
  return url.size() > scheme.size() && url[scheme.size()] == ':' && equal_names(url.substr(0, scheme.size()), scheme);
}

std::vector<std::string> Response::header_values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& header : headers) {
    if (equal_names(header.name, name)) values.push_back(header.value);
  }
  return values;
}

std::expected<Client, std::string> Client::make(Options options) {
  std::call_once(curl_ready_once, load_curl);
  if (!curl_lib) return std::unexpected(curl_failure);
  return Client(std::move(options));
}

std::expected<Response, Error> Client::get(std::string_view url, const Progress& progress) const {
  Request request;
  request.url = std::string(url);
  return send(request, progress);
}

std::expected<Response, Error> Client::send(const Request& request, const Progress& progress) const {
  const std::string key = host_key(request.url);
  auto wait = host_failures().wait_before(key);
  if (wait.count() > 0 && options_.while_backing_off == WhileBackingOff::Wait) {
    std::this_thread::sleep_for(wait);
    wait = host_failures().wait_before(key);
  }
  if (wait.count() > 0)
    return std::unexpected(Error{Error::Stage::Send,
                                 "the service failed a moment ago, so this app waits " + seconds_text(wait) +
                                     " before asking it again",
                                 0});
  auto answer = send_once(request, progress);
  // A caller that takes error statuses as answers (the exchange engine's own
  // words, passed on) is answered; only no answer, or a broken one, failed.
  const auto failed_status = [](long status) { return status == 429 || status >= 500; };
  const bool failed = answer ? options_.error_status_fails && failed_status(answer->status)
                             : answer.error().stage != Error::Stage::Status || failed_status(answer.error().status);
  if (failed)
    host_failures().failed(key, backoff_cap(key));
  else
    host_failures().succeeded(key);
  return answer;
}

std::expected<Response, Error> Client::send_once(const Request& request, const Progress& progress) const {
  // A client exists only once make() has loaded libcurl.
  const Curl& lib = *curl_lib;
  std::unique_ptr<CURL, CurlDeleter> curl(lib.easy_init());
  if (!curl) return std::unexpected(Error{Error::Stage::Send, "the HTTP client couldn't start", 0});
  CURL* c = curl.get();

  Transfer transfer;
  transfer.curl = c;
  transfer.options = &options_;
  transfer.limit = request.max_body.value_or(options_.max_body);
  transfer.progress = &progress;
  char error_buffer[CURL_ERROR_SIZE] = {};

  lib.easy_setopt(c, CURLOPT_URL, request.url.c_str());
  lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  // Requests to this computer (companion programs, with their passwords) never
  // pass through a proxy named in the environment.
  const std::string no_proxy = loopback_no_proxy();
  lib.easy_setopt(c, CURLOPT_NOPROXY, no_proxy.c_str());
  // Signatures cover the bytes as sent: never decode content.
  lib.easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  lib.easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
  lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.value_or(options_.timeout).count()));
  if (options_.connect_timeout.count() > 0) {
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  }
  transfer.follows = options_.follow_redirects && (request.method == "GET" || request.method == "HEAD") && !request.body;
  if (transfer.follows) {
    lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Only a plain http request may be sent on over plain http: an https one
    // (in whatever case its scheme is written) never continues without TLS.
    lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, has_scheme(request.url, "http") ? "http,https" : "https");
  }
  // A proxy tunnel's own answer is not the server's: keep it out of the headers.
  lib.easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  lib.easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    headers.reset(lib.slist_append(headers.release(), line.c_str()));
  };
  for (const auto& header : request.headers) {
    // "Name;" is libcurl's form for a header sent with an empty value ("Name:" would drop it).
    add_header(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  if (request.method == "GET" && !request.body) {
    lib.easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    lib.easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    lib.easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    add_header("Expect:");  // send the body at once, no 100-continue round
  }
  if (headers) lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

#ifdef VANTLE_TEST_BUILD
  std::unique_ptr<curl_slist, SlistDeleter> connect_to;
  std::string ca_file;
  {
    std::lock_guard guard(test_lock);
    ca_file = options_.test_ca_file.empty() ? test_ca.string() : options_.test_ca_file.string();
    for (const auto& entry : test_connect_to) connect_to.reset(lib.slist_append(connect_to.release(), entry.c_str()));
  }
  if (!ca_file.empty()) lib.easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  if (connect_to) lib.easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
#endif

  CURLcode code = lib.easy_perform(c);
  if (transfer.failure) return std::unexpected(std::move(*transfer.failure));
  if (code != CURLE_OK) {
    std::string text = error_buffer[0] ? std::string(error_buffer) : std::string(lib.easy_strerror(code));
    while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
    Error error{transfer.started ? Error::Stage::Body : Error::Stage::Send, std::move(text), transfer.status()};
    return std::unexpected(std::move(error));
  }
  if (!transfer.begin()) return std::unexpected(std::move(*transfer.failure));
  return std::move(transfer.response);
}

void set_test_ca_file(std::filesystem::path pem_file) {
#ifdef VANTLE_TEST_BUILD
  std::lock_guard guard(test_lock);
  test_ca = std::move(pem_file);
#else
  (void)pem_file;
#endif
}

void set_test_connect_to(std::string host_port, std::uint16_t port) {
#ifdef VANTLE_TEST_BUILD
  std::lock_guard guard(test_lock);
  const std::string lead = host_port + ":";
  std::erase_if(test_connect_to, [&](const std::string& entry) { return entry.starts_with(lead); });
  test_connect_to.push_back(lead + "127.0.0.1:" + std::to_string(port));
#else
  (void)host_port;
  (void)port;
#endif
}

}  // namespace platform::http
