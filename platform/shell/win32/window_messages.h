#pragma once
// Windows only: the Linux shell's main loop runs callbacks, not numbered messages.
// The program's own window and thread messages, numbered here and nowhere else: a window or a
// thread may be handed more than one of them (the main window the raise request and the end of
// the browser process, the thread that runs it its setup), so no two share a number. The
// numbers lie in the range the system leaves to applications, from WM_APP on.

#include <windows.h>

namespace quillane::shell::win32 {

// The main thread, to itself: run the setup step inside the event loop.
inline constexpr UINT setup_message = WM_APP + 0x50;
// A message thread's window: run the work queued for it.
inline constexpr UINT work_message = WM_APP + 0x51;
// The notification icon's events, to the icon's hidden window.
inline constexpr UINT tray_message = WM_APP + 0x52;
// The main window: come forward with the page focused. A second launch of the same program
// posts it too, from its own process.
inline constexpr UINT raise_window_message = WM_APP + 0x53;
// The main window: the runtime's browser process has ended and the view with it; only a new
// view will do.
inline constexpr UINT browser_exited_message = WM_APP + 0x54;
// A blank window's hidden parent: its one navigation has been taken.
inline constexpr UINT close_throwaway_message = WM_APP + 0x55;
// The offline watch's window: the machine's network addresses have changed.
inline constexpr UINT network_changed_message = WM_APP + 0x60;

// The main window: the page has opened a dialog (alert, confirm, prompt, or the question before
// it is left), waiting for the user's answer.
inline constexpr UINT script_dialog_message = WM_APP + 0x5A;
// The main window: the page has let itself be left, so the user's close goes on.
inline constexpr UINT page_left_message = WM_APP + 0x5B;
// The main window, sent: the page has let itself be left for the close and unloads now; the
// window hides first, as a closed browser tab's page is hidden before it unloads.
inline constexpr UINT page_leaving_message = WM_APP + 0x5C;

}  // namespace quillane::shell::win32
