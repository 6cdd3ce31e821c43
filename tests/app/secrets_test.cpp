// The secret commands against the real Secret Service (scripts/test-session
// provides an unlocked gnome-keyring on a private D-Bus session).
#include "app/secrets.hpp"
#include "platform/secret_store.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <thread>
#include <vector>

using shell::json;
using test_app::call;

namespace {

// Each test builds its own app from an identifier that ends in the process id, so tests running in
// parallel processes write under different services. Tests in one process share that service, so
// each test uses its own names.
class AppSecrets : public testing::Test {
 protected:
  // The same identifier is the service half of every secret_store::Entry built directly below, so
  // direct store calls and the app's commands read and write the same entries.
  std::string identifier = test_app::unique_identifier("secrets");
  // The app is only built, never run, so commands reach the handlers only through test_app::call.
  shell::AppHandle app = test_app::make(identifier);

  // These helpers wrap the three commands. Each answer carries ok plus either the command's value
  // or its rejection text.
  test_app::Outcome set(const std::string& name, const std::string& value) {
    return call(app, "secret_set", {{"name", name}, {"value", value}});
  }
  test_app::Outcome get(const std::string& name) { return call(app, "secret_get", {{"name", name}}); }
  test_app::Outcome remove(const std::string& name) { return call(app, "secret_delete", {{"name", name}}); }
};

TEST_F(AppSecrets, RoundTripThroughTheStore) {
  // The value holds a multibyte UTF-8 character, so the round trip checks bytes beyond ASCII.
  const auto stored = set("key.matrix", "s3cret ✓");
  ASSERT_TRUE(stored.ok) << stored.value;
  // A successful set answers JSON null, not the stored value.
  EXPECT_EQ(stored.value, json(nullptr));
  EXPECT_EQ(get("key.matrix").value, "s3cret ✓");

  ASSERT_TRUE(set("key.matrix", "second").ok);  // replaces, never adds
  EXPECT_EQ(get("key.matrix").value, "second");

  const auto removed = remove("key.matrix");
  ASSERT_TRUE(removed.ok) << removed.value;
  EXPECT_EQ(removed.value, json(nullptr));
  // Once the entry is deleted, a read still succeeds; the answer is null rather than an error.
  const auto gone = get("key.matrix");
  EXPECT_TRUE(gone.ok);
  EXPECT_EQ(gone.value, json(nullptr));
}

TEST_F(AppSecrets, MissingNamesAnswerNull) {
  // Reading or deleting a name that was never stored counts as success with a null answer. The
  // store layer below reports these cases as NoEntry errors instead (see
  // StoreTellsMissingEntriesApart).
  for (const char* command : {"secret_get", "secret_delete"}) {
    SCOPED_TRACE(command);
    const auto outcome = call(app, command, {{"name", "never.stored"}});
    EXPECT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value, json(nullptr));
  }
}

// An empty value is kept as an empty text, so a reader can tell it apart from a missing entry,
// which answers null.
TEST_F(AppSecrets, EmptyValueIsStoredAsIs) {
  ASSERT_TRUE(set("app.0.7.6.empty", "").ok);
  EXPECT_EQ(get("app.0.7.6.empty").value, "");  // a text, not null
}

// The limit counts bytes, not characters. 120 'n' pass and 121 fail. 50 euro signs are 50
// characters but 150 bytes in UTF-8, so they fail too. An empty name is also refused.
TEST_F(AppSecrets, NamesAreOneTo120Bytes) {
  std::string euro50;
  for (int i = 0; i < 50; ++i) euro50 += "€";  // 50 characters, 150 bytes
  const std::string longest(120, 'n');
  const std::string spaced = "my bank / login: ünïcode";

  for (const auto& name : {longest, spaced}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(set(name, "v").ok);
    EXPECT_EQ(get(name).value, "v");
    EXPECT_TRUE(remove(name).ok);
  }
  // Every refused name is tried on all three commands, which share one name check and one
  // rejection text. The extra value argument does not matter for get and delete.
  for (const auto& name : {std::string(121, 'n'), std::string(), euro50}) {
    SCOPED_TRACE(name);
    for (const char* command : {"secret_set", "secret_get", "secret_delete"}) {
      const auto outcome = call(app, command, {{"name", name}, {"value", "v"}});
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.value, "a secret needs a name of up to 120 characters");
    }
  }
}

// The engine's entry is written straight into the store under the app's own service. Every command
// is then refused on that exact name, and the entry must still hold the engine's value before it
// is removed.
TEST_F(AppSecrets, EnginePasswordIsNotThePagesToTouch) {
  const secret_store::Entry engine{identifier, "exchange.app-password"};
  ASSERT_TRUE(secret_store::set_password(engine, "engine-only"));
  for (const char* command : {"secret_set", "secret_get", "secret_delete"}) {
    SCOPED_TRACE(command);
    const auto outcome = call(app, command, {{"name", "exchange.app-password"}, {"value", "mine"}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, "that secret belongs to the exchange engine");
  }
  EXPECT_EQ(secret_store::get_password(engine).value_or(""), "engine-only");
  EXPECT_TRUE(secret_store::delete_password(engine));
}

// A name with a hidden character must never reach, or pass for, a kept name:
// the store ends a name at a NUL, and the others read as the kept name.
TEST_F(AppSecrets, NamesWithHiddenCharactersAreRefused) {
  // These names are stored directly with the value "kept <name>", so any variant that overwrote or
  // deleted one of them shows up in the final check.
  const std::vector<std::string> kept = {"exchange.app-password", "key.identity.session", "key.matrix.token",
                                         "key.swap.words", "app.0.7.6.participation.key", "app.0.7.6.ops.ostravine"};
  std::vector<std::string> hidden;
  // The single-byte control codes 0x00 to 0x1f, then 0x7f on the next line.
  for (int c = 0; c < 0x20; ++c) hidden.emplace_back(1, static_cast<char>(c));
  hidden.emplace_back("\x7f");
  // The 0x80 to 0x9f controls, written as two-byte UTF-8 sequences with the 0xC2 lead byte.
  for (int c = 0x80; c <= 0x9f; ++c) hidden.push_back(std::string("\xc2") + static_cast<char>(c));
  for (const char* mark : {"\u200e", "\u200f", "\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066", "\u2067",
                           "\u2068", "\u2069", "\u061c"})
    hidden.emplace_back(mark);

  // "(none)" marks a missing entry, so a deleted kept name fails the comparison with a readable
  // value.
  const auto value_of = [&](const std::string& name) {
    return secret_store::get_password({identifier, name}).value_or("(none)");
  };
  for (const auto& name : kept) ASSERT_TRUE(secret_store::set_password({identifier, name}, "kept " + name));

  int accepted = 0;
  // Each kept name meets each of the 77 hidden characters in four placements: appended, appended
  // before more text, prepended, and spliced in after the fourth byte. Each placement runs through
  // three commands, giving 6 × 77 × 4 × 3 = 5544 calls.
  for (const auto& name : kept)
    for (const auto& mark : hidden)
      for (const auto& tried : {name + mark, name + mark + "zzz", mark + name, name.substr(0, 4) + mark + name.substr(4)})
        for (const char* command : {"secret_set", "secret_get", "secret_delete"}) {
          const auto outcome = call(app, command, {{"name", tried}, {"value", "overwritten"}});
          // Only the exact refusal text counts as refused. Success, or any other rejection, is
          // counted and reported with the escaped name.
          if (!outcome.ok && outcome.value == "a secret's name can't hold control characters or direction marks") continue;
          ++accepted;
          ADD_FAILURE() << command << " took " << testing::PrintToString(tried) << ": " << outcome.value;
        }
  EXPECT_EQ(accepted, 0);
  // Each kept entry must still hold its own value, which proves that no variant wrote or deleted
  // it. The entry is then removed.
  for (const auto& name : kept) {
    EXPECT_EQ(value_of(name), "kept " + name);
    EXPECT_TRUE(secret_store::delete_password({identifier, name}));
  }
}

// The store itself reads and writes only the name it is given, byte for byte.
TEST_F(AppSecrets, StoreRefusesNamesItWouldCut) {
  // These calls go straight to the store layer, bypassing the command checks.
  const secret_store::Entry whole{identifier, "key.nul"};
  ASSERT_TRUE(secret_store::set_password(whole, "whole"));
  // The explicit length of 12 keeps the NUL and "tail" inside the string. Cut at the NUL, the name
  // would read as "key.nul".
  const secret_store::Entry cut{identifier, std::string("key.nul\0tail", 12)};
  const auto stored = secret_store::set_password(cut, "cut");
  // The store refuses the name with a Platform error. Reading and deleting also fail, and the
  // entry holding "whole" is left alone.
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, secret_store::ErrorKind::Platform);
  EXPECT_FALSE(secret_store::get_password(cut));
  EXPECT_FALSE(secret_store::delete_password(cut));
  EXPECT_EQ(secret_store::get_password(whole).value_or(""), "whole");
  EXPECT_TRUE(secret_store::delete_password(whole));
}

// The limit is 64 × 1024 = 65536 bytes. One byte more is refused, and the refused set leaves the
// earlier value in place.
TEST_F(AppSecrets, ValuesAreAtMost64KiB) {
  const std::string largest(64 * 1024, 'v');
  ASSERT_TRUE(set("key.big", largest).ok);
  EXPECT_EQ(get("key.big").value, largest);

  const auto refused = set("key.big", largest + "v");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "a secret's value can be at most 64 KiB");
  EXPECT_EQ(get("key.big").value, largest);  // the earlier value stays
  EXPECT_TRUE(remove("key.big").ok);
}

TEST_F(AppSecrets, EntriesAreKeptPerService) {
  ASSERT_TRUE(set("key.shared", "ours").ok);
  // A second app whose identifier differs is a different service, so it does not see the first
  // app's entry.
  const auto other = test_app::make(identifier + ".other");
  EXPECT_EQ(call(other, "secret_get", {{"name", "key.shared"}}).value, json(nullptr));
  EXPECT_TRUE(remove("key.shared").ok);
}

// At the store layer a missing entry is an error of kind NoEntry for both reading and deleting,
// unlike the commands, which answer null.
TEST_F(AppSecrets, StoreTellsMissingEntriesApart) {
  const secret_store::Entry entry{identifier, "platform.missing"};
  const auto value = secret_store::get_password(entry);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().kind, secret_store::ErrorKind::NoEntry);
  const auto removed = secret_store::delete_password(entry);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, secret_store::ErrorKind::NoEntry);
}

// This schema carries the same two attribute names, service and username, so the app's get finds
// this entry by its service and the name raw.bytes.
TEST_F(AppSecrets, ValueThatIsNotUtf8IsRefused) {
  // Another client may store raw bytes under the same attributes.
  static const SecretSchema schema = {"test.Raw", SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  // These two bytes are not valid UTF-8.
  SecretValue* raw = secret_value_new("\xff\xfe", 2, "application/octet-stream");
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "raw", raw, nullptr, &error,
                                                "service", identifier.c_str(), "username", "raw.bytes", nullptr))
      << (error ? error->message : "");
  // The store call has returned, so this reference is no longer needed.
  secret_value_unref(raw);

  // Reading passes on the library's own error text. Deleting the entry still works.
  const auto outcome = get("raw.bytes");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.value, "Data is not UTF-8 encoded");
  EXPECT_TRUE(remove("raw.bytes").ok);
}

// The exchange module reads its password from a worker thread while the
// pages use the store from the main thread.
TEST_F(AppSecrets, StoreIsUsableFromManyThreads) {
  // Four threads each own a different entry, thread.<t>, and do five rounds of set-then-get. For
  // example, thread 2 in round 3 writes and expects "203".
  std::vector<std::thread> threads;
  // The counter is atomic because every thread increments it.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const secret_store::Entry entry{identifier, "thread." + std::to_string(t)};
      for (int round = 0; round < 5; ++round) {
        const std::string value = std::to_string(t * 100 + round);
        if (!secret_store::set_password(entry, value)) ++failures;
        if (secret_store::get_password(entry).value_or("") != value) ++failures;
      }
      if (!secret_store::delete_password(entry)) ++failures;
    });
  // All threads are joined before the counter is read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

TEST(AppSecretStoreWithoutBus, FailureNamesThePlatform) {
  // The threadsafe style runs this test in a freshly started copy of the test binary, so no bus
  // connection from earlier tests carries over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, no bus connection yet
  // In the child, the session bus address points at a socket path that does not exist, so the read
  // must fail with kind Platform. The exit code reports whether the kind matched, and the printed
  // text must begin with "Platform secure storage failure: ".
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantle-bus", 1);
        const auto value = secret_store::get_password({"test.vantle.nobus", "x"});
        const bool expected = !value && value.error().kind == secret_store::ErrorKind::Platform;
        std::fprintf(stderr, "%s\n", value ? "found" : value.error().text.c_str());
        std::exit(expected ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^Platform secure storage failure: .+");
}

}  // namespace
