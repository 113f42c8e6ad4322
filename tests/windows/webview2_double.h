#pragma once
// A test double of the WebView2 runtime, as far as the shell uses it: an environment that makes
// a controller at once, a web view that records what the shell installs and lets a test fire
// its events, and the event arguments that carry the shell's answers back. Every other method
// answers E_NOTIMPL (stubs generated from the SDK's header). The objects belong to the test and
// outlive what the shell holds of them, so none counts references.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "webview2.h"
#include "webview2_stubs.h"
#include "wide_text.h"

namespace quillane::shell::win32::testing {

inline std::wstring text_of(LPCWSTR text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

// One handler list per event; tokens are their keys.
template <class Handler>
class event_handlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = ++m_next;
    m_handlers[token->value] = handler;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    m_handlers.erase(token.value);
    return S_OK;
  }
  template <class... Args>
  void fire(Args... args) {
    for (auto& [token, handler] : std::map(m_handlers)) handler->Invoke(args...);
  }
  [[nodiscard]] std::size_t size() const { return m_handlers.size(); }

 private:
  std::map<std::int64_t, ComPtr<Handler>> m_handlers;
  std::int64_t m_next = 0;
};

class navigation_args final : public stub_ICoreWebView2NavigationStartingEventArgs {
 public:
  navigation_args(std::wstring uri, bool redirected) : m_uri(std::move(uri)), m_redirected(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_task_copy(m_uri, uri); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = m_redirected ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancelled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value != FALSE;
    return S_OK;
  }
  bool cancelled = false;

 private:
  std::wstring m_uri;
  bool m_redirected;
};

class new_window_args final : public stub_ICoreWebView2NewWindowRequestedEventArgs {
 public:
  new_window_args(std::wstring uri, bool by_user) : m_uri(std::move(uri)), m_by_user(by_user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_task_copy(m_uri, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = m_by_user ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    new_window_given = true;
    return S_OK;
  }
  bool handled = false;
  bool new_window_given = false;

 private:
  std::wstring m_uri;
  bool m_by_user;
};

class process_failed_args final : public stub_ICoreWebView2ProcessFailedEventArgs {
 public:
  explicit process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : m_kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = m_kind;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

class resource_request final : public stub_ICoreWebView2WebResourceRequest {
 public:
  explicit resource_request(std::wstring uri) : m_uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_task_copy(m_uri, uri); }

 private:
  std::wstring m_uri;
};

class resource_response final : public stub_ICoreWebView2WebResourceResponse {
 public:
  resource_response(std::string body_bytes, int status_code, std::wstring reason_text, std::wstring header_text)
      : body(std::move(body_bytes)), status(status_code), reason(std::move(reason_text)), headers(std::move(header_text)) {}
  std::string body;
  int status;
  std::wstring reason;
  std::wstring headers;

  // The value of one header, by exact name; nothing when it is absent.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
    const std::string all = to_utf8(headers);
    std::size_t start = 0;
    while (start <= all.size()) {
      const std::size_t end = all.find("\r\n", start);
      const std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (line.starts_with(std::string(name) + ": ")) return line.substr(name.size() + 2);
      if (end == std::string::npos) break;
      start = end + 2;
    }
    return std::nullopt;
  }
};

class resource_args final : public stub_ICoreWebView2WebResourceRequestedEventArgs {
 public:
  explicit resource_args(std::wstring uri) : m_request(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = &m_request;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* answer) override {
    response = static_cast<resource_response*>(answer);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  resource_response* response = nullptr;  // owned by the environment double

 private:
  resource_request m_request;
};

class message_args final : public stub_ICoreWebView2WebMessageReceivedEventArgs {
 public:
  message_args(std::wstring source, std::optional<std::wstring> text) : m_source(std::move(source)), m_text(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return co_task_copy(m_source, source); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (!m_text) {
      *text = nullptr;
      return E_INVALIDARG;  // the runtime's answer for a message that is not a string
    }
    return co_task_copy(*m_text, text);
  }

 private:
  std::wstring m_source;
  std::optional<std::wstring> m_text;
};

class settings final : public stub_ICoreWebView2Settings {
 public:
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    dev_tools = value;
    return S_OK;
  }
  std::optional<BOOL> dev_tools;  // unset until the shell says
};

class web_view final : public stub_ICoreWebView2 {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override {
    if (!has_settings) return E_NOINTERFACE;
    the_settings.AddRef();
    *value = &the_settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    scripts.push_back(text_of(script));
    if (handler != nullptr) handler->Invoke(S_OK, L"script");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigated.push_back(text_of(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return co_task_copy(source, uri); }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    posted.push_back(to_utf8(text_of(text)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    resource_filters.push_back(text_of(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return navigation_starting.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override { return navigation_starting.remove(t); }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                        EventRegistrationToken* t) override {
    return frame_navigation_starting.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override {
    return frame_navigation_starting.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return new_window_requested.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override { return new_window_requested.remove(t); }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return web_resource_requested.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    return web_resource_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return web_message_received.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override { return web_message_received.remove(t); }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return process_failed.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override { return process_failed.remove(t); }

  // Fires the events as the runtime would, and gives back what the shell answered.
  navigation_args navigate_top(const std::wstring& uri, bool redirected = false) {
    navigation_args args(uri, redirected);
    navigation_starting.fire(this, &args);
    return args;
  }
  navigation_args navigate_frame(const std::wstring& uri) {
    navigation_args args(uri, false);
    frame_navigation_starting.fire(this, &args);
    return args;
  }
  new_window_args open_window(const std::wstring& uri, bool by_user = true) {
    new_window_args args(uri, by_user);
    new_window_requested.fire(this, &args);
    return args;
  }
  void process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    process_failed_args args(kind);
    process_failed.fire(this, &args);
  }
  resource_response* request(const std::wstring& uri) {
    resource_args args(uri);
    web_resource_requested.fire(this, &args);
    return args.response;
  }
  // The shell's reply to a message from the document at `sender`, while the view shows `shown`.
  std::optional<std::string> message(const std::wstring& sender, const std::wstring& shown,
                                     std::optional<std::wstring> text) {
    source = shown;
    const std::size_t before = posted.size();
    message_args args(sender, std::move(text));
    web_message_received.fire(this, &args);
    if (posted.size() == before) return std::nullopt;
    return posted.back();
  }

  bool has_settings = true;
  settings the_settings;
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> navigated;
  std::vector<std::wstring> resource_filters;
  std::vector<std::string> posted;
  std::wstring source;
  event_handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  event_handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
  event_handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  event_handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
  event_handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
  event_handlers<ICoreWebView2ProcessFailedEventHandler> process_failed;
};

class move_focus_args final : public stub_ICoreWebView2MoveFocusRequestedEventArgs {
 public:
  explicit move_focus_args(COREWEBVIEW2_MOVE_FOCUS_REASON reason) : m_reason(reason) {}
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* reason) override {
    *reason = m_reason;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  bool handled = false;

 private:
  COREWEBVIEW2_MOVE_FOCUS_REASON m_reason;
};

// The controller models what the runtime documents of the page's keyboard focus and
// visibility (WebView2.idl, ICoreWebView2Controller):
// - In windowed hosting the page gets the keyboard only through MoveFocus or a click; the host
//   window's own activation or focus gives it nothing.
// - Tab past the page's last element (Shift+Tab before its first) raises MoveFocusRequested
//   with the focus still in the page. Left unhandled, the runtime looks for the next tab stop
//   window; with none, the page does not get the keyboard back (WebView2Feedback #933, #1380;
//   the same fix in microsoft-ui-xaml #7083, which moves focus back with MoveFocus).
// - IsVisible, TRUE by default, is the page's document.visibilityState; each change fires
//   visibilitychange in the page (IDL IsVisible; WebView2Feedback threads on minimising).
// - DefaultBackgroundColor (ICoreWebView2Controller2) is white until set.
class controller final : public stub_ICoreWebView2Controller2 {
 public:
  explicit controller(web_view& view) : m_view(view) {}
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    focus_moves.push_back(reason);
    page_focused = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return move_focus_requested.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken t) override {
    return move_focus_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override {
    *value = visible ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    if (visible != (value != FALSE)) {
      visible = value != FALSE;
      ++visibility_changes;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) override {
    *value = background;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    background = value;
    return S_OK;
  }

  // The user presses Tab (NEXT) or Shift+Tab (PREVIOUS) at the end of the page's elements.
  void tab_out_of_page(COREWEBVIEW2_MOVE_FOCUS_REASON direction) {
    move_focus_args args(direction);
    move_focus_requested.fire(this, &args);
    if (!args.handled) page_focused = false;
  }
  // The keyboard goes elsewhere: another window, or the host window itself.
  void focus_leaves_page() { page_focused = false; }
  [[nodiscard]] std::string visibility_state() const { return visible ? "visible" : "hidden"; }

  bool page_focused = false;
  std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> focus_moves;
  bool visible = true;
  int visibility_changes = 0;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  event_handlers<ICoreWebView2MoveFocusRequestedEventHandler> move_focus_requested;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    *view = &m_view;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* value) override {
    *value = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* window) override {
    *window = parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    return S_OK;
  }
  RECT bounds{};
  HWND parent = nullptr;
  bool closed = false;

 private:
  web_view& m_view;
};

class environment final : public stub_ICoreWebView2Environment {
 public:
  explicit environment(controller& made) : m_controller(made) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    m_controller.parent = parent;
    handler->Invoke(controller_result, SUCCEEDED(controller_result) ? &m_controller : nullptr);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    std::string body;
    if (content != nullptr) {
      char buffer[4096];
      ULONG read = 0;
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) body.append(buffer, read);
    }
    responses.push_back(std::make_unique<resource_response>(body, status, text_of(reason), text_of(headers)));
    *response = responses.back().get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override { return co_task_copy(L"0.0.0.0", version); }

  HRESULT controller_result = S_OK;
  std::vector<std::unique_ptr<resource_response>> responses;

 private:
  controller& m_controller;
};

}  // namespace quillane::shell::win32::testing
