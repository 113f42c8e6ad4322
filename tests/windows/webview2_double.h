#pragma once
// A test double of the WebView2 runtime, as far as the shell uses it: an environment that makes
// a controller at once, a web view that records what the shell installs and lets a test fire
// its events, and the event arguments that carry the shell's answers back. Every other method
// answers E_NOTIMPL (stubs generated from the SDK's header). The objects belong to the test and
// outlive what the shell holds of them, so none counts references.
//
// Where the runtime's documented behaviour matters to the shell, the double follows it; the
// source is named at each place ("IDL": WebView2.idl in the Microsoft.Web.WebView2 package the
// build restores).

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webview2.h"
#include "webview2_stubs.h"
#include "wide_text.h"

namespace quillane::shell::win32::testing {

inline std::wstring text_of(LPCWSTR text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

// IDL, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: "The WebView automatically moves
// to the Closed state"; ICoreWebView2Controller::Close: "After running Close, most methods will
// fail and event handlers stop running ... the WebView releases the associated references to any
// associated event handlers". The code is the one the IDL names throughout for a call made in a
// state that does not allow it.
inline constexpr HRESULT closed_view = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Runs the thread's messages until `done` holds, for at most about five seconds; false if it
// never did.
inline bool run_messages_until(const std::function<bool()>& done) {
  for (int round = 0; round < 5000 && !done(); ++round) {
    MSG message{};
    bool any = false;
    while (!done() && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      any = true;
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));  // for the test to read
        return done();
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (!any) ::Sleep(1);
  }
  return done();
}

class deferral final : public stub_ICoreWebView2Deferral {
 public:
  HRESULT STDMETHODCALLTYPE Complete() override {
    completed = true;
    return S_OK;
  }
  bool completed = false;
};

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
  void clear() { m_handlers.clear(); }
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
  navigation_args(std::wstring uri, bool redirected, bool by_user = false)
      : m_uri(std::move(uri)), m_redirected(redirected), m_by_user(by_user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_task_copy(m_uri, uri); }
  // IDL IsUserInitiated: TRUE for a navigation a user's gesture started, and for those that
  // the WebView2 API (Navigate) starts; FALSE for a page script's own.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = m_by_user ? TRUE : FALSE;
    return S_OK;
  }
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
  // IDL NavigationId: "the ID of the navigation", the same across its redirects and on its
  // NavigationCompleted.
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    *value = id;
    return S_OK;
  }
  bool cancelled = false;
  UINT64 id = 0;

 private:
  std::wstring m_uri;
  bool m_redirected;
  bool m_by_user;
};

// IDL, ICoreWebView2NewWindowRequestedEventArgs: with Handled TRUE and no NewWindow, "the opened
// WindowProxy is for an testing window object and no window loads"; a NewWindow "must be on the
// same Environment as the opener WebView and should not have been navigated previously"; while
// the event is deferred the opener waits, and the window "navigates when the deferral is complete".
class new_window_args final : public stub_ICoreWebView2NewWindowRequestedEventArgs {
 public:
  using acceptance = std::function<bool(ICoreWebView2*)>;
  new_window_args(std::wstring uri, bool by_user, acceptance acceptable = {})
      : m_uri(std::move(uri)), m_by_user(by_user), m_acceptable(std::move(acceptable)) {}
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
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    if (window == nullptr || !m_acceptable || !m_acceptable(window)) return E_INVALIDARG;
    new_window = window;
    new_window_given = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
    deferred = true;
    *value = &the_deferral;
    return S_OK;
  }
  bool handled = false;
  bool new_window_given = false;
  ICoreWebView2* new_window = nullptr;  // unowned
  bool deferred = false;
  deferral the_deferral;

 private:
  std::wstring m_uri;
  bool m_by_user;
  acceptance m_acceptable;
};

// IDL, ICoreWebView2_18::add_LaunchingExternalUriScheme: raised for a navigation "to a URI scheme
// that is registered with the OS"; unless the handler sets Cancel, the runtime shows its own
// dialog and launches the program ("If set to TRUE, the external URI scheme will not be
// launched, and the default dialog is not displayed").
class external_scheme_args final : public stub_ICoreWebView2LaunchingExternalUriSchemeEventArgs {
 public:
  explicit external_scheme_args(std::wstring uri) : m_uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_task_copy(m_uri, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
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

// IDL, ICoreWebView2NavigationCompletedEventArgs: IsSuccess is FALSE "for a navigation that
// ended up in an error page (failures due to no network, DNS lookup failure, HTTP server
// responds with 4xx)" and for cancelled ones; WebErrorStatus says why. Args2's HttpStatusCode
// is the answer's status, and 0 when no answer came.
class content_loading_args final : public stub_ICoreWebView2ContentLoadingEventArgs {
 public:
  explicit content_loading_args(bool error_page) : m_error_page(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    *value = m_error_page ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    *value = 1;
    return S_OK;
  }

 private:
  bool m_error_page;
};

class navigation_completed_args final : public stub_ICoreWebView2NavigationCompletedEventArgs2 {
 public:
  navigation_completed_args(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status, UINT64 id = 0)
      : m_success(success), m_status(status), m_http_status(http_status), m_id(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    *value = m_success ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    *value = m_status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    *value = m_id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) override {
    *value = m_http_status;
    return S_OK;
  }

 private:
  bool m_success;
  COREWEBVIEW2_WEB_ERROR_STATUS m_status;
  int m_http_status;
  UINT64 m_id;
};

// IDL, ICoreWebView2_4::add_DownloadStarting: raised "when a download has begun, blocking the
// default download dialog, but not blocking the progress of the download"; its arguments name
// the download, not the navigation it came from.
class download_starting_args final : public stub_ICoreWebView2DownloadStartingEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  bool cancelled = false;
  bool handled = false;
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
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override {
    default_script_dialogs = value != FALSE;
    return S_OK;
  }
  std::optional<BOOL> dev_tools;  // unset until the shell says
  bool default_script_dialogs = true;  // IDL AreDefaultScriptDialogsEnabled: "The default value is TRUE"
};

// IDL, ICoreWebView2ScriptDialogOpeningEventArgs: Accept is how the host answers OK ("Do not
// run this method to indicate cancel"): confirm and beforeunload then return TRUE, prompt its
// ResultText; GetDeferral lets the host answer later, the page's scripts blocked until then
// (add_ScriptDialogOpening).
class script_dialog_args final : public stub_ICoreWebView2ScriptDialogOpeningEventArgs {
 public:
  script_dialog_args(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring uri, std::wstring message,
                     std::wstring default_text)
      : m_kind(kind), m_uri(std::move(uri)), m_message(std::move(message)), m_default(std::move(default_text)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_task_copy(m_uri, uri); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override {
    *kind = m_kind;
    return S_OK;
  }
  // IDL Message: "empty for beforeunload".
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override { return co_task_copy(m_message, message); }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override { return co_task_copy(m_default, text); }
  HRESULT STDMETHODCALLTYPE Accept() override {
    accepted = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) override { return co_task_copy(result_text, text); }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
    result_text = text_of(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
    deferred = true;
    the_deferral.AddRef();
    *value = &the_deferral;
    return S_OK;
  }
  bool accepted = false;
  std::wstring result_text;
  bool deferred = false;
  deferral the_deferral;

 private:
  COREWEBVIEW2_SCRIPT_DIALOG_KIND m_kind;
  std::wstring m_uri;
  std::wstring m_message;
  std::wstring m_default;
};

// IDL, ICoreWebView2PermissionRequestedEventArgs: State is DEFAULT unless a handler sets it,
// and DEFAULT is "the default browser behavior ..., which normally prompt users for decision".
class permission_args final : public stub_ICoreWebView2PermissionRequestedEventArgs {
 public:
  permission_args(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind) : m_uri(std::move(uri)), m_kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_task_copy(m_uri, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    *kind = m_kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    *value = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

 private:
  std::wstring m_uri;
  COREWEBVIEW2_PERMISSION_KIND m_kind;
};

class web_view final : public stub_ICoreWebView2_18 {
 public:
  web_view() {
    // The runtime completes script registrations later, from the thread's message loop.
    m_queue = ::CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(m_queue, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(m_queue, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&web_view::queue_procedure));
  }
  ~web_view() override {
    if (m_queue != nullptr) ::DestroyWindow(m_queue);
  }
  web_view(const web_view&) = delete;
  web_view& operator=(const web_view&) = delete;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override {
    if (closed) return closed_view;
    if (!has_settings) return E_NOINTERFACE;
    the_settings.AddRef();
    *value = &the_settings;
    return S_OK;
  }
  // IDL, AddScriptToExecuteOnDocumentCreated: "This method runs asynchronously, and you must wait
  // for the completion handler to finish before the injected script is ready to run". Here the
  // completion comes from the message loop, and a document loaded before it runs without it
  // (WebView2Feedback #821, #2921).
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (closed) return closed_view;
    scripts.push_back(text_of(script));
    m_pending.push_back(ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(handler));
    ::PostMessageW(m_queue, WM_APP, 0, 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (closed) return closed_view;
    navigated.push_back(text_of(uri));
    scripts_at_navigation.push_back(scripts_ready);
    error_page = false;
    return S_OK;
  }
  // IDL, NavigateToString: "Initiates a navigation to htmlContent as source HTML of a new
  // document ... The origin of the new page is about:blank." It is a navigation like any other,
  // which goes on after the call (see complete_string_page).
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (closed) return closed_view;
    m_string_page = text_of(html);
    return S_OK;
  }
  // IDL, ExecuteScript: runs the script in the top-level document the view shows.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    if (closed) return closed_view;
    executed.push_back(text_of(script));
    return S_OK;
  }
  // ContentLoading (Microsoft Learn, CoreWebView2.ContentLoading): "raised before any content is
  // loaded, including scripts added with AddScriptToExecuteOnDocumentCreatedAsync", and it
  // "follows the NavigationStarting and SourceChanged events and precedes the HistoryChanged and
  // NavigationCompleted events"; ICoreWebView2ContentLoadingEventArgs::get_IsErrorPage: "TRUE if
  // the loaded content is an error page". The double raises it in complete().
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    return closed ? closed_view : content_loading.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
    return closed ? closed_view : content_loading.remove(t);
  }
  // Stop ends the navigation under way, which then completes failed; the test reports that with
  // complete(), and with a connection error rather than a cancellation, as wxWidgets' users of
  // this runtime report it (wxWidgets #23517: after Stop(), a connection error).
  HRESULT STDMETHODCALLTYPE Stop() override {
    if (closed) return closed_view;
    ++stops;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return closed ? closed_view : navigation_completed.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
    return closed ? closed_view : navigation_completed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (closed) return closed_view;
    ++reloads;
    error_page = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (closed) return closed_view;
    return co_task_copy(source, uri);
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (closed) return closed_view;
    posted.push_back(to_utf8(text_of(text)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    if (closed) return closed_view;
    resource_filters.push_back(text_of(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return closed ? closed_view : navigation_starting.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
    return closed ? closed_view : navigation_starting.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                        EventRegistrationToken* t) override {
    return closed ? closed_view : frame_navigation_starting.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override {
    return closed ? closed_view : frame_navigation_starting.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return closed ? closed_view : new_window_requested.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
    return closed ? closed_view : new_window_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return closed ? closed_view : web_resource_requested.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    return closed ? closed_view : web_resource_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return closed ? closed_view : web_message_received.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return closed ? closed_view : web_message_received.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return closed ? closed_view : process_failed.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
    return closed ? closed_view : process_failed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventHandler* h,
                                                           EventRegistrationToken* t) override {
    return closed ? closed_view : launching_external_scheme.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken t) override {
    return closed ? closed_view : launching_external_scheme.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return closed ? closed_view : permission_requested.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken t) override {
    return closed ? closed_view : permission_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* t) override {
    return closed ? closed_view : download_starting.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken t) override {
    return closed ? closed_view : download_starting.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return closed ? closed_view : script_dialog_opening.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken t) override {
    return closed ? closed_view : script_dialog_opening.remove(t);
  }

  // Fires the events as the runtime would, and gives back what the shell answered. A closed
  // view fires nothing.
  navigation_args navigate_top(const std::wstring& uri, bool redirected = false, bool by_user = false) {
    navigation_args args(uri, redirected, by_user);
    args.id = redirected && last_navigation_id != 0 ? last_navigation_id : ++last_navigation_id;
    navigation_starting.fire(this, &args);
    if (!args.cancelled && !closed) document_loaded(uri);
    return args;
  }
  // A dialog the page opens (alert, confirm, prompt, beforeunload). IDL add_ScriptDialogOpening:
  // the event "only triggers if the ICoreWebView2Settings::AreDefaultScriptDialogsEnabled
  // property is set to FALSE", a setting "used when loading a new HTML document"; otherwise the
  // runtime shows its own dialog, in the system's language, which the double records and answers
  // with `runtime_answer`. With the runtime's dialogs off and no handler, the IDL does not say
  // what the page gets; the double gives it the cancel. True when the dialog was answered OK.
  bool page_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message = L"",
                   const std::wstring& default_text = L"", std::wstring* result = nullptr,
                   bool runtime_answer = false) {
    return dialog_of(source, kind, message, default_text, result, runtime_answer);
  }
  // The same dialog asked by a frame's document. IDL get_Uri: "The URI of the page that
  // requested the dialog box", the frame's document, not the view's Source.
  bool frame_dialog(const std::wstring& frame_uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind,
                    const std::wstring& message = L"", const std::wstring& default_text = L"",
                    std::wstring* result = nullptr) {
    return dialog_of(frame_uri, kind, message, default_text, result, false);
  }
  bool dialog_of(const std::wstring& asking, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message,
                 const std::wstring& default_text, std::wstring* result, bool runtime_answer) {
    if (closed) return false;
    if (runtime_dialogs_for_document) {
      runtime_dialogs.push_back(kind);
      return runtime_answer;
    }
    script_dialog_args args(kind, asking, message, default_text);
    script_dialog_opening.fire(this, &args);
    if (args.deferred) run_messages_until([&args] { return args.the_deferral.completed; });
    if (result != nullptr) *result = args.result_text;
    return args.accepted;
  }
  // The runtime carrying out the last Navigate the host asked for. The page is asked whether it
  // may be left before NavigationStarting is raised (WebView2Feedback #635, #1719): a page that
  // guards unsaved work opens its beforeunload dialog, and unless that is answered OK the
  // navigation ends there, nothing raised. Close, by contrast, "won't trigger the beforeunload
  // event" (IDL Close). True when NavigationStarting was raised and not cancelled.
  // A navigation that goes on commits its document, which unloads the page's (see
  // document_loaded), and then completes.
  bool carry_out_navigate() {
    if (navigated.empty() || closed) return false;
    const std::wstring uri = navigated.back();
    if (page_guards_unsaved_work && !page_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD)) return false;
    asked_to_leave.push_back(uri);
    if (navigate_top(uri, false, true).cancelled || closed) return false;
    complete(uri, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 0);
    return true;
  }
  // A navigation the top document starts itself: a link it follows, a script setting its
  // location. The navigate algorithm first fires the Navigation API's `navigate` event in the
  // document; a listener that cancels it ends the navigation there, before anything else.
  // Measured in Chromium 156 with the shell's scripts (tests/chromium): links to mailto:, tel:
  // and other programs' schemes fire it too, cancellable, so the watch settles them and they
  // never reach beforeunload; history.back() to another site's entry fires none (not modelled
  // here: only NavigationStarting stands there).
  // `navigate_listener` stands for the document's listeners, page code the double cannot run:
  // it answers whether one cancelled. Otherwise the runtime asks the page's beforeunload ("leave
  // this page?") before it raises NavigationStarting (WebView2Feedback #635, a maintainer: "Yes
  // this is the expected behavior"; #1719), and a GET that the handler then cancels "may" already
  // have reached its server (IDL, ICoreWebView2NavigationStartingEventArgs::Cancel; #1719): the
  // double counts its request as sent. True when the document loaded.
  bool page_navigates(const std::wstring& uri, bool by_user) {
    const std::wstring scheme = uri.substr(0, uri.find(L':'));
    if (navigate_listener && navigate_listener(uri, by_user)) return false;
    asked_to_leave.push_back(uri);
    if (scheme == L"http" || scheme == L"https") requests_sent.push_back(uri);
    navigation_args args(uri, false, by_user);
    args.id = ++last_navigation_id;
    navigation_starting.fire(this, &args);
    if (args.cancelled || closed) return false;
    document_loaded(uri);
    return true;
  }
  // A child frame's navigation. IDL, ICoreWebView2::add_FrameNavigationStarting: raised "when a
  // child frame in the WebView requests permission to navigate to a different URI. Redirects
  // trigger this operation as well"; frames never raise NavigationStarting (Microsoft Learn,
  // "Navigation events for WebView2 apps"). IDL, ICoreWebView2_18::add_LaunchingExternalUriScheme:
  // a navigation to a scheme registered with the OS raises that event "after the
  // NavigationStarting event", and launches the program unless it is cancelled. A cancelled
  // navigation goes no further. True when the frame loaded.
  bool navigate_frame(const std::wstring& uri, bool by_user = false, bool redirected = false) {
    navigation_args args(uri, redirected, by_user);
    frame_navigation_starting.fire(this, &args);
    if (args.cancelled || closed) return false;
    const std::wstring scheme = uri.substr(0, uri.find(L':'));
    for (const wchar_t* registered : {L"mailto", L"tel", L"zoommtg", L"ms-settings"}) {
      if (scheme == registered) {
        launch_external(uri);
        return false;
      }
    }
    frames_loaded.push_back(uri);
    return true;
  }
  // A request for a new window, answered once any deferral the shell took is complete.
  new_window_args open_window(const std::wstring& uri, bool by_user = true) {
    new_window_args args(uri, by_user, [this](ICoreWebView2* window) { return accepts_as_new_window(window); });
    new_window_requested.fire(this, &args);
    if (args.deferred) run_messages_until([&args] { return args.the_deferral.completed; });
    return args;
  }
  // A script that opens one window after another from one click's handler. HTML Standard, the
  // rules for choosing a navigable, step 8a: creating a new top-level traversable first
  // consumes the user activation of the opener's window; IDL, NewWindowRequested's
  // IsUserInitiated is TRUE for a window opened by script run from a click handler. So the
  // first request carries the click, and the rest, with the activation gone, do not.
  std::vector<new_window_args> script_opens_windows(const std::vector<std::wstring>& uris) {
    std::vector<new_window_args> answers;
    bool activation = true;
    for (const auto& uri : uris) {
      answers.push_back(open_window(uri, activation));
      activation = false;
    }
    return answers;
  }
  // The opener's script sets the location of the window it was given: a real new window
  // navigates; the dummy of a request handled without one goes nowhere.
  static std::optional<navigation_args> assign_location(const new_window_args& opened, const std::wstring& uri) {
    if (opened.new_window == nullptr) return std::nullopt;
    return static_cast<web_view*>(opened.new_window)->navigate_top(uri);
  }
  // IDL, COREWEBVIEW2_PROCESS_FAILED_KIND: after BROWSER_PROCESS_EXITED the view is closed and
  // "The app has to recreate a new WebView"; after RENDER_PROCESS_EXITED a new render process
  // shows an error page, and Reload (or a navigation) recovers.
  void process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) closed = true;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) error_page = true;
    process_failed_args args(kind);
    process_failed.fire(this, &args);
    if (closed) release_handlers();
  }
  // The top document's navigation to `uri` ends. A failed one commits the runtime's error page
  // under the failed address (what Source then gives); the shell's own string page commits as
  // about:blank and succeeds.
  void complete(const std::wstring& uri, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                int http_status = 0) {
    source = uri;
    error_page = !success && http_status == 0;
    content_loading_args loading(error_page);
    content_loading.fire(this, &loading);
    if (closed) return;
    navigation_completed_args args(success, status, http_status, last_navigation_id);
    navigation_completed.fire(this, &args);
  }
  // A navigation of the top document whose answer is a file to save (Content-Disposition:
  // attachment, a type the runtime does not show). WebView2Feedback #5172 and #2163: the runtime
  // raises DownloadStarting and then completes the navigation as failed, IsSuccess FALSE,
  // WebErrorStatus CONNECTION_ABORTED, HttpStatusCode 0, while the page it left stays shown
  // (Source unchanged). False when the navigation was cancelled before it got that far.
  bool navigation_becomes_download(const std::wstring& uri, bool by_user = true) {
    navigation_args starting(uri, false, by_user);
    starting.id = ++last_navigation_id;
    navigation_starting.fire(this, &starting);
    if (starting.cancelled || closed) return false;
    download_starting_args download;
    download_starting.fire(this, &download);
    downloads.push_back(uri);
    navigation_completed_args done(false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0, starting.id);
    navigation_completed.fire(this, &done);
    return true;
  }
  // A document of the page (a frame's included: IDL ICoreWebView2Frame3::add_PermissionRequested,
  // the view's handlers hear a frame's request unless a frame's handler took it) asks for a
  // permission. Left at DEFAULT, the runtime asks the user with its own prompt, recorded here.
  COREWEBVIEW2_PERMISSION_STATE permission_asked(const std::wstring& uri, COREWEBVIEW2_PERMISSION_KIND kind) {
    permission_args args(uri, kind);
    permission_requested.fire(this, &args);
    if (args.state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) runtime_prompts.push_back(kind);
    return args.state;
  }
  // A download that no navigation started (a link with the download attribute, a blob saved by
  // script): DownloadStarting alone.
  void download_without_navigation(const std::wstring& uri) {
    download_starting_args download;
    download_starting.fire(this, &download);
    downloads.push_back(uri);
  }
  // The navigation NavigateToString started, if one waits. NavigationStarting comes first, some
  // time after the call (IDL, Navigate: "the corresponding NavigationStarting event triggers
  // sometime after"), with a data: address of the text; a handler that cancels it ends it as
  // cancelled ("NavigateToString method returns 'Operation Cancelled'" when a handler cancels
  // every address but https: MicrosoftDocs/edge-developer #1172).
  void complete_string_page() {
    if (!m_string_page) return;
    const std::wstring html = *std::exchange(m_string_page, std::nullopt);
    navigation_args starting(L"data:text/html;charset=utf-8;base64,PCFET0NUWVBFIGh0bWw+", false);
    starting.id = ++last_navigation_id;
    navigation_starting.fire(this, &starting);
    if (closed) return;
    if (starting.cancelled) {
      navigation_completed_args cancelled(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0, starting.id);
      navigation_completed.fire(this, &cancelled);
      return;
    }
    strings.push_back(html);
    source = L"about:blank";
    error_page = false;
    navigation_completed_args args(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 0, starting.id);
    navigation_completed.fire(this, &args);
  }
  // A link to a scheme the system has a program for; the launch happens unless the shell
  // cancels it.
  external_scheme_args launch_external(const std::wstring& uri) {
    external_scheme_args args(uri);
    external_asked.push_back(uri);
    launching_external_scheme.fire(this, &args);
    if (!args.cancelled && !closed) launched.push_back(uri);
    return args;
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
  void close() {
    closed = true;
    release_handlers();
  }

  bool has_settings = true;
  settings the_settings;
  std::vector<std::wstring> scripts;
  std::size_t scripts_ready = 0;                   // completed registrations, in order
  std::map<std::size_t, HRESULT> script_failures;  // by the script's place in `scripts`
  std::vector<std::wstring> navigated;
  std::vector<std::size_t> scripts_at_navigation;  // how many scripts each navigation's document runs
  std::vector<std::wstring> loaded;                // navigations of the page that were not cancelled
  std::vector<std::wstring> launched;              // programs started for external schemes
  std::vector<std::wstring> external_asked;        // LaunchingExternalUriScheme raised
  std::vector<std::wstring> frames_loaded;         // frames' navigations that were not cancelled
  std::function<bool(const std::wstring& uri, bool by_user)> navigate_listener;  // the document's
  std::vector<std::wstring> asked_to_leave;        // navigations the page was asked to allow
  std::vector<std::wstring> requests_sent;         // navigations whose request left
  // Stands for the page's code: a beforeunload handler that asks to stay, on a page the user
  // has used (the runtime asks for no other).
  bool page_guards_unsaved_work = false;
  std::vector<COREWEBVIEW2_SCRIPT_DIALOG_KIND> runtime_dialogs;  // the runtime's own, shown
  bool runtime_dialogs_for_document = true;  // the setting as the shown document loaded
  int reloads = 0;
  int stops = 0;
  bool error_page = false;
  bool closed = false;
  const void* made_by = nullptr;  // the environment that made the view
  std::function<void()> release_controller_handlers;  // set by the view's controller
  std::vector<std::wstring> resource_filters;
  std::vector<std::string> posted;
  std::wstring source;
  std::vector<std::wstring> strings;   // pages given by NavigateToString
  std::vector<std::wstring> executed;  // scripts given to ExecuteScript
  std::vector<std::wstring> downloads;  // downloads the runtime started
  // What the shown document's script hears of its own end and visibility, in order.
  std::vector<std::string> page_events;
  bool page_visible = true;  // the controller's IsVisible
  UINT64 last_navigation_id = 0;        // the latest navigation's id; 0 before any
  event_handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  event_handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  event_handlers<ICoreWebView2ContentLoadingEventHandler> content_loading;
  event_handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
  event_handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  event_handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
  event_handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
  event_handlers<ICoreWebView2ProcessFailedEventHandler> process_failed;
  event_handlers<ICoreWebView2LaunchingExternalUriSchemeEventHandler> launching_external_scheme;
  event_handlers<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening;
  event_handlers<ICoreWebView2DownloadStartingEventHandler> download_starting;
  event_handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
  std::vector<COREWEBVIEW2_PERMISSION_KIND> runtime_prompts;  // the runtime's own questions shown

 private:
  // HTML Standard, "unload a document": the document a navigation leaves gets pagehide, then
  // visibilitychange if it was still visible, then unload. Close gives it none of them (IDL
  // Close: it "won't trigger the beforeunload event"; WebView2Feedback #4872, #1710: no unload
  // or pagehide either).
  void document_loaded(const std::wstring& uri) {
    if (!loaded.empty()) {
      page_events.emplace_back("pagehide");
      if (page_visible) page_events.emplace_back("visibilitychange:hidden");
      page_events.emplace_back("unload");
    }
    loaded.push_back(uri);
    runtime_dialogs_for_document = the_settings.default_script_dialogs;
  }
  static LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<web_view*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_APP && self != nullptr) {
      self->complete_scripts();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  void complete_scripts() {
    while (!m_pending.empty() && !closed) {
      const std::size_t index = scripts_ready;
      const auto handler = m_pending.front();
      m_pending.pop_front();
      const auto failure = script_failures.find(index);
      const HRESULT result = failure != script_failures.end() ? failure->second : S_OK;
      if (SUCCEEDED(result)) ++scripts_ready;
      const std::wstring id = L"script-" + std::to_wstring(index);
      if (handler) handler->Invoke(result, SUCCEEDED(result) ? id.c_str() : nullptr);
    }
  }
  bool accepts_as_new_window(ICoreWebView2* window) const {
    const auto* given = static_cast<const web_view*>(window);
    return given != this && given->made_by == made_by && given->navigated.empty() && !given->closed;
  }
  void release_handlers() {
    if (release_controller_handlers) release_controller_handlers();
    navigation_starting.clear();
    frame_navigation_starting.clear();
    new_window_requested.clear();
    web_resource_requested.clear();
    web_message_received.clear();
    process_failed.clear();
    navigation_completed.clear();
    content_loading.clear();
    launching_external_scheme.clear();
    script_dialog_opening.clear();
    download_starting.clear();
    permission_requested.clear();
    m_pending.clear();
  }

  HWND m_queue = nullptr;
  std::deque<ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>> m_pending;
  std::optional<std::wstring> m_string_page;  // NavigateToString's, not yet started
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
// - Once its view is closed (the browser process ended, or Close), the controller's methods
//   fail as the view's do and its handlers are released (see closed_view above).
class controller final : public stub_ICoreWebView2Controller2 {
 public:
  explicit controller(web_view& view) : m_view(view) {
    m_view.release_controller_handlers = [this] { move_focus_requested.clear(); };
  }
  controller(const controller&) = delete;
  controller& operator=(const controller&) = delete;
  ~controller() { m_view.release_controller_handlers = nullptr; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (m_view.closed) return closed_view;
    focus_moves.push_back(reason);
    page_focused = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return m_view.closed ? closed_view : move_focus_requested.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken t) override {
    return m_view.closed ? closed_view : move_focus_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override {
    if (m_view.closed) return closed_view;
    *value = visible ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    if (m_view.closed) return closed_view;
    if (visible != (value != FALSE)) {
      visible = value != FALSE;
      ++visibility_changes;
      m_view.page_visible = visible;
      m_view.page_events.emplace_back(visible ? "visibilitychange:visible" : "visibilitychange:hidden");
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) override {
    if (m_view.closed) return closed_view;
    *value = background;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    if (m_view.closed) return closed_view;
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
    if (m_view.closed) return closed_view;
    *view = &m_view;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    if (m_view.closed) return closed_view;
    bounds = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* value) override {
    if (m_view.closed) return closed_view;
    *value = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* window) override {
    if (m_view.closed) return closed_view;
    *window = parent;
    return S_OK;
  }
  // IDL: "The app should call this method ... when the parent window position changes ... needed
  // for accessibility and certain dialogs in WebView to work correctly."
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    if (m_view.closed) return closed_view;
    ++position_notices;
    return S_OK;
  }
  int position_notices = 0;
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    m_view.close();
    return S_OK;
  }
  [[nodiscard]] web_view& view() const { return m_view; }
  RECT bounds{};
  HWND parent = nullptr;
  bool closed = false;  // closed by the shell

 private:
  web_view& m_view;
};

// A web view with its controller, as the environment makes them after the first.
struct made_view {
  web_view view;
  controller control{view};
};

class environment final : public stub_ICoreWebView2Environment {
 public:
  explicit environment(controller& first) : m_controller(first) {}
  // The first controller is the one given; later ones are new views of this environment.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (FAILED(controller_result)) {
      handler->Invoke(controller_result, nullptr);
      return S_OK;
    }
    controller* next = &m_controller;
    if (m_first_given) {
      made.push_back(std::make_unique<made_view>());
      next = &made.back()->control;
    }
    m_first_given = true;
    next->parent = parent;
    next->view().made_by = this;
    handler->Invoke(S_OK, next);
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
  std::deque<std::unique_ptr<made_view>> made;

 private:
  controller& m_controller;
  bool m_first_given = false;
};

// The runtime's own processes as the session ends. WebView2Feedback #3700: the runtime's
// processes receive WM_QUERYENDSESSION themselves and end there, so the host's views get
// ProcessFailed with BROWSER_PROCESS_EXITED while the session ends, whether or not the host has
// seen the message yet; #3574: a new environment made after that fails with 0x80070270 until the
// session is over. A hidden top-level window of the test's thread stands for those processes:
// it gets the message as every top-level window does.
inline constexpr HRESULT session_ending_refusal = static_cast<HRESULT>(0x80070270);

class runtime_processes {
 public:
  explicit runtime_processes(std::function<void()> end_views) : m_end_views(std::move(end_views)) {
    WNDCLASSEXW registered{};
    registered.cbSize = sizeof registered;
    registered.lpfnWndProc = &runtime_processes::procedure;
    registered.hInstance = ::GetModuleHandleW(nullptr);
    registered.lpszClassName = window_class;
    ::RegisterClassExW(&registered);  // once per process; later calls fail harmlessly
    m_window = ::CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~runtime_processes() {
    if (m_window != nullptr) ::DestroyWindow(m_window);
  }
  runtime_processes(const runtime_processes&) = delete;
  runtime_processes& operator=(const runtime_processes&) = delete;
  [[nodiscard]] HWND window() const noexcept { return m_window; }
  static constexpr const wchar_t* window_class = L"QuillaneTestRuntimeProcesses";
  bool session_ending = false;

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<runtime_processes*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == WM_QUERYENDSESSION) {
      self->session_ending = true;
      if (self->m_end_views) self->m_end_views();
      return TRUE;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  std::function<void()> m_end_views;
  HWND m_window = nullptr;
};

// A runtime the shell starts again after the first: its environment, controller and view.
struct restarted_runtime {
  web_view view;
  controller control{view};
  environment env{control};
};

}  // namespace quillane::shell::win32::testing
