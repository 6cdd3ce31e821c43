#include "chain/chain.hpp"
#include "chain/hub.hpp"

// Placeholder until the light-client module lands.
struct ChainConnection {};
struct HubConnection {};
struct RelayClient {};

void start_chain(const shell::AppHandle&, const std::optional<std::filesystem::path>&) {}
shell::json chain_status(const shell::AppHandle&) {
  return {{"running", false}, {"error", "the light client is starting"}};
}
void chain_rpc(const shell::AppHandle&, std::string, std::optional<shell::json>, shell::Answer answer) {
  answer(std::unexpected("the light client is not running"));
}
std::expected<void, std::string> hub_start(const shell::AppHandle&, const std::string& net) {
  return std::unexpected("no network called " + net);
}
std::expected<void, std::string> hub_send(const shell::AppHandle&, const std::string& net, const std::string&) {
  return std::unexpected("no network called " + net);
}
