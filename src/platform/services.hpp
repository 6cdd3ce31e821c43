// Every address of an outside service the back end reaches, in one place:
// the build's values from identity.json. A test build points them at
// 127.0.0.1 so tests can stand in for them.
#pragma once

#include "platform/identity.hpp"

#include <string_view>

namespace services {

inline constexpr std::string_view maker_web_host = identity::maker_web_host;
inline constexpr std::string_view partner_web_host = identity::partner_web_host;

// The default edition's minisign public key (base64 of a minisign
// public-key file, 152 characters): verifies self-updates and
// companion-program downloads. A test build carries the tests' own key
// (tests/fakes/http/test-key.pub), whose secret half signs the test fixtures
// and is used nowhere else; a release build a stand-in that nothing verifies
// under until the maker's key is in the table.
inline constexpr std::string_view maker_public_key = identity::maker_public_key;

}  // namespace services
