// HTTP to the engine on 127.0.0.1, through the platform client: it never
// sends these requests (they carry the application password) through a proxy
// and sends an empty cookie as a header of its own.
#include "exchange/engine_http.hpp"

#include "platform/http.hpp"

std::expected<EngineReply, EngineHttpError> engine_http(const EngineHttpRequest& request) {
  platform::http::Options options;
  options.timeout = request.timeout;
  options.error_status_fails = false;  // the engine's own answer is passed on, whatever its status
  auto client = platform::http::Client::make(options);
  if (!client) return std::unexpected(EngineHttpError{false, client.error()});

  platform::http::Request http;
  http.url = "http://127.0.0.1:" + std::to_string(request.port) + request.path;
  if (request.body) {
    http.method = "POST";
    http.body = *request.body;
    http.headers.push_back({"content-type", "application/json"});
  }
  if (request.cookie) http.headers.push_back({"cookie", *request.cookie});

  auto response = client->send(http);
  if (!response) {
    const bool answered = response.error().stage == platform::http::Error::Stage::Body;
    return std::unexpected(EngineHttpError{answered, response.error().text});
  }
  return EngineReply{response->header_values("set-cookie"), std::move(response->body)};
}
