/*
 * Answers questions about one window by asking Windows anew on each call, and builds the script
 * that gives the top-level page its command channel. Nothing read is kept between calls, so an
 * answer holds only for the moment it was asked. The monitor queries differ in how they choose a
 * monitor handle; all of them pass it to one helper, which returns the facts or nothing. The
 * window, controller and environment are borrowed and must outlive the object that asks them.
 */
#include "commands.h"

#include <shellscalingapi.h>

#include "bootstrap.h"
#include "page_scripts.h"
#include "wide_text.h"
#include "win32_handles.h"

namespace quillane::shell::win32 {

// The transport template is put in parentheses and called at once with the channel and the page
// template as its two arguments, so each template must be a JavaScript expression, not a list of
// statements.
std::wstring command_page_script() {
  // Top-level document only, and only where the runtime gives it the channel. The channel and
  // its functions are taken now, before any script of the page runs and could replace them.
  return to_wide("if (window === window.top && window.chrome && window.chrome.webview) {\n(" +
                 std::string(command_transport_template()) + ")(window.chrome.webview, " +
                 with_command_call_limit(command_page_template()) + ");\n}");
}

namespace {

// Windows gives edges, the callers want an origin and a size: left 100, top 50, right 900, bottom
// 650 becomes 800 by 600 at 100, 50.
pixel_rect rect_of(const RECT& rect) {
  return {{rect.left, rect.top}, {rect.right - rect.left, rect.bottom - rect.top}};
}

std::optional<monitor_facts> monitor_of(HMONITOR monitor) {
  MONITORINFOEXW info{};
  // The size tells GetMonitorInfoW that this is the extended structure; with the plain one's size,
  // szDevice would not be filled.
  info.cbSize = sizeof info;
  if (monitor == nullptr || ::GetMonitorInfoW(monitor, &info) == FALSE) {
    return std::nullopt;
  }
  // The monitor's own scale; a device context's LOGPIXELSX is the system's, the same for all.
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
  // A failed query counts as 96 DPI, scale 1.0; a monitor at 144 DPI gives 1.5.
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi, &dpi_y)) || dpi == 0) {
    dpi = USER_DEFAULT_SCREEN_DPI;
  }
  return monitor_facts{to_utf8(info.szDevice), rect_of(info.rcMonitor), rect_of(info.rcWork),
                       static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI};
}

}  // namespace

double win32_window_facts::scale_factor() {
  return static_cast<double>(::GetDpiForWindow(m_window)) / USER_DEFAULT_SCREEN_DPI;
}

pixel_point win32_window_facts::inner_position() {
  // The client area's own corner, turned into screen coordinates; outer_position starts at the
  // frame instead.
  POINT origin{0, 0};
  ::ClientToScreen(m_window, &origin);
  return {origin.x, origin.y};
}

pixel_point win32_window_facts::outer_position() {
  RECT frame{};
  ::GetWindowRect(m_window, &frame);
  return {frame.left, frame.top};
}

pixel_size win32_window_facts::inner_size() {
  RECT client{};
  ::GetClientRect(m_window, &client);
  // A client rectangle starts at 0, 0, so its right and bottom are already the width and height.
  return {client.right, client.bottom};
}

pixel_size win32_window_facts::outer_size() {
  RECT frame{};
  ::GetWindowRect(m_window, &frame);
  return rect_of(frame).size;
}

bool win32_window_facts::has(window_flag flag) {
  // The whole mask must match: WS_CAPTION is two bits, one of them WS_BORDER, so a window with
  // just a border is not decorated.
  const auto style = [this](LONG_PTR bits) { return (::GetWindowLongPtrW(m_window, GWL_STYLE) & bits) == bits; };
  switch (flag) {
    // The window is never made full screen.
    case window_flag::fullscreen:
      return false;
    case window_flag::minimized:
      return ::IsIconic(m_window) != FALSE;
    case window_flag::maximized:
      return ::IsZoomed(m_window) != FALSE;
    case window_flag::focused:
      return ::GetForegroundWindow() == m_window;
    case window_flag::decorated:
      return style(WS_CAPTION);
    case window_flag::resizable:
      return style(WS_THICKFRAME);
    case window_flag::maximizable:
      return style(WS_MAXIMIZEBOX);
    case window_flag::minimizable:
      return style(WS_MINIMIZEBOX);
    case window_flag::closable:
      return style(WS_SYSMENU);
    case window_flag::visible:
      return ::IsWindowVisible(m_window) != FALSE;
    case window_flag::enabled:
      return ::IsWindowEnabled(m_window) != FALSE;
    case window_flag::always_on_top:
      return (::GetWindowLongPtrW(m_window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    // Windows has no window on every virtual desktop for ordinary programs.
    case window_flag::on_all_workspaces:
      return false;
  }
  return false;
}

std::optional<std::string> win32_window_facts::title() {
  // One unit more for the terminator: a title of 8 units needs 9, and the count GetWindowTextW
  // returns cuts the string back to 8. An untitled window gives an empty string, not nullopt.
  std::wstring title(static_cast<std::size_t>(::GetWindowTextLengthW(m_window)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(::GetWindowTextW(m_window, title.data(), static_cast<int>(title.size()))));
  return to_utf8(title);
}

std::string win32_window_facts::theme() {
  // Windows keeps the apps' light or dark choice in the user's personalisation settings.
  DWORD light = 1;
  DWORD size_of = sizeof light;
  const LSTATUS status =
      ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size_of);
  // A missing or unreadable value means light; only a stored 0 means dark.
  return status == ERROR_SUCCESS && light == 0 ? "dark" : "light";
}

std::optional<monitor_facts> win32_window_facts::current_monitor() {
  return monitor_of(::MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST));
}

std::optional<monitor_facts> win32_window_facts::primary_monitor() {
  // The primary monitor's top left corner is the origin of the virtual screen.
  return monitor_of(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::optional<monitor_facts> win32_window_facts::monitor_at(pixel_point point) {
  // A point on no monitor gives a null handle, which monitor_of turns into nullopt.
  return monitor_of(::MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONULL));
}

std::vector<monitor_facts> win32_window_facts::monitors() {
  std::vector<monitor_facts> all;
  ::EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        if (auto facts = monitor_of(monitor)) {
          reinterpret_cast<std::vector<monitor_facts>*>(data)->push_back(std::move(*facts));
        }
        // Goes on to the next monitor even when this one could not be read; it is just left out of
        // the list.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

pixel_point win32_window_facts::cursor_position() {
  POINT cursor{0, 0};
  ::GetCursorPos(&cursor);
  return {cursor.x, cursor.y};
}

void win32_window_facts::toggle_maximize() { ::ShowWindow(m_window, ::IsZoomed(m_window) != FALSE ? SW_RESTORE : SW_MAXIMIZE); }

pixel_rect win32_window_facts::web_view_bounds() {
  RECT bounds{};
  m_controller->get_Bounds(&bounds);
  return rect_of(bounds);
}

std::string win32_window_facts::shell_version() {
  co_task_string version;
  // Without an environment, or when it gives no version, the answer names the runtime alone.
  if (m_environment != nullptr && SUCCEEDED(m_environment->get_BrowserVersionString(version.put())) && version) {
    return "Win32, WebView2 " + to_utf8(version.get());
  }
  return "Win32, WebView2";
}

// The Windows program is a plain executable with its loader beside it.
std::string win32_window_facts::package_type() { return "exe"; }

}  // namespace quillane::shell::win32
