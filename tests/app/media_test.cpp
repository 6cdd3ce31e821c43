/*
 * Tests decide_permission, which takes the app's scheme and a permission ask. Per these cases,
 * only a user-media request for the microphone, the camera or both, from a page at the scheme's
 * own localhost origin, is allowed; every other ask, including screen sharing or a missing page,
 * is left to the web view.
 */
#include "app/media.hpp"

#include <gtest/gtest.h>

namespace {

TEST(MediaPermission, OnlyMicrophoneAndCameraAndOnlyForOurOwnPages) {
  constexpr auto allow = PermissionAnswer::Allow;
  constexpr auto leave = PermissionAnswer::LeaveToWebView;
  const std::string_view own = "vantle://localhost/index.html";
  struct Case {
    const char* what;
    PermissionAsk ask;
    PermissionAnswer answer;
  };
  const Case cases[] = {
      {"microphone", {true, true, false, own}, allow},
      {"camera", {true, false, true, own}, allow},
      {"both", {true, true, true, own}, allow},
      {"a user-media request for neither device (screen sharing)", {true, false, false, own}, leave},
      {"location or notifications", {false, false, false, own}, leave},
      {"not a user-media request, whatever it says of devices", {false, true, true, own}, leave},
      {"the window shows another site", {true, true, true, "https://calls.example/room"}, leave},
      {"a look-alike of our origin", {true, true, true, "vantle://localhost.example/"}, leave},
      {"another scheme's own pages", {true, true, true, "other://localhost/index.html"}, leave},
      {"no page yet", {true, true, true, ""}, leave},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_permission("vantle", c.ask), c.answer) << c.what;
}

}  // namespace
