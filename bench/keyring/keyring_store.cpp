// The program's own secret store read alone, beside the keyring's floor: the
// same item read with `secret_store::get_password`, in a process that does
// nothing else, timed as bench-keyring-floor times its lookups.
//   bench-keyring-store <service> <user name> <count>
#include "platform/secret_store.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench-keyring-store <service> <user name> <count>\n");
    return 2;
  }
  const secret_store::Entry entry{argv[1], argv[2]};
  if (auto first = secret_store::get_password(entry); !first) {
    std::fprintf(stderr, "bench-keyring-store: %s\n", first.error().text.c_str());
    return 1;
  }
  std::vector<long long> times(static_cast<std::size_t>(std::atoi(argv[3])));
  for (auto& time : times) {
    const auto start = std::chrono::steady_clock::now();
    if (!secret_store::get_password(entry)) return 1;
    time = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  }
  for (const long long time : times) std::printf("%lld\n", time);
  return 0;
}
