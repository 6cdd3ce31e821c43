// The window shell: a GTK application with one WebKitGTK web view on our own
// scheme, a command bridge, events to the page, a state registry, run events
// and an async task runtime. Generic: it knows no module of the program.
#pragma once

#include "platform/json.hpp"

#include <any>
#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace shell {

using platform::Answer;
using platform::fatal;
using platform::json;
using platform::optional_json;

// Runs `fn` on the GTK main thread (an idle source owns the closure). Calls
// made from one thread run in the order they were made.
void run_on_main(std::function<void()> fn);
bool on_main_thread();
// Ends the process when called off the main thread: for the entry points
// that touch GTK or WebKit.
void assert_main_thread(std::string_view where);

// One command from the page. Answered exactly once, from any thread; the
// reply itself always goes back to the page on the main thread.
class Invocation {
 public:
  struct Reply {
    virtual ~Reply() = default;
    virtual void send(bool ok, json value) = 0;  // ok=false: value is the error
  };

  Invocation(std::string name, json args, bool bytes_payload, std::shared_ptr<Reply> reply);
  Invocation(Invocation&&) noexcept = default;
  Invocation& operator=(Invocation&&) noexcept = default;
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;
  ~Invocation();  // an unanswered invocation is rejected, never left hanging

  const std::string& name() const { return name_; }
  const json& args() const { return args_; }
  // True when the page sent raw bytes instead of a JSON object.
  bool bytes_payload() const { return bytes_payload_; }

  void resolve(json value);
  void reject(std::string text);
  void answer(std::expected<json, std::string> outcome);
  bool answered() const { return !reply_; }
  // A copyable one-shot answer for work that finishes on another thread.
  std::function<void(std::expected<json, std::string>)> into_answer() &&;

 private:
  std::string name_;
  json args_;
  bool bytes_payload_ = false;
  std::shared_ptr<Reply> reply_;
};

// FirstPaint: the page's first contentful paint, once, or its wait's limit.
enum class RunEvent { Ready, FirstPaint, ExitRequested, Exit };

struct WindowSettings {
  std::string label;  // the one window's name, which the command grant names
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
};

struct Asset {
  std::string_view path;
  std::string_view compressed;  // brotli
  std::size_t size = 0;         // decoded size
};

// Read-only table of the embedded page files; exact-path lookup.
// For the benchmarks: with the environment variable `variable` naming a file,
// each note() adds a line to it, the monotonic time in nanoseconds and then
// `what` when given. With no such file a note does nothing.
class TraceFile {
 public:
  explicit TraceFile(const char* variable);
  void note(std::string_view what = {}) const;

 private:
  int fd_ = -1;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const Asset> entries);
  std::optional<std::string> get(std::string_view path) const;  // decoded bytes
  std::span<const Asset> entries() const { return entries_; }

 private:
  std::span<const Asset> entries_;
};

// Which plugin commands ("plugin:group|command") the pages may run.
class CommandAccess {
 public:
  // The grant is for the one window named `window`.
  CommandAccess(std::string window, std::vector<std::string> allowed);
  bool allows(std::string_view window, std::string_view command) const;
  std::size_t size() const { return allowed_.size(); }

 private:
  std::string window_;
  std::vector<std::string> allowed_;  // sorted
};

// Everything the shell is told about the product; it knows none of it itself.
struct Config {
  std::string product_name;
  std::string identifier;
  std::string version;
  WindowSettings window;
  // The pages' own URI scheme: they are served at "<scheme>://localhost/",
  // and the command bridge is named after it.
  std::string scheme;
  // The plugin that opens outside addresses (asked when a page wants a new
  // window); none when empty.
  std::string opener_plugin;
  const AssetTable* assets = nullptr;
  const CommandAccess* access = nullptr;
  std::vector<unsigned char> icon_rgba;  // 32 x 32
  int icon_size = 32;
};

// Holds one value per type, registered before the application is built and
// kept until the process ends.
class StateRegistry {
 public:
  template <class T> void manage() {
    states_.emplace(std::type_index(typeid(T)), std::make_shared<T>());
  }
  template <class T> T& get() const {
    void* found = find(std::type_index(typeid(T)));
    if (!found) fatal(std::string("state not managed: ") + typeid(T).name());
    return *static_cast<T*>(found);
  }
  // The value of a type, or null when none is managed.
  void* find(std::type_index type) const {
    auto it = states_.find(type);
    return it == states_.end() ? nullptr : it->second.get();
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

class App;

// A cheap, clonable handle to the application, usable from any thread.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<App> app) : app_(std::move(app)) {}

  template <class T> T& state() const { return registry().get<T>(); }
  const StateRegistry& registry() const;
  const Config& config() const;

  // The application data folder: XDG_DATA_HOME (else ~/.local/share) joined
  // with the identifier; none when neither is known.
  std::optional<std::filesystem::path> app_data_dir() const;

  // Sends an event to every page listening for `event`, in order, on the
  // main thread. Callable from any thread.
  void emit(std::string_view event, json payload) const;

  // Starts a task on the async runtime and returns at once.
  void spawn(std::function<void()> task) const;
  // The same, but the tasks of one `queue` run one after another, in the
  // order they were given (one strand of the runtime per queue name).
  void spawn_in_order(std::string_view queue, std::function<void()> task) const;

  // Asks the event loop to end; with restart the program starts anew after Exit.
  void exit(int code = 0) const;
  void restart() const;

  // Runs `fn` with the platform web view of the window (main thread only).
  void with_webview(std::string_view label, const std::function<void(void* webkit_web_view)>& fn) const;

  App* raw() const { return app_.get(); }

 private:
  std::shared_ptr<App> app_;
};

// A plugin serves "plugin:<name>|<command>" calls; it may add a page script.
struct Plugin {
  std::string name;
  std::function<void(const AppHandle&, std::string_view command, Invocation&)> handle;
  std::string page_script;  // injected into the main frame at document start
};

using CommandHandler = std::function<bool(const AppHandle&, Invocation&)>;
using SetupHook = std::function<std::expected<void, std::string>(const AppHandle&)>;
using RunEventHandler = std::function<void(const AppHandle&, RunEvent)>;

class Builder {
 public:
  Builder();
  Builder& plugin(Plugin plugin);
  Builder& invoke_handler(CommandHandler handler);
  template <class T> Builder& manage() {
    registry_.manage<T>();
    return *this;
  }
  Builder& setup(SetupHook hook);
  // Builds the application; fails with a text.
  std::expected<AppHandle, std::string> build(Config config);

  const std::string& invoke_key() const { return invoke_key_; }

 private:
  friend class App;
  std::string invoke_key_;
  std::vector<Plugin> plugins_;
  CommandHandler handler_;
  StateRegistry registry_;
  SetupHook setup_;
};

// Registers a plugin after build (the self-update plugin is added at Ready).
std::expected<void, std::string> register_plugin(const AppHandle& app, Plugin plugin);

// Runs the GTK event loop on the calling (main) thread; never returns.
[[noreturn]] void run(const AppHandle& app, RunEventHandler on_event);

// Keeps the environment the program was started with, before the settings
// below change it: programs started for the member (the browser) get this one,
// not the engine settings meant for our own web processes. Call first, while
// this is the only thread.
void keep_start_environment();
// The environment kept at start ("NAME=value" entries); the current one when
// none was kept.
std::vector<std::string> start_environment();

// The page engine sizes its collector's helper threads by the processors the
// machine has, not by those this process may run on: pinned to two of eight,
// every engine gets seven helpers, which take the page's own processor in each
// collection. Sets the engine's setting, for this process and for the web
// processes it starts (they inherit the environment), to the processors this
// process may use; nothing when that is all of them or the setting is given.
// Call before any other thread starts: it writes the environment.
void fit_collector_to_processors();
// The helper count for `usable` of `online` processors; none to set when all
// are usable (the engine's own choice then stands).
std::optional<unsigned> collector_markers(unsigned usable, unsigned online);

// Besides collecting as memory is taken, the page engine collects on a timer
// paced to take up to 5 % of the page's time. With commands flowing, it
// collected every 10-30 ms, each a pause of 1-2 ms in a page of this size:
// about one command in a hundred waited out a collection. Holds the timer's
// share to 1 %, for this process and the web processes it starts
// (collections made by taking memory are unchanged); nothing when the
// setting is given. Call before any other thread starts: it writes the
// environment.
void limit_collector_timer();

// The pages run their script in short bursts (a message drawn, a command
// answered), where the engine's optimizing compiler costs more than it saves:
// with a room that keeps talking its compiler threads took a third of the web
// process's time for each message, and opening chat was slower with it than
// without. The web processes this process starts run their script without it
// (interpreter and baseline compiler); this process keeps it (the light
// client's code). Nothing when the setting is given. Call before any other
// thread starts: it writes the environment.
void keep_pages_off_optimizing_compiler();

// 16 bytes from the system's random source; the program ends if it has none.
std::array<unsigned char, 16> random_16_bytes();
// 16 random bytes as 20 characters of Z85.
std::string make_invoke_key();
std::string z85_encode(std::span<const unsigned char> bytes);

// True for an address of the application's own embedded pages.
bool is_own_page(std::string_view scheme, std::string_view uri);
// "<scheme>://localhost": the origin of the application's own pages.
std::string page_origin(std::string_view scheme);

// Content type for an asset path, from its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace shell
