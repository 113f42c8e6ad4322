#pragma once
// The commands this program implements, the same in every shell: the table of names, what
// each answers, how its arguments are read and the JSON shapes of points, sizes and monitors.
// A shell gives only what its system knows about the window (native_window); everything that
// needs no system (the application's name, version and identifier, the listeners, the lists
// of windows and web views) is answered here.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_config.h"
#include "command_channel.h"

namespace quillane {

// Positions and lengths in physical pixels, the unit of every answer of the channel.
struct pixel_point {
  int x = 0;
  int y = 0;
};
struct pixel_size {
  int width = 0;
  int height = 0;
};
struct pixel_rect {
  pixel_point position;
  pixel_size size;
};

struct monitor_facts {
  std::optional<std::string> name;  // none where the system gives it none
  pixel_rect area;
  pixel_rect work_area;
  double scale_factor = 1;
};

// The window's yes-or-no states, each a "window:is-…" command.
enum class window_flag {
  fullscreen,
  minimized,
  maximized,
  focused,
  decorated,
  resizable,
  maximizable,
  minimizable,
  closable,
  visible,
  enabled,
  always_on_top,
  on_all_workspaces,
};

// What a shell knows about its window and web view, and the one thing it does to the window.
class native_window {
 public:
  virtual ~native_window() = default;

  virtual double scale_factor() = 0;
  virtual pixel_point inner_position() = 0;  // of the content area, on the screen
  virtual pixel_point outer_position() = 0;  // of the frame
  virtual pixel_size inner_size() = 0;
  virtual pixel_size outer_size() = 0;
  virtual bool has(window_flag flag) = 0;
  virtual std::optional<std::string> title() = 0;
  virtual std::string theme() = 0;  // "light" or "dark"

  virtual std::optional<monitor_facts> current_monitor() = 0;
  virtual std::optional<monitor_facts> primary_monitor() = 0;
  // The monitor that holds the point, or the nearest one where the system only gives that.
  virtual std::optional<monitor_facts> monitor_at(pixel_point point) = 0;
  virtual std::vector<monitor_facts> monitors() = 0;
  virtual pixel_point cursor_position() = 0;

  virtual void toggle_maximize() = 0;

  // The web view within the window's content area.
  virtual pixel_rect web_view_bounds() = 0;

  // The window system and web engine, with their versions, and how the program is installed.
  virtual std::string shell_version() = 0;
  virtual std::string package_type() = 0;
};

// The ids a page gets for its application listeners, one set per web view.
class command_listeners {
 public:
  std::int64_t add();
  bool remove(std::int64_t id);

 private:
  std::set<std::int64_t> m_ids;
  std::int64_t m_next = 1;
};

// Argument readers: a member of an object of arguments that is a JSON integer within the
// type's range; nothing otherwise.
std::optional<std::int64_t> integer_argument(const nlohmann::json& args, std::string_view name);
std::optional<int> int_argument(const nlohmann::json& args, std::string_view name);

// The answers' shapes.
nlohmann::json point_json(pixel_point point);
nlohmann::json size_json(pixel_size size);
nlohmann::json monitor_json(const std::optional<monitor_facts>& monitor);  // null for none

// Runs the implemented commands of one web view in the window with the given label. Without a
// window (a view not in one) no command is available.
class window_commands final : public command_runner {
 public:
  window_commands(const ApplicationConfig& config, std::string_view label, command_listeners& listeners,
                  native_window* window)
      : m_config(config), m_label(label), m_listeners(listeners), m_window(window) {}

  std::optional<command_answer> run(std::string_view command, const nlohmann::json& args) override;

 private:
  const ApplicationConfig& m_config;
  std::string_view m_label;
  command_listeners& m_listeners;
  native_window* m_window;  // unowned; may be null
};

}  // namespace quillane
