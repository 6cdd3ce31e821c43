// The page's own first contentful paint, as the engine records it, told to the
// program once (RunEvent::FirstPaint). Start-up work the page doesn't need in
// order to show (the maker's chain, whose engine and compile take a processor
// of their own) waits for it rather than competing with the page for the
// processors. A script in a world of its own watches for the paint: the page
// can neither see nor reach it. A page that never paints holds nothing back
// for longer than the limit.
#include "shell/app_internal.hpp"

namespace shell {

namespace {

constexpr const char* paint_world = "first-paint";
constexpr const char* paint_handler = "painted";
constexpr guint paint_limit_seconds = 5;

// Buffered: a paint that came before the observer started still counts.
constexpr const char* paint_script = R"JS(
new PerformanceObserver((list, observer) => {
  if (!list.getEntriesByName('first-contentful-paint').length) return;
  observer.disconnect();
  window.webkit.messageHandlers.painted.postMessage('');
}).observe({ type: 'paint', buffered: true });
)JS";

void report_first_paint(App& app) {
  if (app.painted) return;
  app.painted = true;
  if (app.on_event) app.on_event(app.handle(), RunEvent::FirstPaint);
}

void on_painted(WebKitUserContentManager*, JSCValue*, gpointer data) { report_first_paint(*static_cast<App*>(data)); }

}  // namespace

void watch_first_paint(App& app, WebKitUserContentManager* manager) {
  assert_main_thread("watch_first_paint");
  webkit_user_content_manager_register_script_message_handler_in_world(manager, paint_handler, paint_world);
  g_signal_connect(manager, (std::string("script-message-received::") + paint_handler).c_str(), G_CALLBACK(on_painted),
                   &app);
  const std::string allow = page_origin(app.config.scheme) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new_for_world(paint_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, paint_world, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void limit_first_paint_wait(App& app) {
  g_timeout_add_seconds(
      paint_limit_seconds,
      [](gpointer data) -> gboolean {
        report_first_paint(*static_cast<App*>(data));
        return G_SOURCE_REMOVE;
      },
      &app);
}

}  // namespace shell
