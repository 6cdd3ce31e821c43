// The fake engine's trading state: one wallet for KSM and qUSD, markets
// joined with an invite code, limit orders that book, match and settle on a
// clock, and the order book made from them. Driven by the API routes the
// pages use; every call is answered as JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace fake_market {

// The answer for an API path (after "/api"), or none when the market does not serve it.
std::optional<nlohmann::json> answer(const std::string& path, const nlohmann::json& body);

// The order book of a joined market, or none when no market is joined.
std::optional<nlohmann::json> book(const std::string& host, int base, int quote);

}  // namespace fake_market
