// The JSON shapes every part of the program shares: the value type (keys keep
// their order), the one-shot answer of a command and the fatal stop.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using json = nlohmann::ordered_json;

// A copyable one-shot answer: a value resolves the page's call, a text rejects it.
using Answer = std::function<void(std::expected<json, std::string>)>;

// A value of a status record: itself when present, null when absent.
template <class T> json optional_json(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Ends the process at once with the message on standard error. Used for
// internal failures: nothing is unwound, so no lock is ever left half-changed.
[[noreturn]] void fatal(std::string_view message);

}  // namespace platform
