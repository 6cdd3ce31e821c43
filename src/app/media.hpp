// Whether the program itself grants a permission request of the window's web
// view: microphone and camera only, without asking, and only while the window
// shows our own pages. A frame of another site reaches the devices only where
// our page opened it with camera and microphone allowed (its `allow`
// attribute), which the web view checks before it asks us.
#pragma once

#include <string_view>

struct PermissionAsk {
  bool user_media = false;  // a microphone/camera request (else location, notifications, ...)
  bool audio = false;
  bool video = false;
  std::string_view shown_uri;  // the page the window shows; empty when none
};

enum class PermissionAnswer { Allow, LeaveToWebView };

PermissionAnswer decide_permission(std::string_view scheme, const PermissionAsk& ask);
