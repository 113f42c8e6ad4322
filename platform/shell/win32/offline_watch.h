#pragma once
// The Linux shell's counterpart is gtk/offline_watch.h.
// The window's own page when the service cannot be reached, and its tries to reach it again,
// on the runtime's NavigationCompleted. Which failures show it and when to try again are
// decided in offline_page.h; this reads the runtime's WebErrorStatus into those decisions and
// carries them out. The system's news of a change of the machine's routes (NotifyRouteChange2, IPv4
// and IPv6) counts as the network coming back when it brings a default route.

#include <memory>
#include <optional>
#include <string_view>

#include "event_subscription.h"
#include "navigation.h"
#include "offline_page.h"
#include "url.h"
#include "webview2.h"
#include "win32_handles.h"
#include "window_messages.h"

namespace quillane::shell::win32 {

// The runtime's reason for a failed navigation, as the portable decision reads it.
load_error load_error_of(COREWEBVIEW2_WEB_ERROR_STATUS status);

class offline_watch {
 public:
  // Watches the view's top-document navigations; nothing when the runtime refuses the handler.
  static std::unique_ptr<offline_watch> attach(ICoreWebView2* view, navigation_settings settings, url address);
  ~offline_watch();
  offline_watch(const offline_watch&) = delete;
  offline_watch& operator=(const offline_watch&) = delete;

  // Whether a navigation the view is about to start is the page's own, which the runtime
  // starts as a data: address of the text: once for each page shown, and only before anything
  // else starts, while the view shows the runtime's error page, which runs no page's script.
  bool own_navigation(std::wstring_view uri);

  // The window is minimised or shown again: no try while it is hidden, a waiting one at once
  // when it is shown (offline_retry::set_visible).
  void set_visible(bool visible);

  // The class of the watch's message-only window, which takes its timer and network_changed_message.
  static constexpr const wchar_t* window_class = L"QuillaneOfflineWatch";

  class key {
    friend class offline_watch;
    key() = default;
  };
  offline_watch(key, ICoreWebView2* view, navigation_settings settings, url address);

 private:
  void completed(ICoreWebView2NavigationCompletedEventArgs* args);
  // The application address waits so long for its answer (answer_deadline).
  void starting(ICoreWebView2NavigationStartingEventArgs* args);
  void answer_began();
  void arm_answer_timer();
  void give_up();
  // Notes which navigation of the top document became a download, which the runtime then
  // completes as a failed one.
  void watch_downloads();
  bool became_download(ICoreWebView2NavigationCompletedEventArgs* args);
  void try_under_way();
  void show(failed_load_page page, load_error error);
  void try_again();
  void schedule();
  void watch_addresses();
  void stop_watching_addresses();
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  ComPtr<ICoreWebView2> m_view;
  navigation_settings m_settings;
  url m_address;
  offline_retry m_retry;
  unique_window m_window;  // timer and network news arrive here, on the view's thread
  navigation_completed_event m_completed;
  navigation_starting_event m_starting;
  content_loading_event m_content_loading;
  answer_deadline m_deadline;
  bool m_gave_up = false;  // the load was stopped for want of an answer
  download_starting_event m_download;
  std::optional<UINT64> m_under_way;  // the top document's navigation that has started
  std::optional<UINT64> m_download_of;  // the one that became a download
  HANDLE m_notify = nullptr;  // NotifyRouteChange2's, ended by CancelMibChangeNotify2
  bool m_own_page_starting = false;  // the page's own navigation has yet to start
  bool m_own_page = false;           // the page's own navigation is under way
  bool m_showing = false;   // the page is what the view shows
};

}  // namespace quillane::shell::win32
