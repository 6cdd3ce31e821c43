// What the shell's own files share about the running application.
#pragma once

#include "shell/shell.hpp"

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

namespace shell {

class App : public std::enable_shared_from_this<App> {
 public:
  Config config;
  std::string invoke_key;
  std::string handler_name;  // the bridge's message handler, named afresh for every process
  std::vector<Plugin> plugins;  // main thread only after build
  CommandHandler handler;
  StateRegistry registry;
  SetupHook setup;
  RunEventHandler on_event;
  boost::asio::thread_pool runtime;
  std::mutex queues_lock;  // held only to find or add a queue
  std::map<std::string, boost::asio::strand<boost::asio::thread_pool::executor_type>, std::less<>> queues;

  GtkApplication* gtk_app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* web_view = nullptr;  // the window "main"
  WebKitWebContext* web_context = nullptr;
  bool automation = false;
  bool own_page_standing = false;  // the main frame shows a page of ours
  bool bringing_back = false;      // our page is being loaded again after the main frame was lost
  bool painted = false;            // RunEvent::FirstPaint has gone out
  std::atomic<int> exit_code{0};
  std::atomic<bool> restart_requested{false};
  int next_listener_id = 1;

  AppHandle handle() { return AppHandle(shared_from_this()); }
  const Plugin* find_plugin(std::string_view name) const;
};

// Wires the bridge into a web view's content manager (main thread).
void install_bridge(App& app, WebKitUserContentManager* manager);
// Sends one event to the page (main thread).
void deliver_event(App& app, std::string_view event, const json& payload);
// Brings the main frame back to our pages whatever leaves it elsewhere (main thread).
void keep_main_frame_home(App& app, WebKitWebView* view);
// Tells RunEvent::FirstPaint when the page first paints (main thread).
void watch_first_paint(App& app, WebKitUserContentManager* manager);
// ... or once the page has had a few seconds to load, whichever comes first.
void limit_first_paint_wait(App& app);
// Serves "plugin:" commands after the access check (main thread).
void handle_plugin_command(App& app, Invocation& invocation);


}  // namespace shell
