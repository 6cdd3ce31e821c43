/*
 * Builds the fixed shell configuration for the one "main" window: product identity, window size
 * limits, embedded assets, icon, updater endpoint and package record. The command grant is
 * expanded once into full command strings and kept in a function-local static, so the Config can
 * hold a pointer to it. opener_allows is a separate prefix check on addresses.
 */
#include "app/context.hpp"

#include "platform/identity.hpp"
#include "platform/services.hpp"

#include <algorithm>
#include <array>
#include <string>

// build_app_context stores the address of the table this returns, so that table must stay alive as
// long as the Config is used.
extern const shell::AssetTable& embedded_assets();

namespace {

// The one window, which the command grant names.
constexpr std::string_view window_label = "main";

// The default permission sets of the core groups and of the four plugins,
// resolved: every command window "main" may run with the "plugin:" prefix.
struct Group {
  std::string_view name;
  std::vector<std::string_view> commands;
};

// Gives one string per command, in group order and then command order: group "app" with command
// "bundle_type" becomes "plugin:app|bundle_type". A command name shared by groups, such as "new"
// in image, menu and tray, stays distinct because the group is part of the string.
std::vector<std::string> resolve_grant() {
  const std::array<Group, 13> groups{{
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                        "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                        "permission_state", "register_action_types", "register_listener", "remove_active",
                        "remove_listener", "request_permission", "show"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                  "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                  "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                  "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                  "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
  }};
  std::vector<std::string> allowed;
  for (const auto& group : groups)
    for (auto command : group.commands)
      allowed.push_back("plugin:" + std::string(group.name) + "|" + std::string(command));
  return allowed;
}

// Returns 32*32*4 = 4096 bytes of row-major RGBA. Every byte starts at zero, so every pixel
// outside the disc stays fully transparent.
std::vector<unsigned char> default_icon() {
  // A plain 32 x 32 mark: a filled circle in the brand's ink on transparent.
  std::vector<unsigned char> rgba(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int dx = x - 16, dy = y - 16;
      // Paints pixels at most 14 from (16,16), comparing squared distances against 196. On row 16,
      // x = 2 and x = 30 are painted, while x = 31 (225) is not, so the disc spans 29 columns.
      if (dx * dx + dy * dy > 14 * 14) continue;
      unsigned char* p = &rgba[(y * 32 + x) * 4];
      p[0] = 0x2b, p[1] = 0x4a, p[2] = 0x6f, p[3] = 0xff;
    }
  return rgba;
}

}  // namespace

// Built on the first call and initialised only once, even under concurrent first calls. It lives
// for the rest of the program, which is what lets build_app_context keep its address in
// config.access.
const shell::CommandAccess& command_access() {
  static const shell::CommandAccess access(std::string(window_label), resolve_grant());
  return access;
}

bool opener_allows(std::string_view url) {
  // The opener's default URL scope: mailto:*, tel:*, http://*, https://*.
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.starts_with(prefix)) return true;
  return false;
}

// A test build can make a copy of the program that calls itself another
// version (the self-update test installs one over the other).
#ifdef VANTLE_APP_VERSION
constexpr std::string_view app_version = VANTLE_APP_VERSION;
#else
constexpr std::string_view app_version = identity::version;
#endif

AppContext build_app_context() {
  AppContext context;
  auto& config = context.config;
  config.product_name = identity::default_product_name;
  config.identifier = identity::default_identifier;
  // config.version follows app_version, so a test build's override changes it. package.version
  // below still reads identity::version.
  config.version = app_version;
  config.window = shell::WindowSettings{
      .label = std::string(window_label),
      .url = "index.html",
      .title = std::string(identity::default_product_name),
      .width = 1180,
      .height = 800,
      .min_width = 720,
      .min_height = 520,
  };
  config.scheme = identity::program_name;
  config.opener_plugin = "opener";
  config.assets = &embedded_assets();
  config.access = &command_access();
  config.icon_rgba = default_icon();
  // A single endpoint is given. Its {{target}}, {{arch}} and {{current_version}} placeholders are
  // left unfilled here.
  context.updater.endpoints = {
      "https://" + std::string(services::maker_web_host) +
      "/api/vantle/update?edition=vantle&target={{target}}&arch={{arch}}&current={{current_version}}"};
  context.updater.pubkey = std::string(services::maker_public_key);
  context.updater.built_at = identity::build_time;
  // Positional, in PackageRecord's field order: name, version, authors, description, package_name.
  // The product name fills both name and authors.
  context.package = {std::string(identity::default_product_name), std::string(identity::version),
                     std::string(identity::default_product_name), std::string(identity::description),
                     std::string(identity::program_name)};
  return context;
}
