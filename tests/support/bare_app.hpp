// An application handle with only the given module states and no window, for
// module tests that call the commands as the dispatcher does.
#pragma once

#include "shell/app_internal.hpp"

#include <memory>
#include <string>

namespace test_support {

template <class... States> shell::AppHandle bare_app(const std::string& identifier) {
  auto app = std::make_shared<shell::App>();
  app->config.identifier = identifier;
  (app->registry.manage<States>(), ...);
  return shell::AppHandle(app);
}

}  // namespace test_support
