#pragma once
// The Linux shell's counterpart is gtk/sign_in_bar.h.
// The thin bar at the top of the window that names the identity provider while the view shows
// one of its sign-in pages (the core's sign_in_text.h says what it reads). The window makes one
// only when the build lists sign-in hosts.

#include <functional>
#include <memory>

#include "event_subscription.h"
#include "navigation.h"
#include "url.h"
#include "webview2.h"
#include "win32_handles.h"

namespace quillane::shell::win32 {

class sign_in_bar {
 public:
  // A hidden child of `window`; `moved` lays the window out again when the bar comes or goes.
  static std::unique_ptr<sign_in_bar> create(HWND window, navigation_settings settings, std::function<void()> moved);
  ~sign_in_bar();
  sign_in_bar(const sign_in_bar&) = delete;
  sign_in_bar& operator=(const sign_in_bar&) = delete;

  // Follows the documents `view` shows, each once its navigation has ended (Source then names
  // it, an error page's failed address included); watches one view at a time.
  void watch(ICoreWebView2* view);
  void stop_watching() { m_completed.reset(); }

  // The view shows `document`: the bar says which sign-in page it is, or goes.
  void document_shown(const url& document);

  // Places the bar at the top of the window's client area and gives the rest, the view's.
  RECT place(RECT client) const;

  [[nodiscard]] HWND hwnd() const noexcept { return m_bar.get(); }

  // Only create() makes one.
  class key {
    friend class sign_in_bar;
    key() = default;
  };
  sign_in_bar(key, HWND window, navigation_settings settings, std::function<void()> moved);

 private:
  HWND m_window;  // unowned: the bar's parent
  navigation_settings m_settings;
  std::function<void()> m_moved;
  unique_window m_bar;
  bool m_shown = false;
  navigation_completed_event m_completed;
};

}  // namespace quillane::shell::win32
