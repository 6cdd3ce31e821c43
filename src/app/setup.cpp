#include "app/setup.hpp"

#include "app/host.hpp"
#include "chain/specs.hpp"

#include "chain/chain.hpp"
#include "exchange/exchange.hpp"
#include "node/node.hpp"
#include "simplex/simplex.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Creation failures are left to the sections: a missing folder reads as
// "not enabled" and "nothing installed".
void make_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
}

// The node module doesn't know the chains: it is handed the maker's chain
// specification the app was built with.
std::shared_ptr<FullNode> node_section(const platform::Host& host, const std::string& id, const fs::path& folder) {
  return node_start_section(host, id, folder, solo_chain_spec());
}

// Opened by the page's first paint, or by a chain command before it. The
// shell reports a paint within seconds of the load, painted or not; the limit
// here only keeps a window that never loaded from holding the chain back.
struct PaintGate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
};

PaintGate& paint_gate() {
  static PaintGate gate;
  return gate;
}

// The light client's script and WebAssembly compile take a processor for
// most of a second: started beside the page's load, they held its first
// paint back, and nothing on the first screen needs the chain.
void chain_after_first_paint(const platform::Host& host, const std::optional<fs::path>& data_dir) {
  {
    PaintGate& gate = paint_gate();
    std::unique_lock lock(gate.lock);
    gate.opened.wait_for(lock, std::chrono::seconds(30), [&gate] { return gate.open; });
  }
  start_chain(host, data_dir);
}

}  // namespace

void let_chain_start() {
  PaintGate& gate = paint_gate();
  {
    std::lock_guard lock(gate.lock);
    gate.open = true;
  }
  gate.opened.notify_all();
}

ModuleSections real_module_sections() {
  return {node_section, exchange_start_section, simplex_edition_known, simplex_start_section, chain_after_first_paint};
}

void start_modules(const shell::AppHandle& app) { start_modules_with(app, real_module_sections()); }

void start_modules_with(const shell::AppHandle& handle, const ModuleSections& sections) {
  const platform::Host app = module_host(handle);
  const std::optional<fs::path> data_dir = app.data_dir;
  if (!data_dir) {
    // No folder to keep anything in: only the chain runs, without its database.
    sections.chain(app, std::nullopt);
    return;
  }
  make_folder(*data_dir);

  {
    // Held for every row, so node commands and the exit stops wait for the
    // whole table rather than seeing part of it.
    auto& state = app.state<NodeState>();
    std::lock_guard lock(state.lock);
    for (const NodeFolder& row : node_folders()) {
      const fs::path folder = *data_dir / row.folder;
      make_folder(folder);
      state.nodes[row.id] = sections.node(app, row.id, folder);
    }
  }

  {
    const fs::path folder = *data_dir / "exchange";
    make_folder(folder);
    auto engine = sections.exchange(app, folder);
    auto& state = app.state<ExchangeState>();
    std::lock_guard lock(state.lock);
    state.engine = std::move(engine);
  }

  if (sections.simplex_known(app.identifier)) {
    const fs::path folder = *data_dir / "simplex";
    make_folder(folder / "db");
    auto core = sections.simplex(app, folder);
    if (core) {
      auto& state = app.state<SimplexState>();
      std::lock_guard lock(state.lock);
      state.core = std::move(core);
    }
  }

  sections.chain(app, data_dir);
}
