/*
 * Answers one page command at most once. resolve and reject take the reply out with std::exchange,
 * so any later answer is dropped. The destructor rejects a command that was never answered.
 */
#include "shell/shell.hpp"

namespace shell {

Invocation::Invocation(std::string name, json args, bool bytes_payload, std::shared_ptr<Reply> reply)
    : name_(std::move(name)), args_(std::move(args)), bytes_payload_(bytes_payload), reply_(std::move(reply)) {}

Invocation::~Invocation() {
  if (reply_) reply_->send(false, "command " + name_ + " ended without an answer");
}

void Invocation::resolve(json value) {
  if (auto reply = std::exchange(reply_, nullptr)) reply->send(true, std::move(value));
}

void Invocation::reject(std::string text) {
  if (auto reply = std::exchange(reply_, nullptr)) reply->send(false, std::move(text));
}

void Invocation::answer(std::expected<json, std::string> outcome) {
  if (outcome) resolve(std::move(*outcome));
  else reject(std::move(outcome.error()));
}

Answer Invocation::into_answer() && {
  // The moved-from object keeps a null reply, so its destructor sends nothing, and all copies of
  // the function share one Invocation.
  auto owned = std::make_shared<Invocation>(std::move(*this));
  return [owned](std::expected<json, std::string> outcome) { owned->answer(std::move(outcome)); };
}

}  // namespace shell
