#include "commands.h"

#include <shellscalingapi.h>

#include <functional>
#include <map>
#include <vector>

#include "bootstrap.h"
#include "page_scripts.h"
#include "wide_text.h"
#include "win32_handles.h"

namespace quillane::shell::win32 {

using json = nlohmann::json;

std::wstring command_page_script() {
  // Top-level document only, and only where the runtime gives it the channel. The channel and
  // its functions are taken now, before any script of the page runs and could replace them.
  return to_wide("if (window === window.top && window.chrome && window.chrome.webview) {\n(" +
                 std::string(command_transport_template()) + ")(window.chrome.webview, " +
                 std::string(command_page_template()) + ");\n}");
}

namespace {

json point(LONG x, LONG y) { return {{"x", x}, {"y", y}}; }
json size(LONG width, LONG height) { return {{"width", width}, {"height", height}}; }

json monitor_json(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || ::GetMonitorInfoW(monitor, &info) == FALSE) {
    return nullptr;
  }
  // The monitor's own scale; a device context's LOGPIXELSX is the system's, the same for all.
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi, &dpi_y)) || dpi == 0) {
    dpi = USER_DEFAULT_SCREEN_DPI;
  }
  const RECT& area = info.rcMonitor;
  const RECT& work = info.rcWork;
  return {
      {"name", to_utf8(info.szDevice)},
      {"position", point(area.left, area.top)},
      {"size", size(area.right - area.left, area.bottom - area.top)},
      {"workArea", {{"position", point(work.left, work.top)}, {"size", size(work.right - work.left, work.bottom - work.top)}}},
      {"scaleFactor", static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI},
  };
}

bool has_style(HWND window, LONG_PTR style) { return (::GetWindowLongPtrW(window, GWL_STYLE) & style) == style; }

std::string theme() {
  // Windows keeps the apps' light or dark choice in the user's personalisation settings.
  DWORD light = 1;
  DWORD size_of = sizeof light;
  const LSTATUS status =
      ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size_of);
  return status == ERROR_SUCCESS && light == 0 ? "dark" : "light";
}

std::optional<LONG> long_argument(const json& args, const char* name) {
  if (!args.is_object()) {
    return std::nullopt;
  }
  const auto found = args.find(name);
  if (found == args.end() || !found->is_number_integer()) {
    return std::nullopt;
  }
  const auto value = found->get<std::int64_t>();
  if (value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<LONG>(value);
}

struct command_context {
  HWND window;
  ICoreWebView2Controller* controller;
  ICoreWebView2Environment* environment;
  const std::string& label;
  const ApplicationConfig& config;
  command_channel_state& state;
  const json& args;
  std::string_view command;
};

using command_function = std::function<command_answer(command_context&)>;

command_answer give(json value) { return command_answer::give(std::move(value)); }

std::string shell_version(ICoreWebView2Environment* environment) {
  co_task_string version;
  if (environment != nullptr && SUCCEEDED(environment->get_BrowserVersionString(version.put())) && version) {
    return "Win32, WebView2 " + to_utf8(version.get());
  }
  return "Win32, WebView2";
}

const std::map<std::string_view, command_function>& implemented_commands() {
  static const std::map<std::string_view, command_function> commands{
      // application information
      {"app:name", [](command_context& c) { return give(c.config.display_name); }},
      {"app:version", [](command_context& c) { return give(c.config.version_text); }},
      {"app:identifier", [](command_context& c) { return give(c.config.identifier); }},
      {"app:shell-version", [](command_context& c) { return give(shell_version(c.environment)); }},
      // The Windows program is a plain executable with its loader beside it.
      {"app:package-type", [](command_context&) { return give("exe"); }},
      {"app:register-listener",
       [](command_context& c) {
         const std::int64_t id = c.state.next_listener++;
         c.state.app_listeners.insert(id);
         return give(id);
       }},
      {"app:remove-listener",
       [](command_context& c) {
         if (!c.args.is_object() || !c.args.contains("id") || !c.args["id"].is_number_integer()) {
           return command_answer::refuse(refusal_bad_arguments, c.command);
         }
         return give(c.state.app_listeners.erase(c.args["id"].get<std::int64_t>()) == 1);
       }},
      // One window is all this program ever has.
      {"app:supports-multiple-windows", [](command_context&) { return give(false); }},

      // windows: positions and sizes in physical pixels
      {"window:list", [](command_context& c) { return give(json::array({c.label})); }},
      {"window:current", [](command_context& c) { return give(c.label); }},
      {"window:scale-factor",
       [](command_context& c) {
         return give(static_cast<double>(::GetDpiForWindow(c.window)) / USER_DEFAULT_SCREEN_DPI);
       }},
      {"window:inner-position",
       [](command_context& c) {
         POINT origin{0, 0};
         ::ClientToScreen(c.window, &origin);
         return give(point(origin.x, origin.y));
       }},
      {"window:outer-position",
       [](command_context& c) {
         RECT frame{};
         ::GetWindowRect(c.window, &frame);
         return give(point(frame.left, frame.top));
       }},
      {"window:inner-size",
       [](command_context& c) {
         RECT client{};
         ::GetClientRect(c.window, &client);
         return give(size(client.right, client.bottom));
       }},
      {"window:outer-size",
       [](command_context& c) {
         RECT frame{};
         ::GetWindowRect(c.window, &frame);
         return give(size(frame.right - frame.left, frame.bottom - frame.top));
       }},
      // The window is never made full screen.
      {"window:is-fullscreen", [](command_context&) { return give(false); }},
      {"window:is-minimized", [](command_context& c) { return give(::IsIconic(c.window) != FALSE); }},
      {"window:is-maximized", [](command_context& c) { return give(::IsZoomed(c.window) != FALSE); }},
      {"window:is-focused", [](command_context& c) { return give(::GetForegroundWindow() == c.window); }},
      {"window:is-decorated", [](command_context& c) { return give(has_style(c.window, WS_CAPTION)); }},
      {"window:is-resizable", [](command_context& c) { return give(has_style(c.window, WS_THICKFRAME)); }},
      {"window:is-maximizable", [](command_context& c) { return give(has_style(c.window, WS_MAXIMIZEBOX)); }},
      {"window:is-minimizable", [](command_context& c) { return give(has_style(c.window, WS_MINIMIZEBOX)); }},
      {"window:is-closable", [](command_context& c) { return give(has_style(c.window, WS_SYSMENU)); }},
      {"window:is-visible", [](command_context& c) { return give(::IsWindowVisible(c.window) != FALSE); }},
      {"window:is-enabled", [](command_context& c) { return give(::IsWindowEnabled(c.window) != FALSE); }},
      {"window:is-always-on-top",
       [](command_context& c) { return give((::GetWindowLongPtrW(c.window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0); }},
      // Windows has no window on every virtual desktop for ordinary programs.
      {"window:is-on-all-workspaces", [](command_context&) { return give(false); }},
      {"window:title",
       [](command_context& c) {
         std::wstring title(static_cast<std::size_t>(::GetWindowTextLengthW(c.window)) + 1, L'\0');
         title.resize(static_cast<std::size_t>(::GetWindowTextW(c.window, title.data(), static_cast<int>(title.size()))));
         return give(to_utf8(title));
       }},
      {"window:theme", [](command_context&) { return give(theme()); }},
      {"window:current-monitor",
       [](command_context& c) { return give(monitor_json(::MonitorFromWindow(c.window, MONITOR_DEFAULTTONEAREST))); }},
      {"window:primary-monitor",
       [](command_context&) { return give(monitor_json(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY))); }},
      {"window:monitor-from-point",
       [](command_context& c) {
         const auto x = long_argument(c.args, "x");
         const auto y = long_argument(c.args, "y");
         if (!x || !y) {
           return command_answer::refuse(refusal_bad_arguments, c.command);
         }
         return give(monitor_json(::MonitorFromPoint(POINT{*x, *y}, MONITOR_DEFAULTTONULL)));
       }},
      {"window:available-monitors",
       [](command_context&) {
         json monitors = json::array();
         ::EnumDisplayMonitors(
             nullptr, nullptr,
             [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
               reinterpret_cast<json*>(data)->push_back(monitor_json(monitor));
               return TRUE;
             },
             reinterpret_cast<LPARAM>(&monitors));
         return give(monitors);
       }},
      {"window:cursor-position",
       [](command_context&) {
         POINT cursor{0, 0};
         ::GetCursorPos(&cursor);
         return give(point(cursor.x, cursor.y));
       }},
      {"window:toggle-maximize",
       [](command_context& c) {
         ::ShowWindow(c.window, ::IsZoomed(c.window) != FALSE ? SW_RESTORE : SW_MAXIMIZE);
         return give(nullptr);
       }},

      // web views: the one view of the window
      {"webview:list",
       [](command_context& c) { return give(json::array({{{"label", c.label}, {"windowLabel", c.label}}})); }},
      {"webview:position",
       [](command_context& c) {
         RECT bounds{};
         c.controller->get_Bounds(&bounds);
         return give(point(bounds.left, bounds.top));
       }},
      {"webview:size",
       [](command_context& c) {
         RECT bounds{};
         c.controller->get_Bounds(&bounds);
         return give(size(bounds.right - bounds.left, bounds.bottom - bounds.top));
       }},
  };
  return commands;
}

}  // namespace

std::optional<command_answer> win32_command_runner::run(std::string_view command, const json& args) {
  const auto& commands = implemented_commands();
  const auto found = commands.find(command);
  if (found == commands.end() || m_window == nullptr) {
    // Granted, but tray icons, menus, images, paths, events, resources and the developer
    // tools are not part of this single-window program.
    return std::nullopt;
  }
  command_context context{m_window, m_controller, m_environment, m_label, m_config, m_state, args, command};
  return found->second(context);
}

}  // namespace quillane::shell::win32
