/*
 * A mutex-guarded queue of texts with a condition variable: producers push and finally end it, and
 * readers block until a text arrives or the stream ends, draining what remains before they get
 * none.
 */
#include "platform/light_client/light_client.hpp"

namespace light_client {

void AnswerStream::push(std::string text) {
  {
    std::lock_guard guard(lock_);
    // Texts pushed after end are dropped.
    if (ended_) return;
    texts_.push_back(std::move(text));
  }
  ready_.notify_one();
}

void AnswerStream::end() {
  {
    std::lock_guard guard(lock_);
    ended_ = true;
  }
  ready_.notify_all();
}

std::optional<std::string> AnswerStream::next() {
  std::unique_lock guard(lock_);
  ready_.wait(guard, [&] { return !texts_.empty() || ended_; });
  if (texts_.empty()) return std::nullopt;
  std::string text = std::move(texts_.front());
  texts_.pop_front();
  return text;
}

std::optional<std::string> AnswerStream::next_for(std::chrono::milliseconds wait) {
  std::unique_lock guard(lock_);
  // None also comes on a time-out with nothing queued, so callers check ended() to tell the two
  // apart.
  ready_.wait_for(guard, wait, [&] { return !texts_.empty() || ended_; });
  if (texts_.empty()) return std::nullopt;
  std::string text = std::move(texts_.front());
  texts_.pop_front();
  return text;
}

bool AnswerStream::ended() const {
  std::lock_guard guard(lock_);
  return ended_ && texts_.empty();
}

}  // namespace light_client
