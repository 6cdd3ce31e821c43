// The shell's plugins: process (exit, restart), opener (system browser),
// notification (desktop notifications), event (page events), app (who we
// are) and updater (self-update).
#pragma once

#include "shell/shell.hpp"

#include <functional>
#include <string>
#include <vector>

namespace shell::plugins {

Plugin process();
// `allows` is the opener's URL scope.
Plugin opener(std::function<bool(std::string_view url)> allows);
Plugin notification();

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  long long built_at = 0;  // when the running build was made (seconds since 1970)
};
Plugin updater(UpdaterSettings settings);

// Opens an address in the system browser; the text of a failure.
std::expected<void, std::string> open_in_browser(const std::string& url);

}  // namespace shell::plugins
