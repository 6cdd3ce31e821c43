// The in-process light client for Substrate-based chains. Four operations:
// start a client, add a chain, send a JSON-RPC text, read the next answer.
// `LightClient` is an interface so that module tests can stand a scripted
// client in for the real one (smoldot on JavaScriptCore, see smoldot.cpp).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace light_client {

using ChainId = std::uint64_t;

// The answers and notifications of one chain, in arrival order. Filled by the
// client, read by one consumer. Thread-safe.
class AnswerStream {
 public:
  void push(std::string text);
  void end();  // no more texts; a blocked reader wakes once the queue is drained

  // Blocks for the next text; none once the stream has ended and is drained.
  std::optional<std::string> next();
  // As next, but gives none after `wait` without a text as well.
  std::optional<std::string> next_for(std::chrono::milliseconds wait);
  bool ended() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::string> texts_;
  bool ended_ = false;
};

struct ChainSettings {
  std::string_view spec;      // chain specification text
  std::string_view database;  // saved database text; empty for none
  std::vector<ChainId> relay_chains;
  std::uint32_t max_pending_requests = 0;
  std::uint32_t max_subscriptions = 0;
};

struct AddedChain {
  ChainId id = 0;
  std::shared_ptr<AnswerStream> answers;  // null when the chain has no JSON-RPC channel
};

// A send the client refused because the chain's queue is full.
struct Refusal {
  std::string request;  // the refused text, given back
  std::string message;  // the client's own words
  // The text the program reports: names the refusal and carries the request.
  std::string text() const { return message + ": " + request; }
};

class LightClient {
 public:
  virtual ~LightClient() = default;
  // Blocks until the client has taken the chain or refused it (the error text).
  virtual std::expected<AddedChain, std::string> add_chain(const ChainSettings& settings) = 0;
  // Queues a request; refused only when the chain's queue is full.
  virtual std::expected<void, Refusal> send(std::string request, ChainId chain) = 0;
};

// The engine's tiers for WebAssembly. The defaults are the program's choice
// (see bench/light-client for the measurements behind it): smoldot starts in
// the in-place interpreter with nothing compiled up front, and its hot
// functions move to the quick compiler in the background. The optimising
// compiler stays off: its background work made the first answer no sooner and
// its code cost some 5 MiB.
struct WasmTiers {
  bool interpreter = true;  // start in an interpreter; without it, everything is compiled up front
  bool in_place = true;     // the in-place interpreter rather than the one that makes bytecode first
  bool bbq = true;          // the quick compiler
  bool omg = false;         // the optimising compiler
};

// How much of the processor the light client's engine reaches for beside the
// rest of the process. `background` (the maker's chain, started beside the
// window's page): it compiles WebAssembly on one helper thread rather than one per
// core (a helper on every core held the window's first paint back more, and
// the maker's chain answered no sooner for it; see bench/light-client), and
// the collector gets no helper threads, since the window's own engine shares
// them. Its threads keep the process's priority: lowered, an unprivileged
// process can't raise it again, and on a busy computer the wallets' chains
// then waited behind every other program for as long as it stayed busy.
enum class Share { even, background };
inline constexpr unsigned kBackgroundCompilerThreads = 1;
inline constexpr unsigned kBackgroundCollectorMarkers = 1;  // no helper threads for the collector

// Sets the engine's tiers and share (and takes the calling thread as the
// engine's main thread) without starting anything. Only the first call counts, and only
// before any engine of the process exists: once WebKit has started the engine
// in the window's process, setting its options crashes. In a program with a
// web view, call it on the window's thread once the web view is up, before
// the page loads: made before WebKit had set itself up, the window now and
// then never came under WebDriver's control.
void configure(const WasmTiers& tiers = {}, Share share = Share::even);

// Brings the process's light-client thread up without waiting for it:
// `configure` with these tiers (and, for `background`, the compiler threads
// and the collector's markers) if nobody has, then smoldot's script and the
// compile of its WebAssembly, so that a client started later finds them ready.
// Calling it late, or not at all, is harmless: `start` brings the thread up on
// first use (with the engine's own helper counts). `share`, like the tiers,
// counts only in the first call, before any engine of the process exists.
void prepare(const WasmTiers& tiers = {}, Share share = Share::even);

// A real client: a smoldot instance of its own on the process's light-client
// thread. smoldot's script takes no client name or version, so both go unused.
std::unique_ptr<LightClient> start(std::string_view name, std::string_view version);

// What the light-client thread holds, for the benchmark: the JavaScript heap,
// the WebAssembly memory of every smoldot instance, and the engine's tiers
// and compiler threads for WebAssembly as they are set.
struct MemoryFigures {
  std::size_t js_heap = 0;      // bytes the JavaScript heap counts, 0 when the engine can't tell; this
  std::size_t js_outside = 0;   // much of it is held outside the heap's cells (buffers, WebAssembly)
  std::size_t wasm_memory = 0;  // bytes of smoldot's WebAssembly memory
};
MemoryFigures memory_figures();
std::string wasm_tiers();
unsigned wasm_compiler_threads();

// The next answer or notification of a chain; none once its stream has ended.
inline std::optional<std::string> next_answer(AnswerStream& stream) { return stream.next(); }

}  // namespace light_client
