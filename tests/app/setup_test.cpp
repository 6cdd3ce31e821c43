// Module set-up: the data folder, the folders it makes, the order of the
// sections and which state lock is held while each runs.
#include "app/setup.hpp"

#include "chain/chain.hpp"
#include "exchange/exchange.hpp"
#include "node/node.hpp"
#include "simplex/simplex.hpp"
#include "support/locks.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <set>

namespace fs = std::filesystem;
using test_app::call;

namespace {

// What the stand-in sections saw; they are plain functions, so it is global.
struct Journal {
  // Steps are recorded in the order the sections are called.
  std::vector<std::string> steps;
  // This flag is ANDed over every node call, so one call made without the node lock held turns it
  // false.
  bool node_lock_held_throughout = true;
  // This flag is assigned, not accumulated, so it reflects only the latest exchange call.
  bool exchange_lock_free = false;
  // The node, exchange and simplex fakes each AND their folder check into this flag.
  bool folders_existed = true;
  // This flag is what fake_simplex_known answers. A test sets it false to make set-up skip the
  // simplex section.
  bool simplex_known = true;
} journal;

using test_support::held_elsewhere;

shell::AppHandle current_app;

// Records the chain id and the folder's last component, for example "node kreivo node-kreivo".
std::shared_ptr<FullNode> fake_node(const platform::Host& app, const std::string& id, const fs::path& folder) {
  journal.steps.push_back("node " + id + " " + folder.filename().string());
  // The node section must run while the node state's lock is held.
  journal.node_lock_held_throughout &= held_elsewhere(app.state<NodeState>().lock);
  journal.folders_existed &= fs::is_directory(folder);
  return nullptr;
}

std::shared_ptr<ExchangeEngine> fake_exchange(const platform::Host& app, const fs::path& folder) {
  journal.steps.push_back("exchange " + folder.filename().string());
  // The exchange section must run with both the exchange lock and the node lock free.
  journal.exchange_lock_free = !held_elsewhere(app.state<ExchangeState>().lock) &&
                               !held_elsewhere(app.state<NodeState>().lock);
  journal.folders_existed &= fs::is_directory(folder);
  return nullptr;
}

// The argument is ignored. The answer decides whether the simplex section and its folder follow.
bool fake_simplex_known(std::string_view) {
  journal.steps.push_back("simplex known?");
  return journal.simplex_known;
}

std::shared_ptr<SimplexCore> fake_simplex(const platform::Host&, const fs::path& folder) {
  journal.steps.push_back("simplex " + folder.filename().string());
  // The simplex section checks its db subfolder, which set-up must make before calling it.
  journal.folders_existed &= fs::is_directory(folder / "db");
  return nullptr;
}

// Records the data folder's last component, or "without folder" when set-up has none.
void fake_chain(const platform::Host&, const std::optional<fs::path>& data_dir) {
  journal.steps.push_back("chain " + (data_dir ? data_dir->filename().string() : std::string("without folder")));
}

// The fakes are listed in the field order of ModuleSections.
const ModuleSections fakes{fake_node, fake_exchange, fake_simplex_known, fake_simplex, fake_chain};

// Lists every entry relative to the root. Directories get a trailing "/", so the set describes the
// tree, and any file would appear without a slash.
std::set<std::string> folders_under(const fs::path& root) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    found.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  return found;
}

class AppSetUp : public testing::Test {
 protected:
  // mkdtemp fills in the X's. Both XDG_DATA_HOME and HOME then point inside the scratch folder,
  // and the global journal is reset so no test sees another's steps.
  void SetUp() override {
    char name[] = "/tmp/vantle-setup.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    scratch = name;
    ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    ::setenv("HOME", (scratch / "home").c_str(), 1);
    journal = Journal{};
  }
  void TearDown() override { fs::remove_all(scratch); }

  fs::path scratch;
};

TEST_F(AppSetUp, FreshFolderGetsEveryModuleFolderInOrder) {
  const auto app = test_app::make("app.ostravine.vantle");
  start_modules_with(app, fakes);

  // Expected order: the three nodes with their ids and folders, then the exchange, then the
  // simplex query before its section, and the chain last with the data folder named after the
  // identifier.
  EXPECT_EQ(journal.steps, (std::vector<std::string>{
                               "node ostravine node",
                               "node kreivo node-kreivo",
                               "node asset-hub node-asset-hub",
                               "exchange exchange",
                               "simplex known?",
                               "simplex simplex",
                               "chain app.ostravine.vantle",
                           }));
  EXPECT_TRUE(journal.node_lock_held_throughout);
  EXPECT_TRUE(journal.exchange_lock_free);
  EXPECT_TRUE(journal.folders_existed);
  // Only folders appear, since none of the fakes writes files.
  EXPECT_EQ(folders_under(scratch / "data"),
            (std::set<std::string>{"app.ostravine.vantle/", "app.ostravine.vantle/node/",
                                   "app.ostravine.vantle/node-kreivo/", "app.ostravine.vantle/node-asset-hub/",
                                   "app.ostravine.vantle/exchange/", "app.ostravine.vantle/simplex/",
                                   "app.ostravine.vantle/simplex/db/"}));
  // There are three node entries even though the fake node section returns null.
  EXPECT_EQ(app.state<NodeState>().nodes.size(), 3u);
}

// When the known check answers false, the simplex section never runs and no simplex folder is
// made, but the chain still runs last.
TEST_F(AppSetUp, UnknownEditionMakesNoPrivateMessagesFolder) {
  journal.simplex_known = false;
  const auto app = test_app::make("app.unknown.vantle");
  start_modules_with(app, fakes);
  EXPECT_EQ(journal.steps.back(), "chain app.unknown.vantle");
  EXPECT_EQ(std::count(journal.steps.begin(), journal.steps.end(), "simplex simplex"), 0);
  EXPECT_FALSE(fs::exists(scratch / "data" / "app.unknown.vantle" / "simplex"));
}

// Without XDG_DATA_HOME, the data folder becomes HOME/.local/share/<identifier>.
TEST_F(AppSetUp, HomeDataFolderIsTheFallback) {
  ::unsetenv("XDG_DATA_HOME");
  const auto app = test_app::make("app.ostravine.vantle");
  start_modules_with(app, fakes);
  EXPECT_TRUE(fs::is_directory(scratch / "home" / ".local" / "share" / "app.ostravine.vantle" / "node-kreivo"));
}

// With neither variable set there is no data folder. The node, exchange and simplex sections are
// skipped, the chain gets no folder, and nothing is created under the scratch folder.
TEST_F(AppSetUp, WithoutAnyDataFolderOnlyTheChainStarts) {
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  const auto app = test_app::make("app.ostravine.vantle");
  start_modules_with(app, fakes);
  EXPECT_EQ(journal.steps, std::vector<std::string>{"chain without folder"});
  EXPECT_TRUE(app.state<NodeState>().nodes.empty());
  EXPECT_FALSE(fs::exists(scratch / "data"));
}

// The modules' own sections on a fresh account: every record is stored and
// every module is off (the chain is left out: it would start a light client).
TEST_F(AppSetUp, RealSectionsLeaveEveryModuleOff) {
  const auto app = test_app::make("app.ostravine.vantle");
  // These are the real sections with only the chain swapped out.
  ModuleSections sections = real_module_sections();
  sections.chain = fake_chain;
  start_modules_with(app, sections);

  const fs::path data = scratch / "data" / "app.ostravine.vantle";
  for (const char* folder : {"node", "node-kreivo", "node-asset-hub", "exchange", "simplex/db"})
    EXPECT_TRUE(fs::is_directory(data / folder)) << folder;
  // At set-up no module writes a settings.json, and each one reports itself as enabled false with
  // phase "off".
  for (const char* folder : {"node", "node-kreivo", "node-asset-hub", "exchange", "simplex"})
    EXPECT_FALSE(fs::exists(data / folder / "settings.json")) << folder;

  EXPECT_EQ(app.state<NodeState>().nodes.size(), 3u);
  EXPECT_NE(app.state<ExchangeState>().engine, nullptr);
  EXPECT_NE(app.state<SimplexState>().core, nullptr);
  for (const char* chain : {"ostravine", "kreivo", "asset-hub"}) {
    const auto status = call(app, "node_status", {{"chain", chain}});
    EXPECT_EQ(status.value.at("enabled"), false) << chain;
    EXPECT_EQ(status.value.at("phase"), "off") << chain;
  }
  for (const char* command : {"exchange_status", "simplex_status"}) {
    const auto status = call(app, command);
    EXPECT_EQ(status.value.at("enabled"), false) << command;
    EXPECT_EQ(status.value.at("phase"), "off") << command;
  }
}

}  // namespace
