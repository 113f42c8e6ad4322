/*
 * Holds the fixed list of commands a page may call and decides whether a given call is allowed.
 * The list is turned into a grant whose entries each bind one command to the main window and to
 * local content, and the entries are then sorted by name. The check finds a command by binary
 * search, so it depends on that order. It answers no unless the name, the window label and the
 * origin all match.
 */
#include "command_grant.h"

#include <algorithm>
#include <array>

namespace quillane {

namespace {

using enum command_group;

// Names are "group:action". Read-only queries are named after what they read; commands
// that change something start with a verb.
constexpr std::array<granted_command, 92> granted_commands{{
    // application information
    {"app:name", app},
    {"app:version", app},
    {"app:identifier", app},
    {"app:shell-version", app},
    {"app:package-type", app},
    {"app:register-listener", app},
    {"app:remove-listener", app},
    {"app:supports-multiple-windows", app},
    // events
    {"event:listen", event},
    {"event:unlisten", event},
    {"event:emit", event},
    {"event:emit-to", event},
    // images
    {"image:new", image},
    {"image:from-bytes", image},
    {"image:from-path", image},
    {"image:rgba", image},
    {"image:size", image},
    // menus
    {"menu:new", menu},
    {"menu:new-item", menu},
    {"menu:append", menu},
    {"menu:prepend", menu},
    {"menu:insert", menu},
    {"menu:remove", menu},
    {"menu:remove-at", menu},
    {"menu:items", menu},
    {"menu:get", menu},
    {"menu:text", menu},
    {"menu:set-text", menu},
    {"menu:is-enabled", menu},
    {"menu:set-enabled", menu},
    {"menu:is-checked", menu},
    {"menu:set-checked", menu},
    {"menu:set-accelerator", menu},
    {"menu:set-icon", menu},
    {"menu:popup", menu},
    {"menu:create-default", menu},
    {"menu:set-as-app-menu", menu},
    {"menu:set-as-window-menu", menu},
    {"menu:set-as-help-menu", menu},
    // paths
    {"path:resolve-directory", path},
    {"path:resolve", path},
    {"path:normalize", path},
    {"path:join", path},
    {"path:dirname", path},
    {"path:extname", path},
    {"path:basename", path},
    {"path:is-absolute", path},
    // resources
    {"resources:close", resources},
    // tray
    {"tray:new", tray},
    {"tray:find", tray},
    {"tray:remove", tray},
    {"tray:set-icon", tray},
    {"tray:set-menu", tray},
    {"tray:set-tooltip", tray},
    {"tray:set-title", tray},
    {"tray:set-visible", tray},
    {"tray:set-icon-as-template", tray},
    {"tray:set-menu-on-left-click", tray},
    {"tray:set-icon-folder", tray},
    {"tray:set-title-position", tray},
    // web views
    {"webview:list", webview},
    {"webview:position", webview},
    {"webview:size", webview},
    {"webview:toggle-devtools", webview},
    // windows: read-only queries, plus toggling maximisation
    {"window:list", window},
    {"window:current", window},
    {"window:scale-factor", window},
    {"window:inner-position", window},
    {"window:outer-position", window},
    {"window:inner-size", window},
    {"window:outer-size", window},
    {"window:minimum-size", window},
    {"window:is-fullscreen", window},
    {"window:is-minimized", window},
    {"window:is-maximized", window},
    {"window:is-focused", window},
    {"window:is-decorated", window},
    {"window:is-resizable", window},
    {"window:is-maximizable", window},
    {"window:is-minimizable", window},
    {"window:is-closable", window},
    {"window:is-visible", window},
    {"window:is-enabled", window},
    {"window:is-always-on-top", window},
    {"window:title", window},
    {"window:theme", window},
    {"window:current-monitor", window},
    {"window:primary-monitor", window},
    {"window:monitor-from-point", window},
    {"window:available-monitors", window},
    {"window:cursor-position", window},
    {"window:toggle-maximize", window},
}};

// Labels are compared exactly, so the shell must report its window under this very text, or every
// call is refused.
constexpr std::string_view main_window_label = "main";

// Compares an entry with a bare name, so the search needs no temporary entry. It must order names
// the same way as the sort in make_command_grant.
bool by_command(const grant_entry& entry, std::string_view command) { return entry.command < command; }

}  // namespace

// The span views a constant array, so it stays valid for the whole run. The array's size is
// written out by hand: with fewer names than that, the remaining entries would have empty names,
// and with more it would not compile.
std::span<const granted_command> default_granted_commands() noexcept { return granted_commands; }

command_grant make_command_grant() {
  command_grant grant;
  grant.entries.reserve(granted_commands.size());
  // The group is not carried over, since the check does not use it. Names are copied into strings,
  // so the grant does not depend on the list.
  for (const auto& command : granted_commands) {
    grant.entries.push_back(grant_entry{std::string(command.name), window_pattern(std::string(main_window_label)),
                                        command_origin::local_content});
  }
  // The list is ordered by topic, not alphabetically: "app:name" stands before "app:identifier".
  // Without this sort the binary search could miss commands that are granted. Code that adds
  // entries later must keep the order.
  std::ranges::sort(grant.entries, {}, &grant_entry::command);
  return grant;
}

bool command_allowed(const command_grant& grant, std::string_view command, std::string_view window_label,
                     command_origin origin) {
  // Gives the first entry whose name is not less than the command, which need not be the same
  // name: "app:nam" lands on "app:name".
  const auto found = std::lower_bound(grant.entries.begin(), grant.entries.end(), command, by_command);
  // The end test has to come first, because an empty grant or a name after the last entry leaves
  // nothing to dereference. The comparison then turns away near misses.
  if (found == grant.entries.end() || found->command != command) {
    return false;
  }
  // Both conditions must hold. A remote page in the window "main" is refused, and so is local
  // content in a window with another label.
  return found->window.matches(window_label) && origin == found->origin;
}

}  // namespace quillane
