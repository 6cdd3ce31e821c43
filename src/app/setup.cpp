#include "app/setup.hpp"

#include "chain/chain.hpp"
#include "exchange/exchange.hpp"
#include "node/node.hpp"
#include "simplex/simplex.hpp"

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

}  // namespace

ModuleSections real_module_sections() {
  return {node_start_section, exchange_start_section, simplex_edition_known, simplex_start_section, start_chain};
}

void start_modules(const shell::AppHandle& app) { start_modules_with(app, real_module_sections()); }

void start_modules_with(const shell::AppHandle& app, const ModuleSections& sections) {
  const std::optional<fs::path> data_dir = app.app_data_dir();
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

  if (sections.simplex_known(app.config().identifier)) {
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
