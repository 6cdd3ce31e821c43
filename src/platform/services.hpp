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
// public-key file, 152 characters): verifies self-updates and
// companion-program downloads.
#ifdef VANTLE_TEST_BUILD
// The tests' own key (tests/fakes/http/test-key.pub); its secret half signs
// the test fixtures and is used nowhere else.
inline constexpr std::string_view maker_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTI3Q0VEMzVEQjU3MzREClJXUk5jN1ZkMDg0bkJRelpNTm1vaDRzSkJUc092emErNnJrT0praS9pWFJKSWJsajBReE9jdytrCg==";
#else
// Stand-in: the maker's real key is not known to this build. A well-formed
// key that nothing verifies under.
inline constexpr std::string_view maker_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDAwMDAwMDAwMDAwMDAwMApSV1FBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQQo=";
#endif

}  // namespace services
