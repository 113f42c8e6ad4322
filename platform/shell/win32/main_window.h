#pragma once
// The Linux shell's counterpart is gtk/main_window.h.
// The native window with its web view: a top-level window sized in logical pixels at its
// monitor's scale, the web view's controller filling its client area, and the steps that
// build both, each waiting for the runtime's answer while the thread's messages keep flowing.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app_config.h"
#include "crash_recovery.h"
#include "result.h"
#include "script_dialogs.h"
#include "sign_in_bar.h"
#include "shell.h"
#include "badge.h"
#include "web_view_host.h"
#include "window_place.h"
#include "webview2.h"
#include "win32_handles.h"
#include "window_messages.h"

namespace quillane::shell::win32 {

// What building a window needs from outside: the runtime's entry points, the user data folder
// and the dialog shown when the runtime is missing. Tests hand in their own.
struct window_services {
  webview2_entry_points webview2;
  std::wstring user_data_folder;
  std::function<void()> runtime_missing;
  // Tells the user why the program ends: `what` is the Spanish sentence of fatal_failure.h,
  // `error` the shell's own text. Every failure to build the window, once it is gone, and the
  // web view lost for good while it runs; the program's is a message box.
  std::function<void(std::wstring_view what, const failure& error)> fatal_failure;
  std::wstring window_class;  // registered once per process with the program's icons
  // The taskbar's list interface, for the badge on the window's button; nothing when there is
  // no taskbar.
  std::function<ComPtr<ITaskbarList3>()> taskbar;
  // Asks the user what the page's dialogs ask, and whether a page that guards unsaved work may
  // be left; the program's is ask_script_dialog (script_dialogs.h). Without it, every dialog
  // gets the page's cancel.
  std::function<script_dialog_answer(HWND owner, const script_dialog_request& request)> script_dialog;
  // How long the page has to answer whether it may be left before the window closes anyway:
  // a page that hangs in its handler does not keep the window open.
  UINT page_answer_wait_ms = 5000;
};

// raise_window_message (window_messages.h) goes to the window rather than to its thread,
// which a modal loop (a move, a message box) would drop.

// Minimum and initial sizes of the content area, logical pixels.
struct content_sizes {
  window_builder::size initial{};
  std::optional<window_builder::size> minimum;
};

class main_window {
 public:
  main_window(const main_window&) = delete;
  main_window& operator=(const main_window&) = delete;
  ~main_window();

  [[nodiscard]] HWND hwnd() const noexcept { return m_window.get(); }
  [[nodiscard]] web_view_host* host() const noexcept { return m_host.get(); }

  // Brings the window forward, restoring it when it is minimised, with the page focused.
  void raise() const;

  // Only build_main_window makes one.
  class key {
    friend class main_window;
    key() = default;
  };
  main_window(key, unique_window window, content_sizes sizes, const window_services& services, std::string address);

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void fit_web_view() const;
  // The runtime's browser process has ended: a new web view, wired as the old one was, on the
  // application address; or, when that keeps happening or fails, the end of the program.
  void replace_web_view();
  // Says why (unless the user has been told already) and closes the window; the event loop ends
  // with a failure status.
  void end_with_failure(std::wstring_view what, const failure& error, bool user_told);
  // The session ends and has taken the web view with it: the place is kept, nothing is said.
  void end_with_the_session();
  // The runtime gives the page the keyboard only when asked (or clicked).
  void focus_page() const;
  // Writes the window's restored rectangle and maximised state, when it keeps its place.
  void save_place() const;
  // The user's close: the page is asked first, once per close.
  void close_asked();
  // Answers the page's dialogs waiting in the host, one at a time.
  void answer_page_dialogs();

  friend result<std::unique_ptr<main_window>> build_main_window(window_builder, const ApplicationConfig&,
                                                                const window_services&);
  // The steps of build_main_window; `runtime_dialog` tells whether the runtime dialog was shown.
  static result<std::unique_ptr<main_window>> build(window_builder builder, const ApplicationConfig& config,
                                                    const window_services& services, bool& runtime_dialog);

  unique_window m_window;
  content_sizes m_sizes;
  const window_services* m_services;  // unowned; outlives the window
  std::string m_address;  // the application address
  crash_recovery m_crashes;
  int m_exit_status = 0;
  std::unique_ptr<taskbar_badge> m_badge;  // outlives every view, which tells it the page's badge
  std::string m_place_file;  // UTF-8; empty: the window does not keep its place
  bool m_placing = false;              // put where it was: a monitor's scale does not resize it
  bool m_leaving = false;              // the user closes the window; the page has not answered yet
  bool m_dialog_open = false;          // a dialog of the page's is before the user
  bool m_session_ending = false;       // from WM_QUERYENDSESSION on, unless the end is cancelled
  std::unique_ptr<web_view_host> m_host;
  // Only when the build lists sign-in hosts; goes before the view it watches.
  std::unique_ptr<sign_in_bar> m_sign_in_bar;
};

struct brush_deleter {
  void operator()(HBRUSH brush) const noexcept { ::DeleteObject(brush); }
};
using unique_brush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, brush_deleter>;

// What a registered window class holds on to, and must outlive it.
struct window_class_resources {
  unique_icon fallback_icon;  // only where the executable has no icon group
  unique_brush background;
};

// Registers the window class of the program's windows, with the icons of icon group 32512
// from the executable, or the default window icon of the configuration where it has none, and
// the application's background colour, so that nothing white shows before the page.
result<window_class_resources> register_window_class(const std::wstring& name, const ApplicationConfig& config);

// The whole window: native window, environment, controller, wiring, first navigation. The
// window is shown once its web view is in place. When the runtime is missing, the services'
// dialog is shown before the error comes back. The services outlive the window, which uses them
// again when its web view is lost.
result<std::unique_ptr<main_window>> build_main_window(window_builder builder, const ApplicationConfig& config,
                                                       const window_services& services);

// The folder for the web view's profile: the identifier inside the user's LocalAppData.
result<std::wstring> user_data_folder(const std::string& identifier);

}  // namespace quillane::shell::win32
