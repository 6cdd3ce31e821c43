// One blocking HTTP request to the engine's web server on 127.0.0.1.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

struct EngineHttpRequest {
  std::uint16_t port = 0;
  std::string path;                 // "/api/..."
  std::optional<std::string> body;  // some: a JSON POST; none: a GET
  std::optional<std::string> cookie;
  std::chrono::milliseconds timeout{120000};
};

struct EngineReply {
  std::vector<std::string> set_cookies;  // values of the final answer's set-cookie headers, in order
  std::string body;
};

struct EngineHttpError {
  bool answered = false;  // the answer had begun: its body failed
  std::string text;
};

std::expected<EngineReply, EngineHttpError> engine_http(const EngineHttpRequest& request);
