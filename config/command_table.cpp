/*
 * Answers page commands about the application, its window, web view and monitors. Running a
 * command looks its name up in a fixed table, bundles the configuration, listeners, native window
 * and arguments into a context, and calls the function found there. Handlers read their arguments
 * through the checked integer readers and build their answers with the JSON helpers for points,
 * sizes and monitors. Arguments that do not fit give a refusal, whereas a name outside the table,
 * or a missing window, gives no answer at all. The grant is not checked here, so the caller must
 * do that first.
 */
#include "command_table.h"

#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace quillane {

using json = nlohmann::json;

// The counter moves on with each call and removal does not turn it back, so a removed listener's
// id is not handed out again.
std::int64_t command_listeners::add() {
  const std::int64_t id = m_next++;
  m_ids.insert(id);
  return id;
}

// False when the id is not registered, for instance when the same one is removed a second time.
bool command_listeners::remove(std::int64_t id) { return m_ids.erase(id) == 1; }

// Takes only JSON integers: 3.0 and "3" give nothing, as do a missing member and arguments that
// are not an object.
std::optional<std::int64_t> integer_argument(const json& args, std::string_view name) {
  if (!args.is_object()) {
    return std::nullopt;
  }
  const auto found = args.find(name);
  if (found == args.end() || !found->is_number_integer()) {
    return std::nullopt;
  }
  // A number above the signed range is no id or coordinate, not one that wraps round to one.
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return found->get<std::int64_t>();
}

// Narrows only after checking the range: with a 32-bit int, 2147483648 gives nothing instead of a
// negative coordinate.
std::optional<int> int_argument(const json& args, std::string_view name) {
  const auto value = integer_argument(args, name);
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

// The JSON library reads a braced list of pairs that each begin with a string as an object, so
// this gives {"x": …, "y": …}.
json point_json(pixel_point point) { return {{"x", point.x}, {"y", point.y}}; }

json size_json(pixel_size size) { return {{"width", size.width}, {"height", size.height}}; }

namespace {

// A whole scale is written as an integer (1, 2), a fractional one as it is (1.5).
json scale_json(double scale) {
  // The bound keeps the cast within the integer's range. An infinity equals its rounded self and
  // is stopped by the bound; a NaN already fails the first comparison.
  if (std::nearbyint(scale) == scale && std::abs(scale) < 1e9) {
    return static_cast<std::int64_t>(scale);
  }
  return scale;
}

json rect_json(const pixel_rect& rect) { return {{"position", point_json(rect.position)}, {"size", size_json(rect.size)}}; }

// Left and top edges are inside, right and bottom edges are not, so side-by-side monitors share no
// point. With an area starting at x = 1920 and 1920 wide, 3839 gives 1919 and is inside, while
// 3840 gives 1920 and is outside.
bool contains(const pixel_rect& rect, pixel_point point) {
  // Widened before subtracting, because a large coordinate minus a negative monitor position could
  // overflow an int.
  const auto x = static_cast<std::int64_t>(point.x) - rect.position.x;
  const auto y = static_cast<std::int64_t>(point.y) - rect.position.y;
  return x >= 0 && y >= 0 && x < rect.size.width && y < rect.size.height;
}

// Holds references and views that belong to the running call, so a handler must not keep it or
// anything taken from it after returning.
struct command_context {
  const ApplicationConfig& config;
  std::string_view label;
  command_listeners& listeners;
  native_window& window;
  const json& args;
  std::string_view command;
};

using command_function = command_answer (*)(const command_context&);

command_answer give(json value) { return command_answer::give(std::move(value)); }

// Names the command in the refusal, as in "invalid arguments for window:monitor-from-point".
command_answer bad_arguments(const command_context& c) { return command_answer::refuse(refusal_bad_arguments, c.command); }

template <window_flag flag>
command_answer flag_answer(const command_context& c) {
  return give(c.window.has(flag));
}

// Built once, on the first call, and shared from then on. The keys view string literals, so they
// stay valid. The handlers capture nothing, which lets them be plain function pointers; what they
// need comes through the context.
const std::map<std::string_view, command_function, std::less<>>& implemented_commands() {
  static const std::map<std::string_view, command_function, std::less<>> commands{
      // application information
      {"app:name", [](const command_context& c) { return give(c.config.display_name); }},
      {"app:version", [](const command_context& c) { return give(c.config.version_text); }},
      {"app:identifier", [](const command_context& c) { return give(c.config.identifier); }},
      {"app:shell-version", [](const command_context& c) { return give(c.window.shell_version()); }},
      {"app:package-type", [](const command_context& c) { return give(c.window.package_type()); }},
      {"app:register-listener", [](const command_context& c) { return give(c.listeners.add()); }},
      {"app:remove-listener",
       [](const command_context& c) {
         // An unusable id is refused, but a usable id that is not registered is a successful
         // answer with the value false.
         const auto id = integer_argument(c.args, "id");
         return id ? give(c.listeners.remove(*id)) : bad_arguments(c);
       }},
      // One window is all this program ever has.
      {"app:supports-multiple-windows", [](const command_context&) { return give(false); }},

      // windows: positions and sizes in physical pixels
      {"window:list", [](const command_context& c) { return give(json::array({c.label})); }},
      {"window:current", [](const command_context& c) { return give(c.label); }},
      {"window:scale-factor", [](const command_context& c) { return give(scale_json(c.window.scale_factor())); }},
      {"window:inner-position", [](const command_context& c) { return give(point_json(c.window.inner_position())); }},
      {"window:outer-position", [](const command_context& c) { return give(point_json(c.window.outer_position())); }},
      {"window:inner-size", [](const command_context& c) { return give(size_json(c.window.inner_size())); }},
      {"window:outer-size", [](const command_context& c) { return give(size_json(c.window.outer_size())); }},
      {"window:is-fullscreen", flag_answer<window_flag::fullscreen>},
      {"window:is-minimized", flag_answer<window_flag::minimized>},
      {"window:is-maximized", flag_answer<window_flag::maximized>},
      {"window:is-focused", flag_answer<window_flag::focused>},
      {"window:is-decorated", flag_answer<window_flag::decorated>},
      {"window:is-resizable", flag_answer<window_flag::resizable>},
      {"window:is-maximizable", flag_answer<window_flag::maximizable>},
      {"window:is-minimizable", flag_answer<window_flag::minimizable>},
      {"window:is-closable", flag_answer<window_flag::closable>},
      {"window:is-visible", flag_answer<window_flag::visible>},
      {"window:is-enabled", flag_answer<window_flag::enabled>},
      {"window:is-always-on-top", flag_answer<window_flag::always_on_top>},
      {"window:is-on-all-workspaces", flag_answer<window_flag::on_all_workspaces>},
      {"window:title",
       [](const command_context& c) {
         auto title = c.window.title();
         // A window without a title answers null, which a page can tell apart from an empty title.
         return give(title ? json(std::move(*title)) : json(nullptr));
       }},
      {"window:theme", [](const command_context& c) { return give(c.window.theme()); }},
      {"window:current-monitor", [](const command_context& c) { return give(monitor_json(c.window.current_monitor())); }},
      {"window:primary-monitor", [](const command_context& c) { return give(monitor_json(c.window.primary_monitor())); }},
      {"window:monitor-from-point",
       [](const command_context& c) {
         const auto x = int_argument(c.args, "x");
         const auto y = int_argument(c.args, "y");
         // Both coordinates are needed; one that is missing, fractional or out of range refuses
         // the call before the window is asked.
         if (!x || !y) {
           return bad_arguments(c);
         }
         // A point on no monitor has none, though a system may offer the nearest.
         const pixel_point point{*x, *y};
         auto monitor = c.window.monitor_at(point);
         // The test uses the monitor's full area, not its work area, so a point outside the work
         // area but on the screen still counts.
         if (monitor && !contains(monitor->area, point)) {
           monitor.reset();
         }
         return give(monitor_json(monitor));
       }},
      {"window:available-monitors",
       [](const command_context& c) {
         // Starts as an array so that having no monitors answers [] and not null.
         json monitors = json::array();
         for (const monitor_facts& monitor : c.window.monitors()) {
           monitors.push_back(monitor_json(monitor));
         }
         return give(monitors);
       }},
      {"window:cursor-position", [](const command_context& c) { return give(point_json(c.window.cursor_position())); }},
      {"window:toggle-maximize",
       [](const command_context& c) {
         c.window.toggle_maximize();
         // The answer carries no new state; a page that wants it has to ask with
         // "window:is-maximized".
         return give(nullptr);
       }},

      // web views: the one view of the window
      {"webview:list",
       [](const command_context& c) { return give(json::array({{{"label", c.label}, {"windowLabel", c.label}}})); }},
      {"webview:position", [](const command_context& c) { return give(point_json(c.window.web_view_bounds().position)); }},
      {"webview:size", [](const command_context& c) { return give(size_json(c.window.web_view_bounds().size)); }},
  };
  return commands;
}

}  // namespace

// No monitor becomes null inside a successful answer, not a refusal. The monitor's own position
// and size stand at the top level, while the work area is nested as an object with its own pair.
json monitor_json(const std::optional<monitor_facts>& monitor) {
  if (!monitor) {
    return nullptr;
  }
  return {
      {"name", monitor->name ? json(*monitor->name) : json(nullptr)},
      {"position", point_json(monitor->area.position)},
      {"size", size_json(monitor->area.size)},
      {"workArea", rect_json(monitor->work_area)},
      {"scaleFactor", scale_json(monitor->scale_factor)},
  };
}

std::optional<command_answer> window_commands::run(std::string_view command, const json& args) {
  const auto& commands = implemented_commands();
  const auto found = commands.find(command);
  // The window is tested before the last line dereferences it. Without one even "app:name" gets no
  // answer, since each context needs a window reference.
  if (found == commands.end() || m_window == nullptr) {
    // Granted, but tray icons, menus, images, paths, events, resources and the developer
    // tools are not part of this single-window program.
    return std::nullopt;
  }
  return found->second(command_context{m_config, m_label, m_listeners, *m_window, args, command});
}

}  // namespace quillane
