#pragma once
// The Linux shell's counterpart is gtk/view_navigation.h.
// The web view's navigations: each one the runtime announces (the top document's, a frame's, a
// request for a new window) is written as a record for the core's rules (navigation_rules.h),
// and their answer is carried out here. Links to other programs' schemes are refused outright.
// The user's close goes through here too, as a navigation the page is asked about, and so does
// the window's own page when the service cannot be reached (offline_watch.h).

#include <memory>
#include <optional>
#include <string>

#include "event_subscription.h"
#include "navigation.h"
#include "navigation_rules.h"
#include "offline_watch.h"
#include "result.h"
#include "shell.h"
#include "url.h"
#include "webview2.h"
#include "win32_handles.h"
#include "wide_text.h"

namespace quillane::shell::win32 {

// The address an event names, parsed; nothing when the runtime gives none or it does not parse.
template <class Args>
std::optional<url> address_of(Args* args) {
  co_task_string uri;
  if (FAILED(args->get_Uri(uri.put())) || !uri) {
    return std::nullopt;
  }
  auto parsed = parse_url(to_utf8(uri.get()));
  if (!parsed) {
    return std::nullopt;
  }
  return std::move(*parsed);
}

class view_navigation {
 public:
  // Watches the navigations of `view` for `hook`, which decides with `settings`; the page's
  // consent to the user's close is posted to `told` as page_left_message. Fails when the
  // runtime refuses one of the handlers.
  static result<std::unique_ptr<view_navigation>> install(ICoreWebView2Environment* environment, ICoreWebView2* view,
                                                          const navigation_settings& settings, navigation_hook hook,
                                                          HWND told);
  ~view_navigation();
  view_navigation(const view_navigation&) = delete;
  view_navigation& operator=(const view_navigation&) = delete;

  // The hook, for the bridge addresses that reach it without the rules, and for the next view.
  [[nodiscard]] const navigation_hook& hook() const noexcept { return m_hook; }

  // Loads the application address, and shows the window's own page whenever it cannot be reached.
  result<success> load_application(const std::string& address);

  // Whether the window shows the page (not minimised): the window's own page tries the service
  // again only while it is seen.
  void set_page_visible(bool visible);

  // A navigation of the top document that the page's watch has already cancelled, asked of the
  // rules as the runtime's own are.
  void ask_about_top_document(url target, bool in_gesture);

  // The user's close, as web_view_host::leave_for_close says; stay() ends it.
  result<success> leave_for_close();
  void stay() noexcept { m_closing = false; m_unloading = false; }

  // Only install() makes one.
  class key {
    friend class view_navigation;
    key() = default;
  };
  view_navigation(key, ICoreWebView2Environment* environment, ICoreWebView2* view, const navigation_settings& settings,
                  navigation_hook hook, HWND told);

 private:
  // The rules hear which document the view shows, which a bridge address must come from.
  void note_shown_document();
  result<success> install_top_document();
  // The closing navigation's end: the page has unloaded, and the window can go.
  result<success> install_close_completion();
  result<success> install_frames();
  result<success> install_new_windows();
  result<success> install_external_schemes();
  // A window.open() of a blank address: the page gets a window that no one sees, whose first
  // navigation is taken like a new-window request's address.
  struct throwaway_window;
  void open_throwaway(ICoreWebView2NewWindowRequestedEventArgs* args);
  static LRESULT CALLBACK throwaway_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2> m_view;
  navigation_hook m_hook;
  std::shared_ptr<navigation_rules> m_rules;  // ask the hook; shared with a blank window's handlers
  HWND m_told;                                // unowned: the window
  bool m_closing = false;
  bool m_unloading = false;  // the closing navigation has started: the page unloads
  std::shared_ptr<throwaway_window> m_throwaway;  // the latest only
  std::unique_ptr<offline_watch> m_offline;       // made with the application address
  bool m_page_visible = true;
  // The handlers refer to this object: they go first.
  navigation_starting_event m_top_document;
  navigation_completed_event m_top_document_done;
  frame_navigation_starting_event m_frames;
  new_window_requested_event m_new_windows;
  launching_external_scheme_event m_external_schemes;
};

}  // namespace quillane::shell::win32
