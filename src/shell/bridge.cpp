#include "shell/app_internal.hpp"

#include <fcntl.h>
#include <jsc/jsc.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace shell {

namespace {

// The bridge's message handler is registered under a name made fresh for
// every process and given, with the invoke key, only to the bridge script
// injected into the top frame of our own pages. The page's message handlers
// can't be listed (their namespace has no keys), so a frame or script that
// wasn't given the name can't reach the handler, and without the key nothing
// sent to it is accepted. The script binds the handler's postMessage before
// any page script runs, so nothing the page changes later sees the key.
// The ask is the JSON text {id, cmd, bytes, args} behind the key; the reply
// the JSON text {id, ok, value}, each encoded once and read once. Events from
// the program arrive as JSON text handed to deliver().
constexpr std::string_view page_script = R"JS(
(() => {
  if (window.__VANTLE_IPC__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[__HANDLER__];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const key = __KEY__;
  let next = 1;
  const settle = (text) => {
    const reply = JSON.parse(text);
    if (reply.ok) return reply.value;
    throw reply.value;
  };
  const failed = (error) => { throw String(error); };
  const listeners = new Map();
  const ipc = {
    invoke(cmd, args) {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      // The id comes first: {"id":<n>,...
      const ask = JSON.stringify({ id: next++, cmd, bytes, args: bytes ? null : (args === undefined ? {} : args) });
      return post(key + ask).then(settle, failed);
    },
    listen(event, id, fn) {
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, fn);
    },
    unlisten(event, id) {
      const set = listeners.get(event);
      if (set) set.delete(id);
    },
    deliver(text) {
      const message = JSON.parse(text);
      const set = listeners.get(message.event);
      if (!set) return;
      for (const [id, fn] of [...set]) {
        try { fn({ event: message.event, id, payload: message.payload }); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__VANTLE_IPC__', { value: Object.freeze(ipc), enumerable: false });
})();
)JS";

// The script with each placeholder replaced by a JSON text.
std::string fill(std::string_view script, const std::vector<std::pair<std::string, json>>& values) {
  std::string source(script);
  for (const auto& [name, value] : values) {
    const std::string text = value.dump();
    for (auto at = source.find(name); at != std::string::npos; at = source.find(name, at + text.size()))
      source.replace(at, name.size(), text);
  }
  return source;
}

// Hands the reply to the page, on the window's thread.
void return_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  // A reply is made in the context the message came from.
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

class ScriptReply : public Invocation::Reply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context, json id)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))), id_(std::move(id)) {}
  ~ScriptReply() override {
    auto* reply = reply_;
    auto* context = context_;
    const auto release = [reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    // A read answered inside the dispatch ends here too: no later turn of
    // the window's loop just to let go of it.
    if (on_main_thread())
      release();
    else
      run_on_main(release);
  }
  void send(bool ok, json value) override {
    // {"id":…,"ok":…,"value":…}, written out without an object to hold them.
    const auto dump = [](const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); };
    std::string text = "{\"id\":" + dump(id_) + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"value\":") + dump(value) + "}";
    // A read answered inside the dispatch goes straight back, without a
    // second turn of the window's loop.
    if (on_main_thread()) return return_reply(reply_, context_, text);
    auto* reply = webkit_script_message_reply_ref(reply_);
    auto* context = JSC_CONTEXT(g_object_ref(context_));
    run_on_main([reply, context, text = std::move(text)] {
      return_reply(reply, context, text);
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  json id_;  // the page's id for the ask, named in the reply
};

// For the round-trip benchmark: with VANTLE_BRIDGE_TRACE naming a file, the
// monotonic time of every command's arrival (nanoseconds, one a line). Calls
// the page makes back to back arrive one round trip apart, timed finer than
// the page's own clock.
void trace_arrival() {
  static const TraceFile arrivals("VANTLE_BRIDGE_TRACE");
  arrivals.note();
}

bool from_our_page(App& app, WebKitUserContentManager*) {
  if (!app.web_view) return false;
  const char* uri = webkit_web_view_get_uri(app.web_view);
  return uri && is_own_page(app.config.scheme, uri);
}

gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  assert_main_thread("the command bridge");
  trace_arrival();
  App& app = *static_cast<App*>(data);
  JSCContext* context = jsc_value_get_context(value);
  if (!jsc_value_is_string(value)) {
    ScriptReply(reply, context, nullptr).send(false, "the command was not understood");
    return TRUE;
  }
  // The message is the invoke key followed by the page's ask as JSON text.
  char* text = jsc_value_to_string(value);
  const std::string_view message_text(text);
  const bool keyed = message_text.starts_with(app.invoke_key);
  json message = keyed ? json::parse(message_text.substr(app.invoke_key.size()), nullptr, false) : json();
  g_free(text);
  const json id = message.is_object() && message.contains("id") && message["id"].is_number() ? message["id"] : json();
  auto answer = std::make_shared<ScriptReply>(reply, context, id);
  // Only the top frame of our own page holds the key.
  if (!keyed || !from_our_page(app, manager)) {
    answer->send(false, "the command did not come from the application's own page");
    return TRUE;
  }
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    answer->send(false, "the command was not understood");
    return TRUE;
  }
  const bool bytes = message.contains("bytes") && message["bytes"].is_boolean() && message["bytes"].get<bool>();
  // The arguments move out of the ask: a large payload is never copied.
  json args = bytes ? json(nullptr) : json::object();
  if (const auto found = message.find("args"); !bytes && found != message.end()) args = std::move(*found);
  Invocation invocation(message["cmd"].get<std::string>(), std::move(args), bytes, answer);
  if (invocation.name().starts_with("plugin:")) {
    handle_plugin_command(app, invocation);
  } else if (!app.handler || !app.handler(app.handle(), invocation)) {
    invocation.reject("Command " + invocation.name() + " not found");
  }
  return TRUE;
}

// Adds a script to the top frame of our own pages.
void add_script(WebKitUserContentManager* manager, std::string_view scheme, const std::string& source) {
  const std::string allow = page_origin(scheme) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// "<scheme>-" and 16 random bytes in hex: the handler's name for this process.
std::string make_handler_name(std::string_view scheme) {
  const auto bytes = random_16_bytes();
  std::array<char, 2 * 16 + 1> hex;
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(scheme) + "-" + hex.data();
}

}  // namespace

void install_bridge(App& app, WebKitUserContentManager* manager) {
  assert_main_thread("install_bridge");
  if (app.handler_name.empty()) {
    app.handler_name = make_handler_name(app.config.scheme);
#ifdef VANTLE_TEST_BUILD
    // Test builds only: the handler's name for tests that play a page which
    // knows it and must still be refused.
    if (const char* file = std::getenv("VANTLE_TEST_HANDLER_FILE"); file && *file)
      if (FILE* out = std::fopen(file, "we")) {
        std::fputs(app.handler_name.c_str(), out);
        std::fclose(out);
      }
#endif
  }
  const std::string& name = app.handler_name;
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
  g_signal_connect(manager, ("script-message-with-reply-received::" + name).c_str(), G_CALLBACK(on_message), &app);
  add_script(manager, app.config.scheme, fill(page_script, {{"__HANDLER__", name}, {"__KEY__", app.invoke_key}}));
  for (const auto& plugin : app.plugins)
    if (!plugin.page_script.empty()) add_script(manager, app.config.scheme, plugin.page_script);
}

void deliver_event(App& app, std::string_view event, const json& payload) {
  assert_main_thread("deliver_event");
  if (!app.web_view) return;
  const std::string text =
      json{{"event", event}, {"payload", payload}}.dump(-1, ' ', false, json::error_handler_t::replace);
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "m", "s", text.c_str());
  // The payload travels as an argument, never pasted into the script's text.
  webkit_web_view_call_async_javascript_function(
      app.web_view, "if (window.__VANTLE_IPC__) window.__VANTLE_IPC__.deliver(m);", -1, g_variant_dict_end(&dict),
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void handle_plugin_command(App& app, Invocation& invocation) {
  assert_main_thread("handle_plugin_command");
  const std::string& name = invocation.name();
  if (!app.config.access || !app.config.access->allows(app.config.window.label, name)) {
    invocation.reject("Command " + name + " not allowed by ACL");
    return;
  }
  const auto bar = name.find('|');
  const std::string group = name.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
  const std::string command = bar == std::string::npos ? "" : name.substr(bar + 1);
  const json& args = invocation.args();

  if (group == "app") {
    const auto& c = app.config;
    if (command == "version") return invocation.resolve(c.version);
    if (command == "name") return invocation.resolve(c.product_name);
    if (command == "identifier") return invocation.resolve(c.identifier);
    if (command == "shell_version") return invocation.resolve(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()));
    if (command == "supports_multiple_windows") return invocation.resolve(false);
  } else if (group == "event") {
    if (command == "listen") return invocation.resolve(app.next_listener_id++);
    if (command == "unlisten") return invocation.resolve(nullptr);
    if ((command == "emit" || command == "emit_to") && args.is_object() && args.contains("event") &&
        args["event"].is_string()) {
      deliver_event(app, args["event"].get<std::string>(), args.value("payload", json(nullptr)));
      return invocation.resolve(nullptr);
    }
  } else if (const Plugin* plugin = app.find_plugin(group)) {
    plugin->handle(app.handle(), command, invocation);
    if (!invocation.answered()) invocation.reject("Command " + name + " not found");
    return;
  }
  invocation.reject("Command " + name + " not found");
}

}  // namespace shell
