/*
 * Posts an invite body as JSON to one of the edition's invite bases, and returns the reply's
 * status with its body parsed.
 */
#include "platform/http.hpp"
#include "simplex/core.hpp"

#include <algorithm>

std::expected<platform::json, std::string> simplex_invite_send(const SimplexEdition& edition, std::string_view base,
                                                            const platform::json& body) {
  while (base.ends_with('/')) base.remove_suffix(1);
  const std::string trimmed(base);
  // Only the edition's own origins, compared exactly: the pages never choose where invites go.
  if (std::find(edition.invite_bases.begin(), edition.invite_bases.end(), trimmed) == edition.invite_bases.end())
    return std::unexpected("private messages can't post invites to " + trimmed);

  // Error statuses don't fail the call, so a refused invite still returns its status to the
  // caller.
  auto client = platform::http::Client::make({.timeout = std::chrono::seconds(30), .error_status_fails = false});
  if (!client) return std::unexpected(client.error());
  platform::http::Request request;
  request.method = "POST";
  request.url = trimmed + std::string(simplex_invite_path);
  request.headers = {{"content-type", "application/json"}};
  // Text that isn't valid UTF-8 is replaced rather than throwing during the dump.
  request.body = body.dump(-1, ' ', false, platform::json::error_handler_t::replace);
  auto reply = client->send(request);
  if (!reply) {
    if (reply.error().stage == platform::http::Error::Stage::Body) return std::unexpected(reply.error().text);
    return std::unexpected("couldn't reach " + trimmed + ": " + reply.error().text);
  }
  // A reply body that isn't JSON becomes null instead of failing the call.
  platform::json parsed = platform::json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) parsed = nullptr;
  platform::json answer;
  answer["status"] = reply->status;
  answer["body"] = std::move(parsed);
  return answer;
}
