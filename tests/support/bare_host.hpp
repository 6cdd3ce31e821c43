// A module host with only the given module states, no window and no pages,
// for module tests that call the commands as the dispatcher does. Events are
// dropped; tasks run on a small pool of their own.
#pragma once

#include "platform/host.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <map>
#include <memory>
#include <string>
#include <typeindex>

namespace test_support {

template <class... States> platform::Host bare_host(const std::string& identifier) {
  auto states = std::make_shared<std::map<std::type_index, std::shared_ptr<void>>>();
  (states->emplace(std::type_index(typeid(States)), std::make_shared<States>()), ...);
  // Kept for the whole test process: a task may hold the last copy of a host.
  static auto* pool = new boost::asio::thread_pool(2);
  platform::Host host;
  host.identifier = identifier;
  host.emit = [](std::string_view, platform::json) {};
  host.spawn = [](std::function<void()> task) { boost::asio::post(*pool, std::move(task)); };
  host.find_state = [states](std::type_index type) -> void* {
    auto it = states->find(type);
    return it == states->end() ? nullptr : it->second.get();
  };
  return host;
}

}  // namespace test_support
