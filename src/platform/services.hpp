// Every address of an outside service the back end reaches, in one place.
// A test build points them at 127.0.0.1 so tests can stand in for them.
#pragma once

#include <string_view>

namespace services {

#ifdef VANTLE_TEST_BUILD
inline constexpr std::string_view maker_web_host = "127.0.0.1:47801";
inline constexpr std::string_view partner_web_host = "127.0.0.1:47802";
#else
inline constexpr std::string_view maker_web_host = "ostravine.app";
inline constexpr std::string_view partner_web_host = "tovrin.app";
#endif

// The default edition's minisign public key (base64 of a minisign
// public-key file): verifies self-updates and companion-program downloads.
// Stand-in: the maker's real key is not known to this build.
inline constexpr std::string_view maker_public_key =
    "RWQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

}  // namespace services
