#include "simplex/simplex.hpp"

// Placeholder until the private-messages module lands: nothing is ever stored.
struct SimplexCore {};

bool simplex_edition_known(std::string_view) { return false; }
std::shared_ptr<SimplexCore> simplex_start_section(const shell::AppHandle&, const std::filesystem::path&) {
  return nullptr;
}
shell::json simplex_status(const shell::AppHandle&) { return {{"phase", "off"}}; }
std::expected<shell::json, std::string> simplex_set_enabled(const shell::AppHandle&, bool,
                                                            const std::optional<std::string>&) {
  return std::unexpected("private messages aren't ready yet");
}
std::expected<shell::json, std::string> simplex_remove(const shell::AppHandle&) {
  return std::unexpected("private messages aren't ready yet");
}
std::expected<std::optional<std::string>, std::string> simplex_ws(const shell::AppHandle&) {
  return std::optional<std::string>{};
}
void simplex_invite_post(const shell::AppHandle&, std::string, shell::json, shell::Answer answer) {
  answer(std::unexpected("private messages aren't ready yet"));
}
void simplex_stop(SimplexCore&) {}
