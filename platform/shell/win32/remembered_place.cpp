/*
 * Turns a window's placement into a record in a file and back into a place to open at. Saving
 * reads the placement from the system, moves the restored rectangle into screen coordinates and
 * hands it on with the maximised state. Restoring reads the file and passes it on with the work
 * areas of the monitors connected at that moment.
 */
#include "remembered_place.h"

#include "wide_text.h"

namespace quillane::shell::win32 {

namespace {

screen_rect rect_of(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

}  // namespace

std::vector<screen_rect> monitor_work_areas() {
  std::vector<screen_rect> areas;
  ::EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        // cbSize must be set before the call, since the system uses it to tell which form of the
        // structure it is given.
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (::GetMonitorInfoW(monitor, &info) != FALSE) {
          reinterpret_cast<std::vector<screen_rect>*>(data)->push_back(rect_of(info.rcWork));
        }
        // TRUE keeps the enumeration going, so a monitor whose information cannot be read is left
        // out and the rest are still collected.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&areas));
  return areas;
}

std::string place_file_in(const std::wstring& user_data_folder) {
  return to_utf8(user_data_folder) + "\\" + std::string(window_place_file);
}

std::optional<window_place> restored_place(const std::string& file, window_extent minimum) {
  return restore_window_place(read_window_place(file), monitor_work_areas(), minimum);
}

void write_place(HWND window, const std::string& file) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (::GetWindowPlacement(window, &placement) == FALSE) {
    return;
  }
  // The restored rectangle comes in workspace coordinates, which start at the corner of the work
  // area of the window's monitor: moved by the area's place on its monitor, it is on the screen.
  RECT normal = placement.rcNormalPosition;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // With a 48-pixel taskbar along the top of the monitor, the work area starts 48 below it, so a
  // workspace top of 100 becomes 148. Without this step the window would creep up by 48 at each
  // save and restore.
  if (::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info) != FALSE) {
    ::OffsetRect(&normal, info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top);
  }
  // A minimised window reports only that it is minimised; the flag tells whether it would come
  // back maximised.
  const bool maximized = placement.showCmd == SW_SHOWMAXIMIZED ||
                         (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0);
  static_cast<void>(write_window_place(file, window_place{rect_of(normal), maximized}));
}

}  // namespace quillane::shell::win32
