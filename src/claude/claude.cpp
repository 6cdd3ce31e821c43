#include "claude/claude.hpp"

// Placeholder until the assistant runner lands.
struct ClaudeRun {};

void claude_status(const shell::AppHandle&, shell::Answer answer) {
  answer(shell::json{{"found", false}, {"version", nullptr}});
}
std::expected<void, std::string> claude_ask(const shell::AppHandle&, const std::string&, const std::string&,
                                            const std::string&) {
  return std::unexpected("claude isn't installed on this computer");
}
void claude_stop(const shell::AppHandle&, const std::string&) {}
