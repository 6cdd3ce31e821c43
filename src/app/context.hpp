// The fixed configuration the shell is started with: who the application is,
// its window, the plugin settings, the access rules and the embedded pages.
#pragma once

#include "shell/shell.hpp"

#include <string>
#include <vector>

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  long long built_at = 0;  // when this build was made: an update must be signed later
};

struct PackageRecord {
  std::string name, version, authors, description, package_name;
};

struct AppContext {
  shell::Config config;
  UpdaterSettings updater;
  PackageRecord package;
};

AppContext build_app_context();

// The commands window "main" may run with the "plugin:" prefix.
const shell::CommandAccess& command_access();
// The opener's allowed address patterns.
bool opener_allows(std::string_view url);
