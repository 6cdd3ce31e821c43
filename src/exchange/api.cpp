// The pages' passthrough to the engine's web API: a fixed table of calls, and
// never a password in a body, so the pages can trade but never reach the
// engine's set-up, login or application password.
#include "exchange/exchange.hpp"

#include "exchange/engine_http.hpp"

// The table exchange_api_call checks; a call passes only when its method and path both match one
// entry exactly, case included.
const std::vector<ExchangeRoute> exchange_routes = {
    {"GET", "/user"},           {"GET", "/notes"},          {"POST", "/newwallet"},
    {"POST", "/openwallet"},    {"POST", "/depositaddress"}, {"POST", "/redeemprepaidbond"},
    {"POST", "/approvetoken"},  {"POST", "/approvetokenfee"}, {"POST", "/preorder"},
    {"POST", "/maxbuy"},        {"POST", "/maxsell"},       {"POST", "/trade"},
    {"POST", "/cancel"},        {"POST", "/orders"},        {"POST", "/order"},
    {"POST", "/txhistory"},
};

namespace {

// Erased only from a top-level object body; nested objects keep these keys.
constexpr const char* password_keys[] = {"pass", "pw", "appPW", "appPass", "password"};

// Tab and printable ASCII only; a set-cookie value with any other byte is dropped, not passed on.
bool visible_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

}  // namespace

// Only ASCII white space is trimmed; all-white text gives an empty string.
std::string exchange_trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

std::string exchange_lossy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    // Leads C0, C1 and F5 to FF give size 0, as do stray continuation bytes, so each of them
    // becomes one U+FFFD.
    std::size_t size = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    // A sequence running past the end is invalid; only its lead byte is replaced, and the bytes
    // after it are checked again from the next position.
    bool valid = size != 0 && i + size <= bytes.size();
    for (std::size_t k = 1; valid && k < size; ++k) valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (valid && size >= 3) {
      auto second = static_cast<unsigned char>(bytes[i + 1]);
      // Overlong forms, surrogates and code points past U+10FFFF.
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
          (lead == 0xF4 && second > 0x8F))
        valid = false;
    }
    if (valid) {
      out.append(bytes.substr(i, size));
      i += size;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::expected<ExchangeAnswer, std::string> exchange_request(std::uint16_t port, const std::string& method,
                                                            const std::string& path,
                                                            const std::optional<platform::json>& body,
                                                            const std::optional<std::string>& cookie,
                                                            Millis timeout) {
  EngineHttpRequest request;
  request.port = port;
  // The caller's path goes under /api, so "/trade" requests /api/trade.
  request.path = "/api" + path;
  // Only "GET" exactly is a GET; every other method text is a JSON POST.
  if (method != "GET") request.body = body ? body->dump() : std::string("{}");
  request.cookie = cookie;
  request.timeout = timeout;
  auto response = engine_http(request);
  if (!response) {
    // When the answer had begun and its body failed, the text goes on unchanged; a failure before
    // any answer gets the prefix saying the engine didn't answer.
    if (response.error().answered) return std::unexpected(response.error().text);
    return std::unexpected("the exchange engine didn't answer: " + response.error().text);
  }

  ExchangeAnswer answer;
  for (const auto& value : response->set_cookies) {
    if (!visible_ascii(value)) continue;
    // Only the part before the first semicolon is kept, so "sid=abc; Path=/" gives "sid=abc".
    answer.cookies.push_back(value.substr(0, value.find(';')));
  }
  // A body that isn't JSON becomes {ok: false, msg} with the cleaned, trimmed text, so it reads
  // like a failed engine reply.
  answer.answer = platform::json::parse(response->body, nullptr, false);
  if (answer.answer.is_discarded()) {
    answer.answer = platform::json::object();
    answer.answer["ok"] = false;
    answer.answer["msg"] = exchange_trimmed(exchange_lossy_text(response->body));
  }
  return answer;
}

std::expected<platform::json, std::string> exchange_api_call(ExchangeEngine& engine, const std::string& method,
                                                          const std::string& path, std::optional<platform::json> body) {
  bool allowed = false;
  for (const auto& route : exchange_routes) allowed = allowed || (route.method == method && route.path == path);
  if (!allowed) return std::unexpected("the exchange plugin can't call " + method + " " + path);
  if (body && body->is_object())
    for (const char* key : password_keys) body->erase(key);

  std::uint16_t port;
  std::string cookie;
  {
    // Port and cookie are copied under run_lock, and the request runs after the lock is released,
    // so a slow call doesn't hold it.
    std::lock_guard lock(engine.run_lock);
    if (!engine.run) return std::unexpected("the exchange engine isn't running");
    if (!engine.run->cookie) return std::unexpected("the exchange engine is still starting");
    port = engine.run->port;
    cookie = *engine.run->cookie;
  }
  auto answer = exchange_request(port, method, path, body, cookie, engine.timings.request_timeout);
  // Cookies the engine set in its answer stop here; only the JSON answer reaches the caller.
  if (!answer) return std::unexpected(answer.error());
  return std::move(answer->answer);
}
