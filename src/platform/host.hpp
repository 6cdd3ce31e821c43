// What a module reaches of the program around it: its events, the task
// runtime, the data folder, the edition it runs as and its own state. The
// application builds one from the window shell; module tests build their own,
// so a module never needs the window.
#pragma once

#include "platform/json.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

namespace platform {

struct Host {
  std::string identifier;                         // the application identifier
  std::optional<std::filesystem::path> data_dir;  // none when it can't be known
  // Sends an event to the pages, in order; callable from any thread.
  std::function<void(std::string_view event, json payload)> emit;
  // Starts a task on the async runtime and returns at once.
  std::function<void(std::function<void()> task)> spawn;
  // The one object of a type the application keeps; null when not kept.
  std::function<void*(std::type_index)> find_state;

  template <class T> T& state() const {
    void* found = find_state ? find_state(std::type_index(typeid(T))) : nullptr;
    if (!found) fatal(std::string("state not managed: ") + typeid(T).name());
    return *static_cast<T*>(found);
  }
};

}  // namespace platform
