#pragma once
// The Linux shell's counterpart is gtk/badge.h.
// The application's badge on Windows: an overlay icon on the program's taskbar button
// (ITaskbarList3::SetOverlayIcon), the number drawn at run time ("99+" above 99) with a Spanish
// description for screen readers. The Linux shell shows the same badge on the launcher entry;
// which requests count and how often the taskbar hears of them is the core's (app_badge.h).

#include <windows.h>
#include <shobjidl.h>

#include "app_badge.h"
#include "webview2.h"
#include "win32_handles.h"

namespace quillane::shell::win32 {

// The message the taskbar sends a window when its button exists: Microsoft Learn, ITaskbarList3,
// Remarks: "When an application displays a window, its taskbar button is created by the system.
// When the button is in place, the taskbar sends a TaskbarButtonCreated message to the window.
// Its value is computed by calling RegisterWindowMessage(L"TaskbarButtonCreated"). That message
// must be received by your application before it calls any ITaskbarList3 method." It comes again
// when Explorer restarts and makes its buttons anew.
UINT taskbar_button_created_message();

// The overlay for a badge, `size` pixels square (the small icon size): a red disc with the
// number in white, or the disc alone for a badge without a number. Null for no badge.
unique_icon draw_badge_icon(const app_badge& badge, int size);

class taskbar_badge {
 public:
  // The window's timer that paces the badge.
  static constexpr UINT_PTR timer_id = 0x5142;

  // `taskbar`, when there is one, is initialised here (HrInit comes before any other call); a
  // taskbar that cannot be shows nothing.
  taskbar_badge(HWND window, ComPtr<ITaskbarList3> taskbar);
  ~taskbar_badge();
  taskbar_badge(const taskbar_badge&) = delete;
  taskbar_badge& operator=(const taskbar_badge&) = delete;

  // A request of the application's top document, already read and checked.
  void request(const app_badge& badge);
  // The timer went off.
  void wake();
  // TaskbarButtonCreated arrived: the badge wanted so far goes on the button (again).
  void button_created();

 private:
  void carry_out(const badge_pacer::step& step);
  void show() const;

  HWND m_window;  // unowned: the window owns this
  ComPtr<ITaskbarList3> m_taskbar;
  badge_pacer m_pacer;
  app_badge m_wanted;
  bool m_button = false;
  bool m_timer = false;
};

}  // namespace quillane::shell::win32
