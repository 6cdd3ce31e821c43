// Keeps the window's main frame on our own pages. Outside addresses are
// refused at their answer (app.cpp); this is for whatever gets past that or
// goes wrong on the way: a load that fails, a page that isn't ours being
// committed (about:blank), a path of our scheme we don't serve, a web process
// that ends. The window never shows the engine's error page and never stays
// on a page without the bridge: either our page is still standing and is told
// what failed, or our page is loaded again with the reason in its address.
#include "shell/app_internal.hpp"

#include <cstdio>
#include <string>

namespace shell {

namespace {

// Runs `fn` on a later turn of the window's loop: a new load is never started
// from inside the engine's own load signals.
void later(std::function<void()> fn) {
  auto* owned = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Loads our page again, saying why in its address ("?back=<reason>"): the
// page reads it once to say what happened and to open the panel it showed.
// A page of ours that fails again while coming back is left as it is, so a
// page that can't be shown never turns into a loop. Every reload this makes is
// written to standard error with what caused it, so a page found loaded again
// can always be told from one that never was.
void bring_back(App& app, const char* reason, const std::string& cause) {
  if (app.bringing_back) {
    std::fprintf(stderr, "the window's page could not be shown again (%s: %s)\n", reason, cause.c_str());
    return;
  }
  std::fprintf(stderr, "the window's page is loaded again (%s: %s)\n", reason, cause.c_str());
  app.bringing_back = true;
  app.own_page_standing = false;
  const std::string url = page_origin(app.config.scheme) + "/" + app.config.window.url + "?back=" + reason;
  later([&app, url] {
    if (app.web_view) webkit_web_view_load_uri(app.web_view, url.c_str());
  });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  App& app = *static_cast<App*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const bool own = uri && is_own_page(app.config.scheme, uri);
  if (event == WEBKIT_LOAD_COMMITTED) {
    app.own_page_standing = own;
    if (!own) bring_back(app, "left", uri ? uri : "no address");
  } else if (event == WEBKIT_LOAD_FINISHED && own) {
    app.bringing_back = false;
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri, GError* error, gpointer data) {
  App& app = *static_cast<App*>(data);
  // Our own refusal of an outside address (it went to the browser) and a load
  // that another one replaced are no failure: whatever comes next is judged
  // when it is shown.
  const bool refused_here =
      error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
  const bool replaced = error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
  if (refused_here || replaced) return TRUE;
  // A load that failed before anything of it was shown leaves the page as it
  // was: when that is ours, it stays and hears of it. An address of our own
  // that we don't serve (a reload after the page moved its address with
  // pushState) is the exception: our page comes back at its right address,
  // or every later reload would fail the same way.
  const bool ours_unserved = failing_uri && is_own_page(app.config.scheme, failing_uri);
  if (event == WEBKIT_LOAD_STARTED && app.own_page_standing && !ours_unserved)
    deliver_event(app, "main-frame", json{{"reason", "stayed"}});
  else
    bring_back(app, "failed", std::string(failing_uri ? failing_uri : "no address") + ": " + error->message);
  return TRUE;  // never the engine's error page: it has no bridge and no way back
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  // An end we asked for is on purpose; anything else comes back (once: a page
  // that ends its process again before it has loaded stays down).
  const char* how = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "the page's process crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the page's process went over its memory limit"
                                                                          : "the page's process ended";
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) bring_back(*static_cast<App*>(data), "stopped", how);
}

}  // namespace

void keep_main_frame_home(App& app, WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &app);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &app);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &app);
}

}  // namespace shell
