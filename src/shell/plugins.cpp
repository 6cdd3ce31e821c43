/*
 * Builds the process, opener, notification and updater plugins, each a name, a command handler and
 * an optional page script. Process answers at once and ends or restarts the window after a short
 * delay. The updater keeps one state shared across its commands: a check stores the offer it finds
 * and drops any downloaded bytes, a download stores verified bytes, and an install consumes them.
 * Each of these runs as a task on the async runtime, and a busy flag lets only one download or
 * install run at a time.
 */
#include "shell/plugins.hpp"

#include "shell/app_internal.hpp"
#include "shell/updater.hpp"

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace shell::plugins {

namespace {

// Empty when args is not an object, lacks the key, or holds a non-string there; a number under the
// key counts as missing rather than being converted.
std::optional<std::string> text_arg(const json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
  return args[key].get<std::string>();
}

// Links that leave the page: target "_blank", or any link with Ctrl or Shift
// held, open in the system browser when the address is one the opener allows.
constexpr std::string_view opener_script = R"JS(
(() => {
  const allowed = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href, location.href); } catch { return; }
    if (!allowed.includes(url.protocol)) return;
    event.preventDefault();
    window.__VANTLE_IPC__ && window.__VANTLE_IPC__.invoke('plugin:opener|open_url', { url: url.href });
  }, true);
})();
)JS";

// The page's standard Notification interface shows desktop notifications.
constexpr std::string_view notification_script = R"JS(
(() => {
  const ipc = () => window.__VANTLE_IPC__;
  class ShellNotification extends EventTarget {
    static get permission() { return 'granted'; }
    static requestPermission(callback) {
      const ask = ipc() ? ipc().invoke('plugin:notification|request_permission', {}) : Promise.resolve('granted');
      return ask.then((state) => { if (callback) callback(state); return state; });
    }
    constructor(title, options = {}) {
      super();
      this.title = String(title);
      this.body = options.body || '';
      this.tag = options.tag || '';
      this.onclick = null; this.onshow = null; this.onerror = null; this.onclose = null;
      if (ipc()) ipc().invoke('plugin:notification|notify', { options: { title: this.title, body: this.body } })
        .catch((e) => console.error(e));
    }
    close() {}
  }
  Object.defineProperty(window, 'Notification', { value: ShellNotification, configurable: true, writable: true });
})();
)JS";

// Gives the page a moment to receive its answer before the window goes.
void after_reply(std::function<void()> fn) {
  // The closure lives on the heap until the timeout source is destroyed: the callback returns
  // G_SOURCE_REMOVE so it runs once, and the destroy function then deletes it.
  auto* owned = new std::function<void()>(std::move(fn));
  g_timeout_add_full(G_PRIORITY_DEFAULT, 150,
                     [](gpointer data) -> gboolean {
                       (*static_cast<std::function<void()>*>(data))();
                       return G_SOURCE_REMOVE;
                     },
                     owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The browser runs for the member: with the environment the program was
// started with, not the engine settings we give our own web processes.
GAppLaunchContext* member_launch_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  const auto start = start_environment();
  std::set<std::string> names;
  // Each start entry is split at its first '=', so "A=b=c" sets A to "b=c"; entries with no '='
  // are skipped, and every name set is remembered for the pass below.
  for (const auto& entry : start) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    names.insert(entry.substr(0, equals));
    g_app_launch_context_setenv(context, entry.substr(0, equals).c_str(), entry.c_str() + equals + 1);
  }
  gchar** now = g_get_environ();
  // Any variable present now but not at start is unset in the context, so the launched program
  // gets the start environment rather than the one this process has since written.
  for (gchar** entry = now; *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (!names.contains(name)) g_app_launch_context_unsetenv(context, name.c_str());
  }
  g_strfreev(now);
  return context;
}

}  // namespace

std::expected<void, std::string> open_in_browser(const std::string& url) {
  GError* error = nullptr;
  GAppLaunchContext* context = member_launch_context();
  const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
  g_object_unref(context);
  if (!launched) {
    // A failure that brings no GError still gets a text; the error is freed once its message is
    // copied.
    std::string text = error ? error->message : "no program opens this address";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

Plugin process() {
  return {"process",
          [](const AppHandle& app, std::string_view command, Invocation& call) {
            // Commands other than exit and restart are left unanswered by this handler.
            if (command == "exit") {
              // Only a JSON integer counts: {"code": 3} exits with 3, while {"code": "3"},
              // {"code": 2.5} or missing args exit with 0.
              int code = call.args().is_object() && call.args().contains("code") && call.args()["code"].is_number_integer()
                             ? call.args()["code"].get<int>()
                             : 0;
              // The command is answered before the exit is scheduled, and the handle is copied
              // into the delayed closure, so the App stays reachable until the closure runs.
              call.resolve(nullptr);
              after_reply([app, code] { app.exit(code); });
            } else if (command == "restart") {
              call.resolve(nullptr);
              after_reply([app] { app.restart(); });
            }
          },
          {}};
}

Plugin opener(std::function<bool(std::string_view)> allows) {
  return {"opener",
          [allows](const AppHandle&, std::string_view command, Invocation& call) {
            if (command != "open_url") return;
            // Three checks run in order, each rejecting with its own text: url must be a string,
            // the `allows` scope must accept it, and the browser must start. Only then is the
            // command resolved. The page script's protocol list does not stand in for `allows`.
            auto url = text_arg(call.args(), "url");
            if (!url) return call.reject("invalid args `url` for command `open_url`: expected a string");
            if (!allows(*url)) return call.reject("Not allowed to open url " + *url);
            if (auto opened = open_in_browser(*url); !opened) return call.reject(opened.error());
            call.resolve(nullptr);
          },
          std::string(opener_script)};
}

Plugin notification() {
  return {"notification",
          [](const AppHandle& app, std::string_view command, Invocation& call) {
            // Permission is never asked of the system: every permission query answers true or
            // "granted".
            if (command == "is_permission_granted") return call.resolve(true);
            if (command == "request_permission" || command == "permission_state" || command == "check_permissions")
              return call.resolve("granted");
            if (command == "notify" || command == "show") {
              const json& args = call.args();
              // Both shapes are accepted: {"options": {"title": ...}} as the page script sends it,
              // or the fields at the top level, as in {"title": "Hi", "body": "..."}.
              const json options = args.is_object() && args.contains("options") ? args["options"] : args;
              // A missing or non-string title falls back to the product name; the body is set only
              // when it is a string.
              auto title = text_arg(options, "title").value_or(app.config().product_name);
              GNotification* note = g_notification_new(title.c_str());
              if (auto body = text_arg(options, "body")) g_notification_set_body(note, body->c_str());
              g_application_send_notification(G_APPLICATION(app.raw()->gtk_app), nullptr, note);
              g_object_unref(note);
              return call.resolve(nullptr);
            }
          },
          std::string(notification_script)};
}

namespace {

// What the updater holds between a check, a download and an install.
struct UpdaterState {
  // Guards all three fields, which the check, download and install tasks read and write from the
  // async runtime.
  std::mutex lock;
  std::optional<updater::Offer> offer;       // from the last check that found one
  std::optional<std::string> downloaded;     // verified bytes of that offer
  bool busy = false;                         // a download or install is under way
};

json offer_json(const updater::Offer& offer, const std::string& current) {
  return json{{"version", offer.version}, {"currentVersion", current}, {"date", offer.pub_date}, {"body", offer.notes}};
}

// Download events go to the page in order, as one event name.
constexpr std::string_view download_event = "updater://download";

// Each callback holds its own copy of the handle and emits under the one event name. Progress
// carries the chunk value it is given.
updater::Events download_events(const AppHandle& app) {
  return {
      .started = [app](std::optional<std::uint64_t> length) {
        app.emit(download_event, json{{"event", "Started"}, {"data", {{"contentLength", optional_json(length)}}}});
      },
      .chunk = [app](std::uint64_t chunk) {
        app.emit(download_event, json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
      },
      .finished = [app] { app.emit(download_event, json{{"event", "Finished"}}); },
  };
}

// Copies the offer under the lock, so the slow network work after it holds no lock.
std::optional<updater::Offer> held_offer(UpdaterState& state) {
  std::lock_guard guard(state.lock);
  return state.offer;
}

std::expected<std::filesystem::path, std::string> program_file() {
  auto target = updater::running_program();
  if (target.empty()) return std::unexpected("can't tell where this program is installed");
  return target;
}

// "download": the verified bytes are kept for a later "install".
std::expected<void, std::string> download_offer(const AppHandle& app, UpdaterState& state, const updater::Trust& trust) {
  // Checked in order: an offer must be held, the program's path must be known, and prepare_install
  // must succeed before any bytes are fetched.
  auto offer = held_offer(state);
  if (!offer) return std::unexpected("no update has been found to download");
  auto target = program_file();
  if (!target) return std::unexpected(target.error());
  if (auto ready = updater::prepare_install(*target); !ready) return ready;
  auto events = download_events(app);
  auto bytes = updater::download(*offer, trust, events);
  if (!bytes) return std::unexpected(bytes.error());
  {
    // The bytes are stored before Finished is emitted, so an install asked for on that event finds
    // them.
    std::lock_guard guard(state.lock);
    state.downloaded = std::move(*bytes);
  }
  events.finished();
  return {};
}

std::expected<void, std::string> install_downloaded(UpdaterState& state) {
  std::optional<std::string> bytes;
  {
    std::lock_guard guard(state.lock);
    // Taken out under the lock, so a second install finds nothing. The reset is needed because
    // moving from an optional leaves it engaged with an emptied string. The bytes are gone even if
    // the install below fails, so a retry needs a new download.
    bytes = std::move(state.downloaded);
    state.downloaded.reset();
  }
  if (!bytes) return std::unexpected("no verified update has been downloaded to install");
  auto target = program_file();
  if (!target) return std::unexpected(target.error());
  if (auto ready = updater::prepare_install(*target); !ready) return ready;
  return updater::install(*target, *bytes);
}

// "download_and_install": "Finished" only once the new file is in place, as
// the page takes it for a restart.
std::expected<void, std::string> download_and_install_offer(const AppHandle& app, UpdaterState& state,
                                                            const updater::Trust& trust) {
  // Unlike download_offer, this calls no prepare_install and emits no event itself, and it keeps
  // no bytes in the state.
  auto offer = held_offer(state);
  if (!offer) return std::unexpected("no update has been found to download");
  auto target = program_file();
  if (!target) return std::unexpected(target.error());
  return updater::download_and_install(*offer, trust, *target, download_events(app));
}

}  // namespace

Plugin updater(UpdaterSettings settings) {
  // One state per plugin, shared by the handler and every task it spawns, so it outlives any
  // single call.
  auto state = std::make_shared<UpdaterState>();
  return {"updater",
          [settings, state](const AppHandle& app, std::string_view command, Invocation& call) {
            // Every command waits on the network or the disk: never on the window's thread.
            if (command == "check") {
              // Only string header values are kept: {"A": "x", "B": 1} sends A alone, and headers
              // that are missing or not an object send none.
              std::map<std::string, std::string> headers;
              if (call.args().is_object() && call.args().contains("headers") && call.args()["headers"].is_object())
                for (const auto& [name, value] : call.args()["headers"].items())
                  if (value.is_string()) headers[name] = value.get<std::string>();
              // After this move `call` is not used again; the answer function carries the reply
              // into the task.
              auto answer = std::move(call).into_answer();
              const std::string current = app.config().version;
              app.spawn([settings, state, headers, answer, current] {
                auto found = updater::check(settings.endpoints, current, headers, {settings.pubkey, settings.built_at});
                if (!found) return answer(std::unexpected(found.error()));
                std::lock_guard guard(state->lock);
                // A successful check replaces the offer even when it found none, and drops
                // downloaded bytes, so a later install needs a fresh download. A failed check
                // leaves both unchanged.
                state->offer = *found;
                state->downloaded.reset();
                // With no offer found the answer is null; otherwise it is the offer's JSON.
                answer(*found ? offer_json(**found, current) : json(nullptr));
              });
              return;
            }
            // download_and_install sets both flags; a command that sets neither is left unanswered
            // by this handler.
            const bool download = command == "download" || command == "download_and_install";
            const bool install = command == "install" || command == "download_and_install";
            if (!download && !install) return;
            {
              // busy is tested and set under one lock, so when two requests race only one proceeds
              // and the other is rejected at once.
              std::lock_guard guard(state->lock);
              if (state->busy) return call.reject("an update is already being installed");
              state->busy = true;
            }
            auto answer = std::move(call).into_answer();
            app.spawn([app, settings, state, answer, download, install] {
              const updater::Trust trust{settings.pubkey, settings.built_at};
              std::expected<void, std::string> done;
              if (download && install) done = download_and_install_offer(app, *state, trust);
              else if (download) done = download_offer(app, *state, trust);
              else done = install_downloaded(*state);
              {
                // Cleared on success and failure alike, before the answer, so the page may retry
                // as soon as it hears back.
                std::lock_guard guard(state->lock);
                state->busy = false;
              }
              if (!done) return answer(std::unexpected(done.error()));
              answer(json(nullptr));
            });
          },
          {}};
}

}  // namespace shell::plugins
