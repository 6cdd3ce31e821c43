// The node commands over a state: look-up, default record, the switch and
// removal.
#include "node_fixture.hpp"

namespace node_test {
namespace {

using json = platform::json;

// Each test builds its own NodeState. add builds a node for the table row with that id and enters
// it under the same id, so the commands find it.
class Commands : public NodeFixture {
 protected:
  std::shared_ptr<FullNode> add(const std::string& id) {
    auto node = make(row_of(id));
    state.nodes[id] = node;
    return node;
  }
  NodeState state;
};

// A state with no nodes reports the default record: off, null figures, onMains true. Every command
// reports that the node isn't ready, and a missing id is expected to name ostravine.
TEST_F(Commands, StatusKeysAndDefaults) {
  NodeState empty;
  const json before = node_status(empty, std::nullopt, env->power_root);
  EXPECT_EQ(before.dump(),
            R"({"enabled":false,"phase":"off","version":null,"fetchedBytes":null,"fetchTotal":null,"best":null,)"
            R"("highest":null,"peers":null,"diskBytes":null,"onMains":true,"error":null})");
  EXPECT_EQ(node_set_enabled(empty, std::nullopt, true).error(), "the ostravine node isn't ready yet");
  EXPECT_EQ(node_remove(empty, "kreivo").error(), "the kreivo node isn't ready yet");

  // The node made by add only installs the fake program. node_setup on the same folder then makes
  // a second node that reads that install, and this one replaces the first in the state.
  auto maker = add("ostravine");
  install_fake(*maker, "2.0.0");
  auto fresh = node_setup(row_of("ostravine"), maker->folder, env, false);  // reads what is installed
  nodes.push_back(fresh);
  state.nodes["ostravine"] = fresh;
  EXPECT_EQ(node_status(state, std::nullopt, env->power_root)["version"], "2.0.0");
  // An id with no entry in the state gives the same default record as an empty state.
  EXPECT_EQ(node_status(state, "polkadot", env->power_root), before);
  EXPECT_EQ(node_set_enabled(state, "polkadot", true).error(), "the polkadot node isn't ready yet");
}

TEST_F(Commands, SwitchingRewritesTheSettingsAndStartsOrStops) {
  auto node = add("kreivo");
  install_fake(*node, "stable2609-1");
  write_text(node->folder / "settings.json", R"({"enabled":false,"colour":"blue"})");

  // Switching on is expected to rewrite settings.json to the enabled key alone, so the colour key
  // is dropped.
  auto on = node_set_enabled(state, "kreivo", true);
  ASSERT_TRUE(on.has_value()) << on.error();
  EXPECT_EQ(read_text(node->folder / "settings.json"), R"({"enabled":true})");
  EXPECT_EQ((*on)["enabled"], true);
  EXPECT_EQ((*on)["phase"], "starting");
  EXPECT_TRUE(running(*node));
  bool fetching = false;
  {
    // fetching is read under fetching_lock.
    std::lock_guard lock(node->fetching_lock);
    fetching = node->fetching;
  }
  EXPECT_FALSE(fetching);  // installed: no download

  auto off = node_set_enabled(state, "kreivo", false);
  ASSERT_TRUE(off.has_value()) << off.error();
  EXPECT_EQ(read_text(node->folder / "settings.json"), R"({"enabled":false})");
  EXPECT_EQ((*off)["phase"], "off");
  EXPECT_FALSE(running(*node));

  // A switch that cannot be written changes nothing.
  fs::remove(node->folder / "settings.json");
  // A directory with the file's name makes the write fail, so the switch should leave enabled
  // false and the node stopped.
  fs::create_directory(node->folder / "settings.json");
  auto broken = node_set_enabled(state, "kreivo", true);
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().empty());
  EXPECT_EQ(node_status_snapshot(*node).enabled, false);
  EXPECT_FALSE(running(*node));
}

// Leaves a partial download, a spec and chain data beside the install, then removes them all.
TEST_F(Commands, RemoveLeavesOnlyTheSwitchedOffSettings) {
  auto node = add("asset-hub");
  install_fake(*node, "stable2609-1");
  write_text(node->folder / "polkadot-omni-node-stable2609-2.part", "half");
  write_text(node->folder / "spec.json", "{}");
  ASSERT_TRUE(node_set_enabled(state, "asset-hub", true).has_value());
  ASSERT_TRUE(running(*node));
  write_text(node->folder / "db" / "chains" / "x" / "db" / "full" / "1.log", std::string(4096, 'x'));
  // A tick of kind command is what brings disk_bytes up to date before the removal is checked.
  node_tick(*node, TickKind::command);
  EXPECT_GT(node_status_snapshot(*node).disk_bytes.value_or(0), 0u);

  auto removed = node_remove(state, "asset-hub");
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_FALSE(running(*node));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(node->folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"settings.json"});
  EXPECT_EQ(read_text(node->folder / "settings.json"), R"({"enabled":false})");
  // After removal the record reads as nothing installed, with a zero disk count rather than null.
  EXPECT_EQ((*removed)["version"], nullptr);
  EXPECT_EQ((*removed)["diskBytes"], 0);
  EXPECT_EQ((*removed)["phase"], "off");
}

// The table's order and folder names are fixed: ostravine first in folder "node", then the others
// in "node-<id>".
TEST(NodeTable, RowsInOrder) {
  std::vector<std::string> ids, folders;
  for (const auto& row : node_folders()) {
    ids.push_back(row.id);
    folders.push_back(row.folder);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"ostravine", "kreivo", "asset-hub"}));
  EXPECT_EQ(folders, (std::vector<std::string>{"node", "node-kreivo", "node-asset-hub"}));
  const auto& kreivo = *full_node_row("kreivo");
  EXPECT_EQ(kreivo.downloads.at(0).platform, "linux-x86_64");
  EXPECT_TRUE(kreivo.downloads.at(0).url.ends_with(
      "/paritytech/polkadot-sdk/releases/download/polkadot-stable2609-1/polkadot-omni-node"));
  EXPECT_TRUE(kreivo.spec_url->ends_with("/chain-spec-generator/src/spec/live/kreivo_kusama_chainspec.json"));
  EXPECT_FALSE(full_node_row("ostravine")->version.has_value());
}

}  // namespace
}  // namespace node_test
