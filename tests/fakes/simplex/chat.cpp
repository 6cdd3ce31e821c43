/*
 * Keeps one user's contacts and messages in a JSON state that is loaded from the state file and
 * rewritten after every change. command() answers WebSocket commands under lock_. Two instances
 * link up through mailbox folders in a shared relay. /_connect without a link records an
 * invitation. /_connect with that link records a joining entry and delivers a "join" letter. The
 * inviter's receive() turns the invitation into a contact and sends back "accept", which turns the
 * joiner's entry into a contact. After that, "msg" letters carry texts. Events reach every
 * listener through emit(), and only after lock_ is released.
 */
#include "chat.hpp"

#include <chrono>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace fake_simplex {
namespace {

using nlohmann::json;

// Gives two lowercase hex digits per byte, so random_hex(8) has 16 characters. Only the low 8 bits
// of each 64-bit draw are used. The generator is static and shared by the mailbox thread and the
// command threads, so the mutex serializes it.
std::string random_hex(std::size_t bytes) {
  static std::mt19937_64 random{std::random_device{}()};
  static std::mutex random_lock;
  std::lock_guard guard(random_lock);
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(random() & 0xff));
    out += two;
  }
  return out;
}

// Formats UTC to the whole second as year-month-dayThour:minute:secondZ. That is 20 characters, so
// the 32-byte buffer holds it.
std::string now_text() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// detail is a [key, value] pair placed beside "type". For example, said_no("errorStore",
// {"storeError", X}) yields
// {"type":"chatCmdError","chatError":{"type":"errorStore","storeError":X}}.
json said_no(const std::string& type, json detail) {
  return {{"type", "chatCmdError"}, {"chatError", {{"type", type}, std::move(detail)}}};
}

json command_error(const std::string& message) {
  return said_no("error", {"errorType", {{"type", "commandError"}, {"message", message}}});
}

// The inner scope closes and flushes the stream before the rename. The rename then replaces path
// in one step, so a reader sees either the old file or the whole new one.
void write_file(const std::filesystem::path& path, const std::string& text) {
  const auto temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace

// Parsing with exceptions off turns a corrupt file into a non-object. A missing, unreadable or
// corrupt file therefore starts fresh, with a new random mailbox and both counters at 1. It is
// saved at once so the mailbox name survives a restart.
Chat::Chat(std::filesystem::path state_file, std::string display_name) : state_file_(std::move(state_file)) {
  std::ifstream in(state_file_);
  if (in) state_ = json::parse(in, nullptr, false);
  if (!state_.is_object()) {
    state_ = {{"name", display_name}, {"mailbox", random_hex(8)}, {"nextContact", 1}, {"nextItem", 1},
              {"invitations", json::array()}, {"joining", json::array()}, {"contacts", json::array()},
              {"items", json::array()}};
    save();
  }
}

// The poller runs every 50 ms for the life of the process and uses this, so the Chat must never be
// destroyed while the process runs.
void Chat::use_relay(std::filesystem::path folder) {
  {
    std::lock_guard guard(lock_);
    relay_ = std::move(folder);
    std::filesystem::create_directories(relay_ / state_["mailbox"].get<std::string>());
  }
  std::thread([this] {
    for (;;) {
      read_mailbox();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }).detach();
}

// The user id is always 1, and /_connect rejects any other id.
json Chat::user() const {
  const std::string name = state_["name"];
  return {{"userId", 1}, {"localDisplayName", name}, {"profile", {{"displayName", name}, {"fullName", ""}}}, {"activeUser", true}};
}

// The numeric contactId doubles as activeConn's connId. agentConnId is this side's hex connection
// id.
json Chat::contact_json(const json& c) const {
  const std::string name = c["name"];
  return {{"contactId", c["contactId"]},
          {"localDisplayName", name},
          {"profile", {{"displayName", name}, {"fullName", ""}}},
          {"activeConn", {{"connId", c["contactId"]}, {"agentConnId", c["connId"]}, {"connStatus", "ready"}}}};
}

// sent picks the direction and content types, and the single ts fills both itemTs and createdAt.
json Chat::item_json(const json& item) const {
  const bool sent = item["sent"];
  return {{"chatDir", {{"type", sent ? "directSnd" : "directRcv"}}},
          {"meta", {{"itemId", item["itemId"]}, {"itemTs", item["ts"]}, {"itemText", item["text"]}, {"createdAt", item["ts"]}}},
          {"content", {{"type", sent ? "sndMsgContent" : "rcvMsgContent"}, {"msgContent", {{"type", "text"}, {"text", item["text"]}}}}}};
}

json Chat::direct_item(const json& contact, const json& item) const {
  return {{"chatInfo", {{"type", "direct"}, {"contact", contact_json(contact)}}}, {"chatItem", item_json(item)}};
}

// Returns a pointer into state_["contacts"]. Appending to that array can move its elements, so do
// not keep the pointer across a push_back.
json* Chat::contact_by_id(long id) {
  for (auto& c : state_["contacts"])
    if (c["contactId"] == id) return &c;
  return nullptr;
}

// Matches this side's connId, which is the conn that incoming "msg" letters name.
json* Chat::contact_by_conn(const std::string& conn) {
  for (auto& c : state_["contacts"])
    if (c["connId"] == conn) return &c;
  return nullptr;
}

// Takes the next item id and bumps the counter. The caller must hold lock_ and call save()
// afterwards.
json Chat::add_item(const json& contact, bool sent, const std::string& text) {
  const long id = state_["nextItem"];
  state_["nextItem"] = id + 1;
  json item = {{"itemId", id}, {"contactId", contact["contactId"]}, {"sent", sent}, {"text", text}, {"ts", now_text()}};
  state_["items"].push_back(item);
  return item;
}

void Chat::save() const { write_file(state_file_, state_.dump()); }

// Does nothing until use_relay has set relay_. The file name is a steady-clock count plus 8 hex
// digits, and read_mailbox sorts names to read them in order. The letter is written under a dot
// name at the relay root, outside every mailbox. The rename then makes it appear whole, so a
// reader never sees a partial letter.
void Chat::deliver(const std::string& mailbox, const json& letter) const {
  if (relay_.empty()) return;
  const auto folder = relay_ / mailbox;
  std::filesystem::create_directories(folder);
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string name = std::to_string(stamp) + "-" + random_hex(4);
  const auto temporary = relay_ / ("." + name);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << letter.dump();
  }
  std::filesystem::rename(temporary, folder / (name + ".json"));
}

// Has no corrId, which marks it as an event rather than a reply. listeners_lock_ keeps the set
// from changing during the loop. Send failures are ignored.
void Chat::emit(const json& resp) {
  const std::string text = json{{"resp", resp}}.dump();
  std::lock_guard guard(listeners_lock_);
  for (const auto& connection : listeners_) connection->send_text(text);
}

void Chat::add_listener(const std::shared_ptr<WsConnection>& connection) {
  std::lock_guard guard(listeners_lock_);
  listeners_.insert(connection);
}

void Chat::remove_listener(const std::shared_ptr<WsConnection>& connection) {
  std::lock_guard guard(listeners_lock_);
  listeners_.erase(connection);
}

// The whole command runs under lock_. The first word chooses the handler, and any other verb gets
// a commandError.
json Chat::command(const std::string& cmd) {
  std::unique_lock guard(lock_);
  std::istringstream words(cmd);
  std::string verb;
  words >> verb;
  if (verb == "/user") return {{"type", "activeUser"}, {"user", user()}};

  if (verb == "/_connect") {
    long user_id = 0;
    words >> user_id;
    if (user_id != 1) return said_no("errorStore", {"storeError", {{"type", "userNotFound"}}});
    std::string link;
    words >> link;
    // With no link, a new invitation is made. The link carries "mailbox.conn" after "fake=".
    if (link.empty()) {
      const std::string conn = random_hex(8);
      state_["invitations"].push_back({{"connId", conn}});
      save();
      const std::string full = "simplex:/invitation#/?v=2-7&smp=fake&fake=" + state_["mailbox"].get<std::string>() + "." + conn;
      return {{"type", "invitation"}, {"user", user()}, {"connLinkInvitation", {{"connFullLink", full}}},
              {"connection", {{"pccAgentConnId", conn}, {"pccConnStatus", "new"}}}};
    }
    // For "...fake=ab.cd", at+5 starts "ab" and the first dot after it splits it off, so mailbox
    // is "ab" and peer_conn is "cd". A link without "fake=" or a later dot is rejected.
    const auto at = link.find("fake=");
    const auto dot = at == std::string::npos ? std::string::npos : link.find('.', at);
    if (!link.starts_with("simplex:") || dot == std::string::npos)
      return said_no("error", {"errorType", {{"type", "invalidConnReq"}}});
    const std::string mailbox = link.substr(at + 5, dot - at - 5);
    const std::string peer_conn = link.substr(dot + 1);
    if (mailbox == state_["mailbox"]) return said_no("error", {"errorType", {{"type", "connectionPlan"}, {"message", "own link"}}});
    const std::string conn = random_hex(8);
    // The joining entry keeps the peer's addresses until the "accept" letter that names conn
    // arrives.
    state_["joining"].push_back({{"connId", conn}, {"peerMailbox", mailbox}, {"peerConn", peer_conn}});
    save();
    // The letter carries our mailbox and conn so the inviter can reply and later address messages
    // to us.
    deliver(mailbox, {{"kind", "join"}, {"conn", peer_conn}, {"fromMailbox", state_["mailbox"]}, {"fromConn", conn}, {"name", state_["name"]}});
    return {{"type", "sentConfirmation"}, {"user", user()}, {"connection", {{"pccAgentConnId", conn}, {"pccConnStatus", "joined"}}}};
  }

  if (verb == "/_contacts") {
    json contacts = json::array();
    for (const auto& c : state_["contacts"]) contacts.push_back(contact_json(c));
    return {{"type", "contactsList"}, {"user", user()}, {"contacts", contacts}};
  }

  if (verb == "/_get") {
    std::string what, ref, count_word;
    words >> what >> ref >> count_word;
    if (what != "chat" || !ref.starts_with("@")) return command_error("unknown chat");
    // atol on a non-numeric reference gives 0. Ids start at 1, so that yields contactNotFound.
    const long id = std::atol(ref.c_str() + 1);
    const json* contact = contact_by_id(id);
    if (!contact) return said_no("errorStore", {"storeError", {{"type", "contactNotFound"}, {"contactId", id}}});
    // The default is 100. A count word that does not parse gives 0, which means an empty list.
    std::size_t count = 100;
    if (count_word.starts_with("count=")) count = std::strtoul(count_word.c_str() + 6, nullptr, 10);
    std::vector<json> mine;
    for (const auto& item : state_["items"])
      if (item["contactId"] == id) mine.push_back(item_json(item));
    json items = json::array();
    // Keeps the last count items. With 5 items and count=2, i starts at 3, so the items at indices
    // 3 and 4 are returned, oldest first.
    for (std::size_t i = mine.size() > count ? mine.size() - count : 0; i < mine.size(); ++i) items.push_back(mine[i]);
    return {{"type", "apiChat"}, {"user", user()},
            {"chat", {{"chatInfo", {{"type", "direct"}, {"contact", contact_json(*contact)}}}, {"chatItems", items}, {"chatStats", json::object()}}}};
  }

  if (verb == "/_send") {
    std::string ref, form;
    words >> ref >> form;
    std::string rest;
    // The rest of the line, leading space included, is the JSON array of messages.
    std::getline(words, rest);
    if (!ref.starts_with("@") || form != "json") return command_error("unknown send");
    const long id = std::atol(ref.c_str() + 1);
    json* contact = contact_by_id(id);
    if (!contact) return said_no("errorStore", {"storeError", {{"type", "contactNotFound"}, {"contactId", id}}});
    const json items = json::parse(rest, nullptr, false);
    if (!items.is_array()) return command_error("bad json");
    json answered = json::array();
    for (const auto& entry : items) {
      const auto& content = entry.value("msgContent", json::object());
      // Entries that are not text messages are skipped and produce no answer item.
      if (content.value("type", "") != "text" || !content.contains("text") || !content["text"].is_string()) continue;
      const std::string text = content["text"];
      const json item = add_item(*contact, true, text);
      // peerConn is the receiver's connId, which its contact_by_conn matches.
      deliver((*contact)["peerMailbox"], {{"kind", "msg"}, {"conn", (*contact)["peerConn"]}, {"text", text}});
      answered.push_back(direct_item(*contact, item));
    }
    // One save covers every item added in the loop.
    save();
    return {{"type", "newChatItems"}, {"user", user()}, {"chatItems", answered}};
  }

  return command_error("unknown command: " + verb);
}

// Lists letters under lock_ but reads them without it, because receive() takes lock_ itself. A
// missing folder yields no letters through the error_code.
void Chat::read_mailbox() {
  std::vector<std::filesystem::path> letters;
  {
    std::lock_guard guard(lock_);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(relay_ / state_["mailbox"].get<std::string>(), error))
      if (entry.path().extension() == ".json") letters.push_back(entry.path());
  }
  // Sorting by name orders letters by their steady-clock stamp.
  std::sort(letters.begin(), letters.end());
  for (const auto& path : letters) {
    std::ifstream in(path);
    const json letter = json::parse(in, nullptr, false);
    in.close();
    // Each letter is removed before it is handled, so one that fails to parse is dropped and never
    // retried.
    std::filesystem::remove(path);
    if (letter.is_object()) receive(letter);
  }
}

// State changes happen under lock_, and the collected events are emitted after it is released, so
// socket writes never hold lock_.
void Chat::receive(const json& letter) {
  std::vector<json> events;
  {
    std::lock_guard guard(lock_);
    const std::string kind = letter.value("kind", "");
    const std::string conn = letter.value("conn", "");
    if (kind == "join") {
      // An invitation works once.
      auto& invitations = state_["invitations"];
      // An unknown or already used conn makes the letter a no-op.
      auto found = std::find_if(invitations.begin(), invitations.end(), [&](const json& i) { return i["connId"] == conn; });
      if (found == invitations.end()) return;
      invitations.erase(found);
      const long id = state_["nextContact"];
      state_["nextContact"] = id + 1;
      json contact = {{"contactId", id}, {"name", letter.value("name", "someone")}, {"connId", conn},
                      {"peerMailbox", letter["fromMailbox"]}, {"peerConn", letter["fromConn"]}};
      state_["contacts"].push_back(contact);
      save();
      // Replies with the joiner's own conn so it can find its joining entry.
      deliver(letter["fromMailbox"], {{"kind", "accept"}, {"conn", letter["fromConn"]}, {"name", state_["name"]}});
      events.push_back({{"type", "contactConnected"}, {"user", user()}, {"contact", contact_json(contact)}});
    } else if (kind == "accept") {
      auto& joining = state_["joining"];
      // The contact copies the peer's addresses from the joining entry before erase, since found
      // is invalid afterwards.
      auto found = std::find_if(joining.begin(), joining.end(), [&](const json& j) { return j["connId"] == conn; });
      if (found == joining.end()) return;
      const long id = state_["nextContact"];
      state_["nextContact"] = id + 1;
      json contact = {{"contactId", id}, {"name", letter.value("name", "someone")}, {"connId", conn},
                      {"peerMailbox", (*found)["peerMailbox"]}, {"peerConn", (*found)["peerConn"]}};
      joining.erase(found);
      state_["contacts"].push_back(contact);
      save();
      events.push_back({{"type", "contactConnected"}, {"user", user()}, {"contact", contact_json(contact)}});
    } else if (kind == "msg") {
      json* contact = contact_by_conn(conn);
      // Letters for an unknown conn are dropped.
      if (!contact) return;
      const json item = add_item(*contact, false, letter.value("text", ""));
      save();
      events.push_back({{"type", "newChatItems"}, {"user", user()}, {"chatItems", json::array({direct_item(*contact, item)})}});
    }
  }
  for (const auto& event : events) emit(event);
}

}  // namespace fake_simplex
