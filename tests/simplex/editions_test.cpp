/*
 * Checks the built-in edition records chosen by app identifier, how an edition's relay address and
 * its permission to connect follow from the password setting, where that setting is read from, how
 * member names are sanitised and the exact shape of the default status record. Relay refusals are
 * checked twice: in what simplex_relay_address returns and in the status of a core made with that
 * setting.
 */
#include "simplex_fixture.hpp"

#include "platform/text.hpp"
#include "platform/minisign.hpp"

#include <cstdlib>

namespace simplex_test {
namespace {

#ifdef VANTLE_TEST_BUILD
// The test build posts invites to the local stand-ins, which speak plain http.
const std::string invite_scheme = "http://";
#else
// Outside the test build, invite bases use HTTPS.
const std::string invite_scheme = "https://";
#endif

// Lookup is exact: different letter case, a trailing space, a shorter identifier or empty text
// finds no edition.
TEST(SimplexEditions, ChosenByTheExactIdentifier) {
  const auto maker = simplex_edition_for("app.ostravine.vantle");
  ASSERT_TRUE(maker);
  EXPECT_EQ(maker->brand, "Ostravine");
  EXPECT_EQ(maker->manifest_url, "https://" + maker->web_host + "/app/simplex/latest.json");
  EXPECT_EQ(maker->download_prefix, "https://" + maker->web_host + "/app/simplex/");
  EXPECT_EQ(maker->invite_bases, std::vector<std::string>{invite_scheme + maker->web_host});
  EXPECT_FALSE(maker->relay_address_with_password) << "the password is a setting, not part of the record";

  const auto partner = simplex_edition_for("app.tovrin.vantle");
  ASSERT_TRUE(partner);
  EXPECT_EQ(partner->brand, "Tovrin");
  // The partner edition has two invite bases, the second on its own web host, and signs with a
  // different key.
  ASSERT_EQ(partner->invite_bases.size(), 2u);
  EXPECT_EQ(partner->invite_bases[1], invite_scheme + partner->web_host);
  EXPECT_NE(partner->public_key, maker->public_key);

  for (const auto* other : {"App.Ostravine.Vantle", "app.ostravine.vantle ", "app.ostravine", "", "app.example.x"})
    EXPECT_FALSE(simplex_edition_for(other)) << other;
}

TEST(SimplexEditions, BuiltInRecordsAreWellFormed) {
  for (const auto* identifier : {"app.ostravine.vantle", "app.tovrin.vantle"}) {
    const auto edition = *simplex_edition_for(identifier);
    // 44 characters ending in '=' is the base64 length of a 32-byte value.
    EXPECT_EQ(edition.relay_fingerprint.size(), 44u);
    EXPECT_TRUE(edition.relay_fingerprint.ends_with('='));
    EXPECT_EQ(edition.relay_address, "smp://" + edition.relay_fingerprint + "@" + edition.relay_host);
    for (const auto& base : edition.invite_bases) {
      EXPECT_TRUE(base.starts_with("https://") || base.starts_with(invite_scheme)) << base;
      // Bases carry no trailing slash, so paths are appended to them directly.
      EXPECT_FALSE(base.ends_with('/')) << base;
    }
  }
  // The partner's key must decode to a key minisign can use.
  const auto partner = *simplex_edition_for("app.tovrin.vantle");
  EXPECT_EQ(partner.public_key.size(), 152u);
  // The key is base64 of key text, which must in turn parse as a minisign public key.
  const auto text = platform::decode_base64_text(partner.public_key);
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(platform::minisign::parse_public_key(*text));
}

TEST(SimplexEditions, RelayChoiceAndItsRefusalInTheStatus) {
  SimplexEdition edition = edition_for("https://127.0.0.1:9", "127.0.0.1:9", "");
  const std::string head = "smp://" + edition.relay_fingerprint + ":";
  const std::string tail = "@" + edition.relay_host;
  // A password of 28 letters and digits placed between this edition's fingerprint and host.
  const std::string good = head + "mbCz1frOEcRTBFi1E9ff2SK2X14y" + tail;
  const std::string other_relay = "The relay address set for private messages isn't one for " + edition.relay_host +
                                  ", so new conversations are off.";
  const std::string bad_password =
      "The relay password set for private messages isn't 28 letters and digits, so new conversations are off.";
  struct Case {
    std::optional<std::string> with_password;
    std::string address;
    bool can_connect;
    std::optional<std::string> refusal;
  };
  // A setting is accepted only with this edition's fingerprint and host and a password of exactly
  // 28 ASCII letters or digits; surrounding whitespace is trimmed, and an empty setting counts as
  // a wrong relay. Lengths 27 and 29, or 28 with '@', a tab, '-' or a two-byte character, fail the
  // password check and fall back to the plain address.
  const Case cases[] = {
      {std::nullopt, edition.relay_address, false, std::nullopt},
      {good, good, true, std::nullopt},
      {"  " + good + "\n", good, true, std::nullopt},
      {"smp://someone-else:pw" + tail, edition.relay_address, false, other_relay},
      {head + "pw@elsewhere.test", edition.relay_address, false, other_relay},
      {"", edition.relay_address, false, other_relay},
      {head + tail, edition.relay_address, false, bad_password},
      {head + "mbCz1frOEcRTBFi1E9ff2SK2X14" + tail, edition.relay_address, false, bad_password},
      {head + "mbKd1enFZzAQDOy3R3gi5XN2H97sm" + tail, edition.relay_address, false, bad_password},
      {head + "mbMc7nsZOcFDYIs1C1xl2JJ7V4@y" + tail, edition.relay_address, false, bad_password},
      {head + "mbMc7nsZOcFDYIs1C1xl2JJ7V4\ty" + tail, edition.relay_address, false, bad_password},
      {head + "mbNp5ddHIjPIVAy0S8fl8XD2H2-n" + tail, edition.relay_address, false, bad_password},
      {head + "mbMc7nsZOcFDYIs1C1xl2JJ7V4\xC3\xA9" + tail, edition.relay_address, false, bad_password},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.with_password.value_or("(none)"));
    edition.relay_address_with_password = c.with_password;
    const auto [address, can_connect] = simplex_relay_address(edition);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(can_connect, c.can_connect);
    // The status record of a module set up with this setting says so.
    const auto folder = fake_http::temp_dir("relay-status");
    // A fresh folder for each case, so every core starts from nothing.
    const auto core = simplex_make_core(folder, edition);
    const auto status = simplex_status_snapshot(*core);
    EXPECT_EQ(status["canConnect"], c.can_connect);
    EXPECT_EQ(status["error"], platform::optional_json(c.refusal));
    // A switch clears past failures, never this one.
    ASSERT_TRUE(simplex_apply_enabled(core, false, std::nullopt));
    EXPECT_EQ(simplex_status_snapshot(*core)["error"], platform::optional_json(c.refusal));
  }
}

TEST(SimplexEditions, RelaySettingFromEnvironmentBeforeFileBeforeTheBuildsDefault) {
  const auto folder = fake_http::temp_dir("relay");
  ::unsetenv(std::string(simplex_relay_env).c_str());
  // Out of the box the default edition can connect: the build's default is
  // a well-formed password address of its own relay.
  const auto fallback = simplex_relay_setting(folder);
  // With no environment value and no file, the build's default is used, and it passes the relay
  // check for the default edition.
  EXPECT_EQ(fallback, simplex_default_relay_setting());
  SimplexEdition maker = *simplex_edition_for("app.ostravine.vantle");
  maker.relay_address_with_password = fallback;
  EXPECT_TRUE(simplex_relay_address(maker).second) << fallback;
  write_text(folder / simplex_relay_file, " \n");
  // Whitespace-only content counts as no file; file content is trimmed, and an environment value
  // wins over both.
  EXPECT_EQ(simplex_relay_setting(folder), fallback) << "an empty file leaves the default";
  write_text(folder / simplex_relay_file, "  smp://from-file\n");
  EXPECT_EQ(simplex_relay_setting(folder), "smp://from-file");
  ::setenv(std::string(simplex_relay_env).c_str(), "smp://from-env", 1);
  EXPECT_EQ(simplex_relay_setting(folder), "smp://from-env");
  ::unsetenv(std::string(simplex_relay_env).c_str());
}

TEST(SimplexNames, Sanitised) {
  // Spaces and other unkept bytes become '_', one per multi-byte character but one per invalid
  // byte; leading and trailing dots and underscores are trimmed; an empty result becomes 'member';
  // the cut to 40 characters comes after trimming, so 39 x's plus ' y' ends in a kept '_'.
  const std::pair<std::string, std::string> cases[] = {
      {"Blue Fern", "Blue_Fern"},
      {"..\xC3\x89lan..", "lan"},
      {"...", "member"},
      {"", "member"},
      {"__a-b.c__", "a-b.c"},
      {"\xF0\x9F\x8C\xBF fern", "fern"},
      {"a\xF0\x9F\x8C\xBF" "b", "a_b"},
      {"a\xFF\xFE" "b", "a__b"},
      {std::string(50, 'x'), std::string(40, 'x')},
      {std::string(39, 'x') + " y", std::string(39, 'x') + "_"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(simplex_sanitize_name(in), out) << in;
}

TEST(SimplexStatusRecord, DefaultRecordKeysInOrder) {
  // Keys keep this fixed order rather than sorted order, with null for every value not yet known.
  EXPECT_EQ(simplex_status_json(SimplexStatus{}).dump(),
            R"({"enabled":false,"phase":"off","version":null,"canConnect":false,"relayHost":"",)"
            R"("fetchedBytes":null,"fetchTotal":null,"error":null})");
}

}  // namespace
}  // namespace simplex_test
