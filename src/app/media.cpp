/*
 * Allows audio or video user-media requests only on pages shell::is_own_page accepts; everything
 * else stays with the web view.
 */
#include "app/media.hpp"

#include "shell/shell.hpp"

PermissionAnswer decide_permission(std::string_view scheme, const PermissionAsk& ask) {
  if (!ask.user_media || !(ask.audio || ask.video)) return PermissionAnswer::LeaveToWebView;
  if (!shell::is_own_page(scheme, ask.shown_uri)) return PermissionAnswer::LeaveToWebView;
  return PermissionAnswer::Allow;
}
