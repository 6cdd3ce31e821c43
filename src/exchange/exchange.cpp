#include "exchange/exchange.hpp"

// Placeholder until the exchange module lands: nothing is ever stored.
struct ExchangeEngine {};

std::shared_ptr<ExchangeEngine> exchange_start_section(const shell::AppHandle&, const std::filesystem::path&) {
  return nullptr;
}
shell::json exchange_status(const shell::AppHandle&) { return {{"phase", "off"}}; }
std::expected<shell::json, std::string> exchange_set_enabled(const shell::AppHandle&, bool) {
  return std::unexpected("the exchange isn't ready yet");
}
void exchange_api(const shell::AppHandle&, std::string, std::string, std::optional<shell::json>,
                  shell::Answer answer) {
  answer(std::unexpected("the exchange isn't ready yet"));
}
void exchange_book(const shell::AppHandle&, std::string, std::uint32_t, std::uint32_t, shell::Answer answer) {
  answer(std::unexpected("the exchange isn't ready yet"));
}
void exchange_stop(ExchangeEngine&) {}
