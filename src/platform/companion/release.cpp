#include "platform/companion/release.hpp"

#include "platform/minisign.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/thread.hpp"

namespace platform::companion {

bool may_start() { return !platform::exiting(); }

void start_fetch(FetchFlag& fetching, const std::string& thread_name, std::function<void()> download) {
  if (!fetching.begin()) return;
  // The flag outlives the thread: records are kept until the process ends.
  auto started = start_named_thread(thread_name, [&fetching, download = std::move(download)] {
    download();
    fetching.set(false);
  });
  // Without a thread no download runs; a later switch may try again.
  if (!started) fetching.set(false);
}

std::expected<void, std::string> verify_release(std::string_view public_key, std::string_view bytes,
                                                std::string_view signature, std::string_view mismatch_text) {
  auto key_text = decode_base64_text(public_key);
  if (!key_text) return std::unexpected(key_text.error());
  auto signature_text = decode_base64_text(signature);
  if (!signature_text) return std::unexpected(signature_text.error());
  auto key = minisign::parse_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto parsed = minisign::parse_signature(*signature_text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!minisign::verify(*key, *parsed, bytes)) return std::unexpected(std::string(mismatch_text));
  return {};
}

}  // namespace platform::companion
