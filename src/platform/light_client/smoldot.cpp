// smoldot, the npm package, run in process: its script and WebAssembly in a
// JavaScriptCore context on a thread of its own, driven by that thread's own
// GLib main context. The thread, the context and the compiled WebAssembly are
// made once per process, as early as the program asks (`prepare`), and the
// compile runs on the engine's compiler threads while the thread goes on; each
// client is a smoldot instance of its own on them.
// Everything the script asks of its platform is served here: timers,
// monotonic time, random bytes, UTF-8 text codecs and connections (WebSocket
// through libsoup, TCP through GIO).
//
// Threads: every JavaScript, GLib and libsoup object below lives on the
// light-client thread. Callers on other threads post closures to it and wait
// for their result; no lock is held while the script runs.
#include "platform/light_client/embedded.hpp"
#include "platform/light_client/light_client.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <gio/gio.h>
#include <jsc/jsc.h>
#include <malloc.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <functional>
#include <future>
#include <map>
#include <thread>

namespace light_client {

namespace {

// The client's own thread keeps this name (15 bytes at most).
constexpr const char* kThreadName = "light-client-js";
// smoldot's log levels: 1 error … 5 trace. Only errors reach standard error.
constexpr int kMaxLogLevel = 2;
constexpr int kPrintedLogLevel = 1;
// A full garbage collection this long after a chain has been added: the
// chain's start leaves its specification text and much parsing behind.
constexpr guint kCollectAfterAddMs = 2000;
constexpr unsigned kTcpWindow = 64 * 1024;
constexpr unsigned kWebSocketWindow = 1024 * 1024;

struct Connection {
  GCancellable* cancel = nullptr;
  // WebSocket
  SoupWebsocketConnection* ws = nullptr;
  // TCP
  GSocketConnection* tcp = nullptr;
  std::deque<GBytes*> writes;
  bool writing = false;
  bool close_after_writes = false;
};

struct Runtime;
thread_local Runtime* current = nullptr;

struct Runtime {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;

  // Only on the light-client thread.
  JSCContext* js = nullptr;
  JSCValue* api = nullptr;
  std::optional<std::string> init_error;
  SoupSession* soup = nullptr;
  GSocketClient* sockets = nullptr;
  std::map<unsigned, GSource*> timers;
  unsigned next_timer = 1;
  std::map<unsigned, Connection> connections;

  bool collect_scheduled = false;

  // Shared with callers.
  std::mutex lock;
  std::map<ChainId, std::shared_ptr<AnswerStream>> streams;
  std::map<ChainId, std::promise<std::expected<AddedChain, std::string>>> adding;
  ChainId next_token = 1;
  unsigned next_client = 1;
  // Closures posted and not yet run: the script steps aside for them.
  std::atomic<int> posted{0};

  // Runs `fn` on the light-client thread.
  void post(std::function<void()> fn) {
    ++posted;
    auto* boxed = new std::function<void()>([this, fn = std::move(fn)] {
      --posted;
      fn();
    });
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
  }

  // Runs `fn` on the light-client thread and waits for its result.
  template <class T> T call(std::function<T()> fn) {
    std::promise<T> done;
    auto result = done.get_future();
    post([&] { done.set_value(fn()); });
    return result.get();
  }

  // Reports and clears a pending exception of the script; true when there was one.
  bool take_exception(std::string_view where) {
    JSCException* error = jsc_context_get_exception(js);
    if (!error) return false;
    char* report = jsc_exception_report(error);
    std::fprintf(stderr, "light client: %.*s: %s\n", int(where.size()), where.data(), report ? report : "");
    g_free(report);
    jsc_context_clear_exception(js);
    return true;
  }

  // Calls vantleLightClient.events[name](id, value...) on the light-client thread.
  void event(const char* name, unsigned id, JSCValue* value) {
    JSCValue* events = jsc_value_object_get_property(api, "events");
    JSCValue* fn = jsc_value_object_get_property(events, name);
    JSCValue* args[2] = {jsc_value_new_number(js, id), value};
    JSCValue* result = jsc_value_function_callv(fn, value ? 2 : 1, args);
    if (result) g_object_unref(result);
    take_exception(name);
    g_object_unref(args[0]);
    if (value) g_object_unref(value);
    g_object_unref(fn);
    g_object_unref(events);
  }
  void event_number(const char* name, unsigned id, double n) { event(name, id, jsc_value_new_number(js, n)); }
  void event_reset(unsigned id, const std::string& message) {
    drop_connection(id);
    event("reset", id, jsc_value_new_string(js, message.c_str()));
  }
  void event_bytes(unsigned id, GBytes* bytes) {
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes, &size);
    JSCValue* array = jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_UINT8, size);
    if (size) std::memcpy(jsc_value_typed_array_get_data(array, nullptr), data, size);
    event("data", id, array);
  }

  void drop_connection(unsigned id) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    Connection& c = it->second;
    g_cancellable_cancel(c.cancel);
    g_object_unref(c.cancel);
    if (c.ws) {
      g_signal_handlers_disconnect_by_data(c.ws, GUINT_TO_POINTER(id));
      if (soup_websocket_connection_get_state(c.ws) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(c.ws, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
      g_object_unref(c.ws);
    }
    if (c.tcp) {
      g_io_stream_close(G_IO_STREAM(c.tcp), nullptr, nullptr);
      g_object_unref(c.tcp);
    }
    for (GBytes* b : c.writes) g_bytes_unref(b);
    connections.erase(it);
  }

};

Connection* find_connection(unsigned id) {
  auto it = current->connections.find(id);
  return it == current->connections.end() ? nullptr : &it->second;
}

std::string error_text(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

// ---- native functions offered to the script as `__vantle` ----

double native_now(gpointer) { return double(g_get_monotonic_time()) / 1000.0; }

double native_posted(gpointer) { return double(current->posted.load()); }

void native_random(JSCValue* buffer, gpointer) {
  if (!jsc_value_is_typed_array(buffer)) return;
  auto* data = static_cast<unsigned char*>(jsc_value_typed_array_get_data(buffer, nullptr));
  gsize size = jsc_value_typed_array_get_size(buffer);
  while (size > 0) {
    ssize_t got = getrandom(data, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "light client: no random bytes: %s\n", std::strerror(errno));
      std::abort();
    }
    data += got;
    size -= std::size_t(got);
  }
}

JSCValue* native_utf8_encode(JSCValue* text, gpointer) {
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  JSCValue* array = jsc_value_new_typed_array(current->js, JSC_TYPED_ARRAY_UINT8, size);
  if (size) std::memcpy(jsc_value_typed_array_get_data(array, nullptr), data, size);
  g_bytes_unref(bytes);
  return array;
}

JSCValue* native_utf8_decode(JSCValue* array, gpointer) {
  if (!jsc_value_is_typed_array(array)) return jsc_value_new_string(current->js, "");
  const void* data = jsc_value_typed_array_get_data(array, nullptr);
  GBytes* bytes = g_bytes_new(data, jsc_value_typed_array_get_size(array));
  JSCValue* text = jsc_value_new_string_from_bytes(current->js, bytes);
  g_bytes_unref(bytes);
  return text;
}

struct TimerData {
  unsigned id;
  JSCValue* fn;
};

unsigned native_set_timer(JSCValue* fn, double ms, gpointer) {
  Runtime* rt = current;
  unsigned id = rt->next_timer++;
  if (rt->next_timer == 0) rt->next_timer = 1;
  GSource* source = ms < 1 ? g_idle_source_new() : g_timeout_source_new(guint(std::min(ms, 2147483647.0)));
  auto* data = new TimerData{id, JSC_VALUE(g_object_ref(fn))};
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        auto* t = static_cast<TimerData*>(p);
        Runtime* rt = current;
        auto it = rt->timers.find(t->id);
        if (it != rt->timers.end()) {
          // Removed before the call: the callback may set a new timer.
          GSource* self = it->second;
          rt->timers.erase(it);
          JSCValue* result = jsc_value_function_call(t->fn, G_TYPE_NONE);
          if (result) g_object_unref(result);
          rt->take_exception("timer");
          g_source_unref(self);
        }
        return G_SOURCE_REMOVE;
      },
      data,
      [](gpointer p) {
        auto* t = static_cast<TimerData*>(p);
        g_object_unref(t->fn);
        delete t;
      });
  rt->timers.emplace(id, source);
  g_source_attach(source, rt->context);
  return id;
}

void native_clear_timer(double id, gpointer) {
  Runtime* rt = current;
  auto it = rt->timers.find(unsigned(id));
  if (it == rt->timers.end()) return;
  g_source_destroy(it->second);
  g_source_unref(it->second);
  rt->timers.erase(it);
}

void native_log(double level, const char* text, gpointer) {
  if (level <= kPrintedLogLevel) std::fprintf(stderr, "light client: %s\n", text ? text : "");
}

void native_answer(double chain, JSCValue* text, gpointer) {
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::shared_ptr<AnswerStream> stream;
  {
    std::lock_guard guard(current->lock);
    if (auto it = current->streams.find(ChainId(chain)); it != current->streams.end()) stream = it->second;
  }
  if (stream) stream->push(std::string(data ? data : "", size));
  g_bytes_unref(bytes);
}

void native_stream_ended(double chain, gpointer) {
  std::lock_guard guard(current->lock);
  if (auto it = current->streams.find(ChainId(chain)); it != current->streams.end()) {
    it->second->end();
    current->streams.erase(it);
  }
}

// The engine's GLib binding can run a full collection at once and tell the
// heap's size, but keeps both out of its headers; found at run time, and
// without them nothing is collected early or counted.
template <class F> F engine_function(const char* symbol) { return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, symbol)); }

void collect_garbage(Runtime* rt) {
  static const auto collect = engine_function<void (*)(JSCContext*, bool)>("_Z24jscContextGarbageCollectP11_JSCContextb");
  if (collect) collect(rt->js, false);
  malloc_trim(0);  // the native heap's freed pages too
}

// One full collection, once the thread is idle a little after a chain has
// been added; chains added close together share it.
void collect_garbage_soon(Runtime* rt) {
  if (rt->collect_scheduled) return;
  rt->collect_scheduled = true;
  GSource* source = g_timeout_source_new(kCollectAfterAddMs);
  g_source_set_priority(source, G_PRIORITY_LOW);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* rt = static_cast<Runtime*>(data);
        rt->collect_scheduled = false;
        collect_garbage(rt);
        return G_SOURCE_REMOVE;
      },
      rt, nullptr);
  g_source_attach(source, rt->context);
  g_source_unref(source);
}

void native_added(double token, double chain, gpointer) {
  collect_garbage_soon(current);
  auto stream = std::make_shared<AnswerStream>();
  std::lock_guard guard(current->lock);
  auto it = current->adding.find(ChainId(token));
  if (it == current->adding.end()) return;
  current->streams[ChainId(chain)] = stream;
  it->second.set_value(AddedChain{ChainId(chain), stream});
  current->adding.erase(it);
}

void native_add_failed(double token, const char* message, gpointer) {
  std::lock_guard guard(current->lock);
  auto it = current->adding.find(ChainId(token));
  if (it == current->adding.end()) return;
  it->second.set_value(std::unexpected(std::string(message && *message ? message : "the chain could not be added")));
  current->adding.erase(it);
}

// ---- connections ----

void ws_connected(GObject* source, GAsyncResult* result, gpointer data) {
  const unsigned id = GPOINTER_TO_UINT(data);
  GError* error = nullptr;
  SoupWebsocketConnection* ws = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
  Runtime* rt = current;
  Connection* c = rt ? find_connection(id) : nullptr;
  if (!c) {
    if (ws) g_object_unref(ws);
    if (error) g_error_free(error);
    return;
  }
  if (!ws) {
    rt->event_reset(id, error_text(error, "websocket connection failed"));
    return;
  }
  c->ws = ws;
  soup_websocket_connection_set_max_incoming_payload_size(ws, 0);
  g_signal_connect(ws, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes* message, gpointer d) {
                     current->event_bytes(GPOINTER_TO_UINT(d), message);
                   }),
                   GUINT_TO_POINTER(id));
  g_signal_connect(ws, "closed", G_CALLBACK(+[](SoupWebsocketConnection* self, gpointer d) {
                     const char* reason = soup_websocket_connection_get_close_data(self);
                     std::string text = "Error code " + std::to_string(soup_websocket_connection_get_close_code(self));
                     if (reason && *reason) text += std::string(": ") + reason;
                     current->event_reset(GPOINTER_TO_UINT(d), text);
                   }),
                   GUINT_TO_POINTER(id));
  rt->event_number("opened", id, kWebSocketWindow);
}

char* native_ws_open(double id_number, const char* url, gpointer) {
  Runtime* rt = current;
  const unsigned id = unsigned(id_number);
  SoupMessage* msg = soup_message_new("GET", url);
  if (!msg) return g_strdup_printf("invalid websocket address %s", url);
  Connection& c = rt->connections[id];
  c.cancel = g_cancellable_new();
  soup_session_websocket_connect_async(rt->soup, msg, nullptr, nullptr, G_PRIORITY_DEFAULT, c.cancel, ws_connected,
                                       GUINT_TO_POINTER(id));
  g_object_unref(msg);
  return nullptr;
}

void tcp_read(unsigned id);
void tcp_write_next(unsigned id);

void tcp_read_done(GObject* source, GAsyncResult* result, gpointer data) {
  const unsigned id = GPOINTER_TO_UINT(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  Runtime* rt = current;
  if (!rt || !find_connection(id)) {
    if (bytes) g_bytes_unref(bytes);
    if (error) g_error_free(error);
    return;
  }
  if (!bytes) {
    rt->event_reset(id, error_text(error, "read failed"));
    return;
  }
  if (g_bytes_get_size(bytes) == 0) {
    g_bytes_unref(bytes);
    rt->event_reset(id, "Closed gracefully");
    return;
  }
  rt->event_bytes(id, bytes);
  g_bytes_unref(bytes);
  if (find_connection(id)) tcp_read(id);
}

void tcp_read(unsigned id) {
  Connection* c = find_connection(id);
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(c->tcp));
  g_input_stream_read_bytes_async(in, 64 * 1024, G_PRIORITY_DEFAULT, c->cancel, tcp_read_done, GUINT_TO_POINTER(id));
}

struct WriteData {
  unsigned id;
  GBytes* bytes;
};

void tcp_write_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* w = static_cast<WriteData*>(data);
  const unsigned id = w->id;
  const gsize size = g_bytes_get_size(w->bytes);
  g_bytes_unref(w->bytes);
  delete w;
  GError* error = nullptr;
  const bool ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error);
  Runtime* rt = current;
  Connection* c = rt ? find_connection(id) : nullptr;
  if (!c) {
    if (error) g_error_free(error);
    return;
  }
  if (!ok) {
    rt->event_reset(id, error_text(error, "write failed"));
    return;
  }
  c->writing = false;
  rt->event_number("writable", id, double(size));
  if (find_connection(id)) tcp_write_next(id);
}

void tcp_write_next(unsigned id) {
  Connection* c = find_connection(id);
  if (!c || !c->tcp || c->writing) return;
  if (c->writes.empty()) {
    if (c->close_after_writes) {
      c->close_after_writes = false;
      g_socket_shutdown(g_socket_connection_get_socket(c->tcp), FALSE, TRUE, nullptr);
    }
    return;
  }
  GBytes* bytes = c->writes.front();
  c->writes.pop_front();
  c->writing = true;
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->tcp));
  g_output_stream_write_all_async(out, data, size, G_PRIORITY_DEFAULT, c->cancel, tcp_write_done,
                                  new WriteData{id, bytes});
}

void tcp_connected(GObject* source, GAsyncResult* result, gpointer data) {
  const unsigned id = GPOINTER_TO_UINT(data);
  GError* error = nullptr;
  GSocketConnection* conn = g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, &error);
  Runtime* rt = current;
  Connection* c = rt ? find_connection(id) : nullptr;
  if (!c) {
    if (conn) g_object_unref(conn);
    if (error) g_error_free(error);
    return;
  }
  if (!conn) {
    rt->event_reset(id, error_text(error, "connection failed"));
    return;
  }
  c->tcp = conn;
  g_socket_set_option(g_socket_connection_get_socket(conn), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  tcp_read(id);
  rt->event_number("opened", id, kTcpWindow);
  tcp_write_next(id);
}

char* native_tcp_open(double id_number, const char* host, double port, gpointer) {
  Runtime* rt = current;
  const unsigned id = unsigned(id_number);
  if (!host || !*host || port < 0 || port > 65535) return g_strdup("invalid address");
  Connection& c = rt->connections[id];
  c.cancel = g_cancellable_new();
  GSocketConnectable* address = g_network_address_new(host, guint16(port));
  g_socket_client_connect_async(rt->sockets, address, c.cancel, tcp_connected, GUINT_TO_POINTER(id));
  g_object_unref(address);
  return nullptr;
}

void native_conn_send(double id_number, JSCValue* chunk, gpointer) {
  Runtime* rt = current;
  const unsigned id = unsigned(id_number);
  Connection* c = find_connection(id);
  if (!c || !jsc_value_is_typed_array(chunk)) return;
  const gsize size = jsc_value_typed_array_get_size(chunk);
  GBytes* bytes = g_bytes_new(jsc_value_typed_array_get_data(chunk, nullptr), size);
  if (c->ws) {
    soup_websocket_connection_send_message(c->ws, SOUP_WEBSOCKET_DATA_BINARY, bytes);
    g_bytes_unref(bytes);
    // Handed to libsoup's queue; tell smoldot after its current run, never
    // from inside it.
    rt->post([rt, id, size] {
      if (rt->connections.count(id)) rt->event_number("writable", id, double(size));
    });
  } else {
    c->writes.push_back(bytes);
    rt->post([id] { tcp_write_next(id); });
  }
}

void native_conn_close_send(double id_number, gpointer) {
  const unsigned id = unsigned(id_number);
  Connection* c = find_connection(id);
  if (!c) return;
  c->close_after_writes = true;
  current->post([id] { tcp_write_next(id); });
}

void native_conn_reset(double id_number, gpointer) { current->drop_connection(unsigned(id_number)); }

void add_function(JSCValue* object, const char* name, GCallback callback, GType result, guint n, ...) {
  va_list args;
  va_start(args, n);
  std::vector<GType> types;
  for (guint i = 0; i < n; ++i) types.push_back(va_arg(args, GType));
  va_end(args);
  JSCValue* fn = jsc_value_new_functionv(current->js, name, callback, nullptr, nullptr, result, n, types.data());
  jsc_value_object_set_property(object, name, fn);
  g_object_unref(fn);
}

// Takes the whole pages of `bytes` out of this process's resident memory; they
// stay in the program file and come back if read again.
void drop_pages(std::string_view bytes) {
  const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  const auto begin = (std::uintptr_t(bytes.data()) + page - 1) & ~(page - 1);
  const auto end = (std::uintptr_t(bytes.data()) + bytes.size()) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// Builds the context, runs the script and compiles the WebAssembly.
void init_script(Runtime* rt) {
  rt->js = jsc_context_new();
  JSCValue* native = jsc_value_new_object(rt->js, nullptr, nullptr);
  const GType V = JSC_TYPE_VALUE, D = G_TYPE_DOUBLE, S = G_TYPE_STRING;
  add_function(native, "now", G_CALLBACK(native_now), D, 0);
  add_function(native, "posted", G_CALLBACK(native_posted), D, 0);
  add_function(native, "random", G_CALLBACK(native_random), G_TYPE_NONE, 1, V);
  add_function(native, "utf8Encode", G_CALLBACK(native_utf8_encode), V, 1, V);
  add_function(native, "utf8Decode", G_CALLBACK(native_utf8_decode), V, 1, V);
  add_function(native, "setTimer", G_CALLBACK(native_set_timer), G_TYPE_UINT, 2, V, D);
  add_function(native, "clearTimer", G_CALLBACK(native_clear_timer), G_TYPE_NONE, 1, D);
  add_function(native, "log", G_CALLBACK(native_log), G_TYPE_NONE, 2, D, S);
  add_function(native, "answer", G_CALLBACK(native_answer), G_TYPE_NONE, 2, D, V);
  add_function(native, "streamEnded", G_CALLBACK(native_stream_ended), G_TYPE_NONE, 1, D);
  add_function(native, "added", G_CALLBACK(native_added), G_TYPE_NONE, 2, D, D);
  add_function(native, "addFailed", G_CALLBACK(native_add_failed), G_TYPE_NONE, 2, D, S);
  add_function(native, "wsOpen", G_CALLBACK(native_ws_open), S, 2, D, S);
  add_function(native, "tcpOpen", G_CALLBACK(native_tcp_open), S, 3, D, S, D);
  add_function(native, "connSend", G_CALLBACK(native_conn_send), G_TYPE_NONE, 2, D, V);
  add_function(native, "connCloseSend", G_CALLBACK(native_conn_close_send), G_TYPE_NONE, 1, D);
  add_function(native, "connReset", G_CALLBACK(native_conn_reset), G_TYPE_NONE, 1, D);
  jsc_context_set_value(rt->js, "__vantle", native);
  g_object_unref(native);

  const std::string& script = embedded_file("smoldot.js");
  JSCValue* done = jsc_context_evaluate_with_source_uri(rt->js, script.data(), gssize(script.size()),
                                                        "vantle:smoldot.js", 1);
  if (done) g_object_unref(done);
  if (rt->take_exception("script")) {
    rt->init_error = "the light client's script failed to run";
    return;
  }
  rt->api = jsc_context_get_value(rt->js, "vantleLightClient");
  if (!rt->api || !jsc_value_is_object(rt->api)) {
    rt->init_error = "the light client's script is incomplete";
    return;
  }
  // The compiler takes a copy of its own, so it reads the bytes straight from
  // the program's data; those pages are dropped again once the script lets
  // go of them (right after the compile), so they leave no resident copy.
  const std::string_view wasm = stored_embedded_file("smoldot.wasm");
  JSCValue* buffer = jsc_value_new_array_buffer(
      rt->js, const_cast<char*>(wasm.data()), wasm.size(),
      [](gpointer p) {
        auto* held = static_cast<std::string_view*>(p);
        drop_pages(*held);
        delete held;
      },
      new std::string_view(wasm));
  JSCValue* bytes = jsc_value_new_typed_array_with_buffer(buffer, JSC_TYPED_ARRAY_UINT8, 0, -1);
  JSCValue* result = jsc_value_object_invoke_method(rt->api, "init", JSC_TYPE_VALUE, bytes, G_TYPE_DOUBLE,
                                                    double(kMaxLogLevel), G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(bytes);
  g_object_unref(buffer);
  if (rt->take_exception("init")) rt->init_error = "the light client's WebAssembly failed to start";
}

// JavaScriptCore's garbage collector reaches for WebKit's main run loop, which
// only a WebKit program sets up (the web view does, before any light client
// starts). Anywhere else (tests, the benchmark) a full collection would crash,
// so it is set up here when nobody has, on this thread's own context.
void ensure_main_run_loop() {
  using Initialize = void (*)();
  if (auto initialize = reinterpret_cast<Initialize>(dlsym(RTLD_DEFAULT, "_ZN3WTF20initializeMainThreadEv")))
    initialize();  // once per process; later calls do nothing
}

void run_thread(Runtime* rt) {
  pthread_setname_np(pthread_self(), kThreadName);
  current = rt;
  g_main_context_push_thread_default(rt->context);
  ensure_main_run_loop();
  rt->soup = soup_session_new();
  rt->sockets = g_socket_client_new();
  g_socket_client_set_timeout(rt->sockets, 20);
  // GLib's one-time set-up that the first connection would otherwise run here
  // later: loading GIO's modules and making the default proxy resolver (and
  // its settings) each check whether the process runs setuid, reading errno
  // around a call that makes no system call. Once the engine exists its
  // collector suspends this thread with a signal whose handler leaves errno
  // set to EINTR, and GLib then ends the process with a breakpoint trap
  // ("getauxval () failed: Interrupted system call"). Done now, before any
  // engine, nothing can interrupt it.
  g_proxy_resolver_get_default();
  g_tls_backend_get_default();
  init_script(rt);
  // Whatever callers posted meanwhile runs from here, in order; the
  // WebAssembly may still be compiling, and smoldot waits for it.
  g_main_loop_run(rt->loop);  // for the rest of the process
}

std::atomic<bool> launched{false};

// The process's light-client thread, started on first use. Nobody waits for
// it to be ready: closures posted before its loop runs wait in its context.
Runtime& runtime() {
  static Runtime* rt = [] {
    launched = true;
    auto* made = new Runtime;
    made->context = g_main_context_new();
    made->loop = g_main_loop_new(made->context, FALSE);
    std::thread(run_thread, made).detach();
    return made;
  }();
  return *rt;
}

class SmoldotClient final : public LightClient {
 public:
  SmoldotClient(Runtime& rt, unsigned id) : rt_(&rt), id_(id) {}
  ~SmoldotClient() override {
    Runtime* rt = rt_;
    const unsigned id = id_;
    rt->post([rt, id] {
      if (!rt->api) return;
      JSCValue* result = jsc_value_object_invoke_method(rt->api, "stopClient", G_TYPE_DOUBLE, double(id), G_TYPE_NONE);
      if (result) g_object_unref(result);
      rt->take_exception("stopClient");
    });
  }

  std::expected<AddedChain, std::string> add_chain(const ChainSettings& settings) override {
    std::future<std::expected<AddedChain, std::string>> outcome;
    ChainId token;
    {
      std::lock_guard guard(rt_->lock);
      token = rt_->next_token++;
      outcome = rt_->adding[token].get_future();
    }
    Runtime* rt = rt_;
    const unsigned client = id_;
    rt->post([rt, client, token, &settings] {
      auto fail = [&](std::string text) {
        std::lock_guard guard(rt->lock);
        if (auto it = rt->adding.find(token); it != rt->adding.end()) {
          it->second.set_value(std::unexpected(std::move(text)));
          rt->adding.erase(it);
        }
      };
      if (rt->init_error) return fail(*rt->init_error);
      GBytes* spec_bytes = g_bytes_new(settings.spec.data(), settings.spec.size());
      GBytes* db_bytes = g_bytes_new(settings.database.data(), settings.database.size());
      JSCValue* spec = jsc_value_new_string_from_bytes(rt->js, spec_bytes);
      JSCValue* db = jsc_value_new_string_from_bytes(rt->js, db_bytes);
      g_bytes_unref(spec_bytes);
      g_bytes_unref(db_bytes);
      GPtrArray* ids = g_ptr_array_new_with_free_func(g_object_unref);
      for (ChainId id : settings.relay_chains) g_ptr_array_add(ids, jsc_value_new_number(rt->js, double(id)));
      JSCValue* relays = jsc_value_new_array_from_garray(rt->js, ids);
      g_ptr_array_unref(ids);
      JSCValue* result = jsc_value_object_invoke_method(
          rt->api, "addChain", G_TYPE_DOUBLE, double(client), G_TYPE_DOUBLE, double(token), JSC_TYPE_VALUE, spec, JSC_TYPE_VALUE, db,
          JSC_TYPE_VALUE, relays, G_TYPE_DOUBLE, double(settings.max_pending_requests), G_TYPE_DOUBLE,
          double(settings.max_subscriptions), G_TYPE_NONE);
      if (result) g_object_unref(result);
      g_object_unref(spec);
      g_object_unref(db);
      g_object_unref(relays);
      if (rt->take_exception("addChain")) fail("the light client could not take the chain");
    });
    return outcome.get();
  }

  std::expected<void, Refusal> send(std::string request, ChainId chain) override {
    Runtime* rt = rt_;
    std::string refusal = rt->call<std::string>([rt, &request, chain]() -> std::string {
      if (rt->init_error || !rt->api) return "";
      GBytes* bytes = g_bytes_new(request.data(), request.size());
      JSCValue* text = jsc_value_new_string_from_bytes(rt->js, bytes);
      g_bytes_unref(bytes);
      JSCValue* result = jsc_value_object_invoke_method(rt->api, "send", G_TYPE_DOUBLE, double(chain),
                                                        JSC_TYPE_VALUE, text, G_TYPE_NONE);
      g_object_unref(text);
      std::string out;
      if (result && jsc_value_is_string(result)) {
        char* s = jsc_value_to_string(result);
        out = s ? s : "";
        g_free(s);
      }
      if (result) g_object_unref(result);
      rt->take_exception("send");
      return out;
    });
    if (refusal.empty()) return {};
    return std::unexpected(Refusal{std::move(request), std::move(refusal)});
  }

 private:
  Runtime* rt_;
  unsigned id_;
};

void configure_engine(const WasmTiers& tiers, Share share) {
  static std::once_flag once;
  std::call_once(once, [&tiers, share] {
    if (launched) return;
    jsc_options_set_boolean("useWasmLLInt", tiers.interpreter);
    jsc_options_set_boolean("useWasmIPInt", tiers.in_place);
    jsc_options_set_boolean("useBBQJIT", tiers.bbq);
    jsc_options_set_boolean("useOMGJIT", tiers.omg);
    if (share == Share::background) {
      jsc_options_set_uint("numberOfWasmCompilerThreads", kBackgroundCompilerThreads);
      // The collector's helper threads belong to the process, shared by every
      // engine in it, and the first engine makes them: here the light client's,
      // while the page loads. With none, each engine marks on its own thread,
      // and the light client's start adds no threads but its own and one
      // compiler's.
      jsc_options_set_uint("numberOfGCMarkers", kBackgroundCollectorMarkers);
    }
    // On the calling thread, the process's first: the engine's idea of the
    // main thread must be the window's, not the light client's.
    ensure_main_run_loop();
  });
}

}  // namespace

void configure(const WasmTiers& tiers, Share share) { configure_engine(tiers, share); }

void prepare(const WasmTiers& tiers, Share share) {
  configure_engine(tiers, share);
  runtime();
}

std::string wasm_tiers() {
  auto on = [](const char* name) {
    gboolean value = FALSE;
    return jsc_options_get_boolean(name, &value) && value;
  };
  std::string tiers;
  auto add = [&](const char* tier) { tiers += (tiers.empty() ? "" : " > ") + std::string(tier); };
  if (on("useWasmLLInt")) add(on("useWasmIPInt") ? "IPInt" : "LLInt");
  if (on("useBBQJIT")) add("BBQ");
  if (on("useOMGJIT")) add("OMG");
  return tiers;
}

unsigned wasm_compiler_threads() {
  guint threads = 0;
  return jsc_options_get_uint("numberOfWasmCompilerThreads", &threads) ? threads : 0;
}

MemoryFigures memory_figures() {
  Runtime& rt = runtime();
  return rt.call<MemoryFigures>([&rt] {
    MemoryFigures figures;
    if (!rt.api) return figures;
    JSCValue* bytes = jsc_value_object_invoke_method(rt.api, "wasmMemoryBytes", G_TYPE_NONE);
    if (bytes && jsc_value_is_number(bytes)) figures.wasm_memory = std::size_t(jsc_value_to_double(bytes));
    if (bytes) g_object_unref(bytes);
    rt.take_exception("wasmMemoryBytes");
    static const auto context_of =
        engine_function<JSGlobalContextRef (*)(JSCContext*)>("_Z22jscContextGetJSContextP11_JSCContext");
    static const auto statistics = engine_function<JSObjectRef (*)(JSContextRef)>("JSGetMemoryUsageStatistics");
    if (!context_of || !statistics) return figures;
    JSGlobalContextRef context = context_of(rt.js);
    JSObjectRef stats = statistics(context);
    auto number = [&](const char* key) {
      JSStringRef name = JSStringCreateWithUTF8CString(key);
      JSValueRef value = JSObjectGetProperty(context, stats, name, nullptr);
      JSStringRelease(name);
      return value && JSValueIsNumber(context, value) ? std::size_t(JSValueToNumber(context, value, nullptr)) : 0;
    };
    figures.js_heap = number("heapSize");
    figures.js_outside = number("extraMemorySize");
    return figures;
  });
}

std::unique_ptr<LightClient> start(std::string_view, std::string_view) {
  Runtime& rt = runtime();
  const unsigned id = rt.call<unsigned>([&rt] {
    const unsigned id = rt.next_client++;
    if (!rt.api) return id;
    JSCValue* result = jsc_value_object_invoke_method(rt.api, "startClient", G_TYPE_DOUBLE, double(id), G_TYPE_NONE);
    if (result) g_object_unref(result);
    rt.take_exception("startClient");
    return id;
  });
  return std::make_unique<SmoldotClient>(rt, id);
}

}  // namespace light_client
