// The fake's chat: one user, its contacts and messages, kept in a JSON file
// beside the database prefix so they outlive a restart. Two fakes meet
// through a relay folder they share: each has a mailbox folder there, and
// every message between them is a file dropped into the other's mailbox.
#pragma once

#include "ws_server.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace fake_simplex {

class Chat {
 public:
  Chat(std::filesystem::path state_file, std::string display_name);

  // Sets the shared relay folder and starts reading this fake's mailbox there.
  void use_relay(std::filesystem::path folder);

  // One command of the WebSocket's language: answers the "resp" object.
  nlohmann::json command(const std::string& cmd);

  void add_listener(const std::shared_ptr<WsConnection>& connection);
  void remove_listener(const std::shared_ptr<WsConnection>& connection);

 private:
  nlohmann::json user() const;
  nlohmann::json contact_json(const nlohmann::json& contact) const;
  nlohmann::json item_json(const nlohmann::json& item) const;
  nlohmann::json direct_item(const nlohmann::json& contact, const nlohmann::json& item) const;
  nlohmann::json* contact_by_id(long id);
  nlohmann::json* contact_by_conn(const std::string& conn);
  nlohmann::json add_item(const nlohmann::json& contact, bool sent, const std::string& text);
  void save() const;
  void deliver(const std::string& mailbox, const nlohmann::json& letter) const;
  void emit(const nlohmann::json& resp);
  void read_mailbox();
  void receive(const nlohmann::json& letter);

  std::filesystem::path state_file_;
  std::filesystem::path relay_;
  nlohmann::json state_;
  mutable std::mutex lock_;
  std::mutex listeners_lock_;
  std::set<std::shared_ptr<WsConnection>> listeners_;
};

}  // namespace fake_simplex
