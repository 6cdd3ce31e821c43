#include "app/run.hpp"

#include "platform/identity.hpp"

#include "app/context.hpp"
#include "app/dispatch.hpp"
#include "app/media.hpp"
#include "app/setup.hpp"
#include "chain/chain.hpp"
#include "chain/hub.hpp"
#include "claude/claude.hpp"
#include "exchange/exchange.hpp"
#include "node/node.hpp"
#include "platform/http.hpp"
#include "platform/process.hpp"
#include "shell/plugins.hpp"
#include "simplex/simplex.hpp"

#include <webkit2/webkit2.h>

#include <pthread.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Set-up needs the context's updater settings after the context thread ended.
AppContext& context_slot() {
  static AppContext context;
  return context;
}

// Builds the context on a thread of its own with an 8 MiB stack, as the
// asset table's build-time map was sized for, and joins it.
AppContext build_context_on_big_stack() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  AppContext result;
  pthread_t thread;
  auto body = [](void* out) -> void* {
    *static_cast<AppContext*>(out) = build_app_context();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &result) != 0) shell::fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return result;
}

// Microphone and camera: the rule is decide_permission's (app/media.hpp).
gboolean allow_media_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  PermissionAsk ask;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    ask.user_media = true;
    ask.audio = webkit_user_media_permission_is_for_audio_device(media);
    ask.video = webkit_user_media_permission_is_for_video_device(media);
  }
  const char* uri = webkit_web_view_get_uri(view);
  ask.shown_uri = uri ? uri : "";
  if (decide_permission(identity::program_name, ask) != PermissionAnswer::Allow) return FALSE;
  webkit_permission_request_allow(request);
  return TRUE;
}

void enable_call_media(void* view) {
  auto* web_view = WEBKIT_WEB_VIEW(view);
  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
#ifdef VANTLE_TEST_BUILD
  // A test build has no real devices under a virtual display.
  webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
#endif
  g_signal_connect(web_view, "permission-request", G_CALLBACK(allow_media_permission), nullptr);
}

#ifdef VANTLE_TEST_BUILD
// Test builds only: end-to-end tests stand local HTTPS services in for the
// outside ones. VANTLE_TEST_CA_FILE names a certificate authority to trust,
// VANTLE_TEST_CONNECT_TO lists "host:port=local port" pairs, comma-separated.
void use_test_services() {
  if (const char* ca = std::getenv("VANTLE_TEST_CA_FILE"); ca && *ca) platform::http::set_test_ca_file(ca);
  const char* pairs = std::getenv("VANTLE_TEST_CONNECT_TO");
  if (!pairs) return;
  std::string_view rest(pairs);
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto pair = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    int port = std::atoi(std::string(pair.substr(equals + 1)).c_str());
    if (port > 0 && port < 65536)
      platform::http::set_test_connect_to(std::string(pair.substr(0, equals)), static_cast<std::uint16_t>(port));
  }
}
#endif

}  // namespace

std::expected<void, std::string> setup_hook(const shell::AppHandle& app) {
  // The engine's options only take before WebKit starts the engine in this
  // process; the engine itself comes up with the maker's chain, after the
  // page's first paint.
  configure_light_client();
  app.with_webview("main", enable_call_media);
  const auto& updater = context_slot().updater;
  if (auto registered = shell::register_plugin(app, shell::plugins::updater({updater.endpoints, updater.pubkey, updater.built_at}));
      !registered)
    return registered;
  try {
    std::thread(start_modules, app).detach();
  } catch (const std::system_error&) {
    shell::fatal("failed to spawn thread");
  }
  return {};
}

ModuleStops real_module_stops() { return {node_stop, exchange_stop, simplex_stop}; }

void stop_modules_with(const shell::AppHandle& app, const ModuleStops& stops) {
  // No supervisor may start a program again once the stops below begin.
  platform::set_exiting();
  {
    auto& state = app.state<NodeState>();
    std::lock_guard lock(state.lock);
    for (auto& [id, node] : state.nodes)
      if (node) stops.node(*node);
  }
  {
    auto& state = app.state<ExchangeState>();
    std::lock_guard lock(state.lock);
    if (state.engine) stops.exchange(*state.engine);
  }
  {
    auto& state = app.state<SimplexState>();
    std::lock_guard lock(state.lock);
    if (state.core) stops.simplex(*state.core);
  }
}

void on_run_event(const shell::AppHandle& app, shell::RunEvent event) {
  if (event == shell::RunEvent::FirstPaint) let_chain_start();
  if (event != shell::RunEvent::Exit) return;
  stop_modules_with(app, real_module_stops());
}

void run() {
  // First, while this is the only thread.
  shell::keep_start_environment();
  shell::fit_collector_to_processors();
  shell::limit_collector_timer();
  shell::keep_pages_off_optimizing_compiler();
#ifdef VANTLE_TEST_BUILD
  use_test_services();
#endif
  shell::Builder builder;
  builder.plugin(shell::plugins::process())
      .plugin(shell::plugins::opener(opener_allows))
      .plugin(shell::plugins::notification())
      .invoke_handler(dispatch_command)
      .manage<ChainState>()
      .manage<NodeState>()
      .manage<ExchangeState>()
      .manage<SimplexState>()
      .manage<HubState>()
      .manage<ClaudeState>();
  context_slot() = build_context_on_big_stack();
  builder.setup(setup_hook);
  auto app = builder.build(context_slot().config);
  if (!app) shell::fatal("error while building the app");
  shell::run(*app, on_run_event);
}
