#pragma once
// Windows only: the runtime's events are add_X/remove_X pairs with a token; the Linux shell's
// signal handlers go with the GObjects they are connected to.
// One subscription to one of the runtime's events as an object: it removes its own token when it
// goes, so that a handler which refers to its owner never outlives it.

#include <utility>

#include "com_object.h"
#include "webview2.h"

namespace quillane::shell::win32 {

namespace detail {
template <class Add>
struct event_adder;
template <class Source, class Handler>
struct event_adder<HRESULT (STDMETHODCALLTYPE Source::*)(Handler*, EventRegistrationToken*)> {
  using source = Source;
  using handler = Handler;
};
}  // namespace detail

// The event of one add_X/remove_X pair of the runtime's interfaces, subscribed to at most once.
template <auto Add, auto Remove>
class event_subscription {
  using adder = detail::event_adder<decltype(Add)>;

 public:
  using source_type = typename adder::source;
  using handler_type = typename adder::handler;

  event_subscription() = default;
  ~event_subscription() { reset(); }
  event_subscription(const event_subscription&) = delete;
  event_subscription& operator=(const event_subscription&) = delete;
  event_subscription(event_subscription&& other) noexcept
      : m_source(std::move(other.m_source)), m_token(other.m_token) {}
  event_subscription& operator=(event_subscription&& other) noexcept {
    if (this != &other) {
      reset();
      m_source = std::move(other.m_source);
      m_token = other.m_token;
    }
    return *this;
  }

  // Hands `fn` to the source as the event's handler, in place of this one's earlier handler;
  // the runtime's answer. When the runtime refuses it, nothing is subscribed.
  template <class Fn>
  HRESULT subscribe(source_type* source, Fn&& fn) {
    reset();
    EventRegistrationToken token{};
    const HRESULT hr = (source->*Add)(make_handler<handler_type>(std::forward<Fn>(fn)).Get(), &token);
    if (SUCCEEDED(hr)) {
      m_source = source;
      m_token = token;
    }
    return hr;
  }

  void reset() noexcept {
    if (m_source) {
      (m_source.Get()->*Remove)(m_token);
      m_source.Reset();
    }
  }

  explicit operator bool() const noexcept { return static_cast<bool>(m_source); }

 private:
  ComPtr<source_type> m_source;
  EventRegistrationToken m_token{};
};

// The events the shell listens to.
using navigation_starting_event =
    event_subscription<&ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting>;
using frame_navigation_starting_event =
    event_subscription<&ICoreWebView2::add_FrameNavigationStarting, &ICoreWebView2::remove_FrameNavigationStarting>;
using navigation_completed_event =
    event_subscription<&ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted>;
using content_loading_event = event_subscription<&ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading>;
using new_window_requested_event =
    event_subscription<&ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested>;
using web_resource_requested_event =
    event_subscription<&ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested>;
using web_message_received_event =
    event_subscription<&ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived>;
using process_failed_event = event_subscription<&ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed>;
using script_dialog_opening_event =
    event_subscription<&ICoreWebView2::add_ScriptDialogOpening, &ICoreWebView2::remove_ScriptDialogOpening>;
using launching_external_scheme_event = event_subscription<&ICoreWebView2_18::add_LaunchingExternalUriScheme,
                                                           &ICoreWebView2_18::remove_LaunchingExternalUriScheme>;
using permission_requested_event =
    event_subscription<&ICoreWebView2::add_PermissionRequested, &ICoreWebView2::remove_PermissionRequested>;
using download_starting_event =
    event_subscription<&ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting>;
using move_focus_requested_event = event_subscription<&ICoreWebView2Controller::add_MoveFocusRequested,
                                                      &ICoreWebView2Controller::remove_MoveFocusRequested>;

}  // namespace quillane::shell::win32
