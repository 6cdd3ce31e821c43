/*
 * Builds a platform::Host whose callbacks each hold a copy of the application handle and pass
 * events, tasks and state lookups to the shell.
 */
#include "app/host.hpp"

platform::Host module_host(const shell::AppHandle& app) {
  platform::Host host;
  host.identifier = app.config().identifier;
  host.data_dir = app.app_data_dir();
  host.emit = [app](std::string_view event, platform::json payload) { app.emit(event, std::move(payload)); };
  host.spawn = [app](std::function<void()> task) { app.spawn(std::move(task)); };
  host.find_state = [app](std::type_index type) { return app.registry().find(type); };
  return host;
}
