#include "shell/app_internal.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace shell {

namespace {

GThread* main_thread = nullptr;

// Arguments of this process, read once (main() passes none to run()).
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  return args;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty()) path = "/";
  if (path == "/") path = "/" + app->config.window.url;
  auto bytes = app->config.assets ? app->config.assets->get(path) : std::nullopt;
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file at %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* owned = new std::string(std::move(*bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(gbytes));
  webkit_uri_scheme_response_set_content_type(response, std::string(mime_type_for(path)).c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

// Hands an address to the opener plugin, which opens it in the system browser
// when its scope allows the address and refuses it otherwise.
void open_outside(App& app, const char* uri) {
  json args = {{"url", uri}};
  Invocation call("plugin:opener|open_url", args, false, nullptr);
  if (const Plugin* opener = app.find_plugin(app.config.opener_plugin)) opener->handle(app.handle(), "open_url", call);
}

// The main frame stays on our own pages: an outside page loaded there (page
// script setting `location`) would have no way back to the program. Its answer
// is refused before anything of it shows and the address goes to the system
// browser, as the program's links do. Only the answer tells the main frame
// from a framed outside page, which keeps its own navigation.
gboolean refuse_outside_main_frame(App& app, WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  if (!uri || is_own_page(app.config.scheme, uri)) return FALSE;
  const std::string address = uri;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  open_outside(app, address.c_str());
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return refuse_outside_main_frame(*app, WEBKIT_RESPONSE_POLICY_DECISION(decision));
  // A page asking for a new window: open http(s), mailto and tel addresses in
  // the system browser, never in a second web view.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))
    open_outside(*app, uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

#ifdef VANTLE_TEST_BUILD
// Test builds only. Under WebDriver the web view grants camera and microphone
// by itself and never asks the program, so a test that wants the program's
// own permission rule at work starts it without WebDriver and hands it a
// page script instead: VANTLE_TEST_PAGE_PROBE holds the body of an async
// function, run in the page's own world whenever the window finishes loading
// a page; each result is printed as one line "page-probe <JSON>".
void print_probe_result(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::string line;
  if (value) {
    char* text = jsc_value_to_json(value, 0);
    line = text ? text : "null";
    g_free(text);
    g_object_unref(value);
  } else {
    line = json{{"error", error ? error->message : "no result"}}.dump();
    if (error) g_error_free(error);
  }
  std::printf("page-probe %s\n", line.c_str());
  std::fflush(stdout);
}

void run_page_probe(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  const char* body = std::getenv("VANTLE_TEST_PAGE_PROBE");
  if (event != WEBKIT_LOAD_FINISHED || !body || !*body) return;
  webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr, print_probe_result,
                                                 nullptr);
}
#endif

WebKitWebView* make_web_view(App& app) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  install_bridge(app, manager);
  watch_first_paint(app, manager);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context,
                                            "user-content-manager", manager, "is-controlled-by-automation",
                                            app.automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef VANTLE_TEST_BUILD
  // The web inspector is for test builds: a release build doesn't offer it on our pages.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  keep_main_frame_home(app, view);
#ifdef VANTLE_TEST_BUILD
  if (!app.automation) g_signal_connect(view, "load-changed", G_CALLBACK(run_page_probe), nullptr);
#endif
  return view;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* app = static_cast<App*>(data);
  return app->web_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, static_cast<App*>(data)->config.product_name.c_str());
  webkit_application_info_set_version(info, 0, 7, 6);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (app->on_event) app->on_event(app->handle(), RunEvent::ExitRequested);
  return FALSE;  // an exit is never prevented
}

// Overlay scrollbars show as a list scrolls and then fade out, a redraw of
// their strip on every frame for a second or more; where the page is painted
// without the graphics card (no compositing), each of those redraws repaints
// the bounds of every scrollbar fading at once. Opening chat, the side list's
// and the message list's faded for three seconds at a third of a processor,
// and each incoming message set the message list's fading again. The window's
// scrollbars stay put instead: shown in place, beside what they scroll.
void keep_scrollbars_still() { g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr); }

void on_activate(GtkApplication* gtk_app, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (app->window) return;
  const auto& w = app->config.window;
  app->window = gtk_application_window_new(gtk_app);
  gtk_window_set_title(GTK_WINDOW(app->window), w.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(app->window), int(w.width), int(w.height));
  if (w.min_width && w.min_height) {
    GdkGeometry hints{};
    hints.min_width = int(*w.min_width);
    hints.min_height = int(*w.min_height);
    gtk_window_set_geometry_hints(GTK_WINDOW(app->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!app->config.icon_rgba.empty()) {
    const int size = app->config.icon_size;
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(app->config.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size,
                                               size * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(app->window), icon);
    g_object_unref(icon);
  }
  g_signal_connect(app->window, "delete-event", G_CALLBACK(on_window_delete), app);
  keep_scrollbars_still();
  app->web_view = make_web_view(*app);
  gtk_container_add(GTK_CONTAINER(app->window), GTK_WIDGET(app->web_view));
  // Ready: the configured window and its web view exist. Set-up comes before
  // the page is asked for: its threads (the modules) then start while WebKit
  // starts the page's process; what would compete with the page waits for
  // RunEvent::FirstPaint.
  if (app->setup) {
    if (auto done = app->setup(app->handle()); !done) fatal("Failed to setup app: " + done.error());
  }
  const std::string url = page_origin(app->config.scheme) + "/" + w.url;
  webkit_web_view_load_uri(app->web_view, url.c_str());
  limit_first_paint_wait(*app);
  gtk_widget_show_all(app->window);
  if (app->on_event) app->on_event(app->handle(), RunEvent::Ready);
}

}  // namespace

bool on_main_thread() { return main_thread == nullptr || g_thread_self() == main_thread; }

void assert_main_thread(std::string_view where) {
  if (!on_main_thread()) fatal(std::string(where) + " called off the main thread");
}

void run_on_main(std::function<void()> fn) {
  auto* owned = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

const Plugin* App::find_plugin(std::string_view name) const {
  for (const auto& plugin : plugins)
    if (plugin.name == name) return &plugin;
  return nullptr;
}

const StateRegistry& AppHandle::registry() const { return app_->registry; }
const Config& AppHandle::config() const { return app_->config; }

std::optional<std::filesystem::path> AppHandle::app_data_dir() const {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".local" / "share";
  else
    return std::nullopt;
  return base / app_->config.identifier;
}

void AppHandle::emit(std::string_view event, json payload) const {
  auto app = app_;
  run_on_main([app, name = std::string(event), payload = std::move(payload)] { deliver_event(*app, name, payload); });
}

void AppHandle::spawn(std::function<void()> task) const { boost::asio::post(app_->runtime, std::move(task)); }

void AppHandle::spawn_in_order(std::string_view queue, std::function<void()> task) const {
  boost::asio::strand<boost::asio::thread_pool::executor_type>* strand = nullptr;
  {
    std::lock_guard lock(app_->queues_lock);
    auto it = app_->queues.find(queue);
    if (it == app_->queues.end())
      it = app_->queues.emplace(std::string(queue), boost::asio::make_strand(app_->runtime.get_executor())).first;
    strand = &it->second;  // map entries never move
  }
  boost::asio::post(*strand, std::move(task));
}

void AppHandle::exit(int code) const {
  auto app = app_;
  app->exit_code = code;
  run_on_main([app] {
    if (app->on_event) app->on_event(app->handle(), RunEvent::ExitRequested);
    g_application_quit(G_APPLICATION(app->gtk_app));
  });
}

void AppHandle::restart() const {
  app_->restart_requested = true;
  exit(0);
}

void AppHandle::with_webview(std::string_view label, const std::function<void(void*)>& fn) const {
  assert_main_thread("with_webview");
  if (label == app_->config.window.label && app_->web_view) fn(app_->web_view);
}

std::optional<unsigned> collector_markers(unsigned usable, unsigned online) {
  constexpr unsigned engine_ceiling = 8;  // the engine never takes more
  if (usable == 0 || usable >= online) return std::nullopt;
  return std::min(usable, engine_ceiling);
}

namespace {
std::optional<std::vector<std::string>> kept_start_environment;

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}
}  // namespace

void keep_start_environment() { kept_start_environment = current_environment(); }

std::vector<std::string> start_environment() {
  return kept_start_environment ? *kept_start_environment : current_environment();
}

void fit_collector_to_processors() {
  static constexpr const char* setting = "JSC_numberOfGCMarkers";
  if (std::getenv(setting)) return;
  cpu_set_t usable;
  CPU_ZERO(&usable);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online < 1 || sched_getaffinity(0, sizeof usable, &usable) != 0) return;
  if (const auto markers = collector_markers(CPU_COUNT(&usable), unsigned(online)))
    setenv(setting, std::to_string(*markers).c_str(), 0);
}

void limit_collector_timer() { setenv("JSC_collectionTimerMaxPercentCPU", "0.01", 0); }

void keep_pages_off_optimizing_compiler() {
  if (std::getenv("JSC_useDFGJIT")) return;
  setenv("JSC_useDFGJIT", "false", 0);
  // The environment is how the web processes get it; this process keeps the engine's own choice.
  jsc_options_set_boolean("useDFGJIT", TRUE);
}

Builder::Builder() : invoke_key_(make_invoke_key()) {}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

std::expected<AppHandle, std::string> Builder::build(Config config) {
  main_thread = g_thread_self();
  // A write to a closed pipe is an error value, never a signal that ends us.
  signal(SIGPIPE, SIG_IGN);
  auto app = std::make_shared<App>();
  if (config.scheme.empty()) return std::unexpected("the configuration names no scheme for the pages");
  if (config.window.label.empty()) return std::unexpected("the configuration names no window");
  app->config = std::move(config);
  app->invoke_key = invoke_key_;
  app->plugins = std::move(plugins_);
  app->handler = std::move(handler_);
  app->registry = std::move(registry_);
  app->setup = std::move(setup_);
  for (const auto& arg : own_arguments())
    if (arg == "--automation") app->automation = true;

  g_set_prgname(app->config.identifier.c_str());
  g_set_application_name(app->config.product_name.c_str());
  app->gtk_app = gtk_application_new(app->config.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  if (!app->gtk_app) return std::unexpected("the application object could not be made");

  app->web_context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, app->config.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app->config.scheme.c_str());
  webkit_web_context_register_uri_scheme(app->web_context, app->config.scheme.c_str(), serve_asset, app.get(),
                                         nullptr);
  if (app->automation) {
    webkit_web_context_set_automation_allowed(app->web_context, TRUE);
    g_signal_connect(app->web_context, "automation-started", G_CALLBACK(on_automation_started), app.get());
  }
  g_signal_connect(app->gtk_app, "activate", G_CALLBACK(on_activate), app.get());
  // The application lives for the rest of the process.
  static std::shared_ptr<App> keep;
  keep = app;
  return AppHandle(app);
}

std::expected<void, std::string> register_plugin(const AppHandle& handle, Plugin plugin) {
  App& app = *handle.raw();
  if (app.find_plugin(plugin.name)) return std::unexpected("plugin " + plugin.name + " is already registered");
  app.plugins.push_back(std::move(plugin));
  return {};
}

void run(const AppHandle& handle, RunEventHandler on_event) {
  App& app = *handle.raw();
  app.on_event = std::move(on_event);
  // Read before an update can put a new file in its place: afterwards the
  // kernel's link names the replaced file, and a restart must start the new one.
  std::error_code no_path;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", no_path);
  char* argv[] = {const_cast<char*>(app.config.product_name.c_str()), nullptr};
  g_application_run(G_APPLICATION(app.gtk_app), 1, argv);
  if (app.on_event) app.on_event(handle, RunEvent::Exit);
  if (app.restart_requested) {
    auto args = own_arguments();
    std::vector<char*> argv2;
    for (auto& a : args) argv2.push_back(a.data());
    argv2.push_back(nullptr);
    // The new program starts as this one was started: with our own engine
    // settings inherited, it would take them for the member's.
    auto env = start_environment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(no_path ? "/proc/self/exe" : program.c_str(), argv2.data(), envp.data());
    fatal("the program could not start again");
  }
  std::fflush(nullptr);
  std::_Exit(app.exit_code);
}

}  // namespace shell
