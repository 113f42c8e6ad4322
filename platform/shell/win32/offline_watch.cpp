#include "offline_watch.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "com_object.h"
#include "timer_wait.h"
#include "wide_text.h"

namespace quillane::shell::win32 {

namespace {

constexpr UINT_PTR retry_timer = 1;
constexpr UINT_PTR answer_timer = 2;

// Whether the machine has a network: a default route, IPv4 or IPv6, as GLib's monitor has it on
// Linux. An address that comes or goes beside it (a VPN's, a virtual machine's) is not the
// network coming back.
bool machine_has_network() {
  MIB_IPFORWARD_TABLE2* table = nullptr;
  if (::GetIpForwardTable2(AF_UNSPEC, &table) != NO_ERROR || table == nullptr) {
    return true;  // unknown: as before, any change may be the network's return
  }
  bool found = false;
  for (ULONG i = 0; i < table->NumEntries && !found; ++i) {
    found = table->Table[i].DestinationPrefix.PrefixLength == 0;
  }
  ::FreeMibTable(table);
  return found;
}

// Read here, on the system's thread, and carried in the message's wparam.
void WINAPI routes_changed(void* window, MIB_IPFORWARD_ROW2*, MIB_NOTIFICATION_TYPE) {
  ::PostMessageW(static_cast<HWND>(window), network_changed_message, machine_has_network() ? 1 : 0, 0);
}

}  // namespace

load_error load_error_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return load_error::no_network;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return load_error::name_not_resolved;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return load_error::connection_refused;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    // "The server returned an invalid or unrecognized response" (the enum's documentation): an
    // answer broken off in its status line or headers, or none, is no answer of the service's
    // when no HTTP status came with it (a proxy or a link that breaks every answer).
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return load_error::connection_reset;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return load_error::timed_out;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return load_error::certificate;
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return load_error::cancelled;
    // With an HTTP status these are the service's answer, and its page stays (the core decides).
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN:
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR:
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
      return load_error::failed;
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED:
      return load_error::proxy_authentication;
    default:
      return load_error::other;
  }
}

std::unique_ptr<offline_watch> offline_watch::attach(ICoreWebView2* view, navigation_settings settings, url address) {
  auto watch = std::make_unique<offline_watch>(key{}, view, std::move(settings), std::move(address));
  if (!watch->m_window || !watch->m_completed) {
    return nullptr;
  }
  return watch;
}

offline_watch::offline_watch(key, ICoreWebView2* view, navigation_settings settings, url address)
    : m_view(view), m_settings(std::move(settings)), m_address(std::move(address)) {
  WNDCLASSEXW registered{};
  registered.cbSize = sizeof registered;
  registered.lpfnWndProc = &offline_watch::procedure;
  registered.hInstance = ::GetModuleHandleW(nullptr);
  registered.lpszClassName = offline_watch::window_class;
  ::RegisterClassExW(&registered);  // fails harmlessly when an earlier view registered it
  m_window.reset(::CreateWindowExW(0, offline_watch::window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr));
  if (!m_window) {
    return;
  }
  ::SetWindowLongPtrW(m_window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_completed.subscribe(m_view.Get(), [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
    completed(args);
    return S_OK;
  });
  // Without these the runtime's own wait stands: refused, they cost only the limit.
  m_starting.subscribe(m_view.Get(), [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
    starting(args);
    return S_OK;
  });
  m_content_loading.subscribe(m_view.Get(), [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
    answer_began();
    return S_OK;
  });
  watch_downloads();
  m_retry.network_changed(machine_has_network(), std::chrono::steady_clock::now());
  watch_addresses();
}

// WebView2Feedback #5172, #2163: a navigation whose answer the runtime saves as a file completes
// with IsSuccess FALSE, WebErrorStatus CONNECTION_ABORTED and HttpStatusCode 0, the page it left
// still shown. DownloadStarting (ICoreWebView2_4) comes before that completion and names no
// navigation: the one under way is the one that became the download.
void offline_watch::watch_downloads() {
  ComPtr<ICoreWebView2_4> view4;
  if (SUCCEEDED(m_view.As(&view4)) && view4) {
    m_download.subscribe(view4.Get(), [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*) -> HRESULT {
      m_download_of = m_under_way;
      return S_OK;
    });
  }
}

// A load leaves the window's own page (the user's «Reintentar», the page's link): a try is on
// its way, and the schedule waits for its end. A scheduled try would otherwise run its script
// in the document that load brings (IDL ExecuteScript: during a navigation the script runs in
// the new document) and load the service a second time.
void offline_watch::try_under_way() {
  if (m_showing && !m_own_page) {
    m_retry.load_started();
    schedule();
  }
}

bool offline_watch::became_download(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  const bool known = SUCCEEDED(args->get_NavigationId(&id));
  const bool download = known && m_download_of == id;
  if (known && m_under_way == id) m_under_way.reset();
  if (download) m_download_of.reset();
  return download;
}

offline_watch::~offline_watch() {
  m_completed.reset();  // first: nothing of the watch is told of a navigation from here on
  m_starting.reset();
  m_content_loading.reset();
  m_download.reset();
  stop_watching_addresses();
  if (m_window) {
    ::KillTimer(m_window.get(), retry_timer);
    ::SetWindowLongPtrW(m_window.get(), GWLP_USERDATA, 0);
  }
}

// NavigationCompleted is the top document's only (frames have FrameNavigationCompleted). The
// IDL: IsSuccess is FALSE for "failures due to no network, DNS lookup failure, HTTP server
// responds with 4xx" and for cancelled navigations; HttpStatusCode is 0 when no answer came.
void offline_watch::completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  const bool gave_up = std::exchange(m_gave_up, false);
  answer_began();
  const bool download = became_download(args);
  if (m_own_page) {
    m_own_page = false;
    m_showing = true;
    return;
  }
  BOOL success = FALSE;
  if (FAILED(args->get_IsSuccess(&success)) || success != FALSE) {
    m_showing = false;
    m_retry.reached();
    schedule();
    return;
  }
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_WebErrorStatus(&status);
  int http_status = 0;
  ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2;
  if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&args2))) && args2) {
    args2->get_HttpStatusCode(&http_status);
  }
  // The failed address is what the view shows now, in the runtime's own error page.
  co_task_string source;
  const auto target = SUCCEEDED(m_view->get_Source(source.put())) && source ? parse_url(to_utf8(source.get()))
                                                                            : parse_url("");
  // Stopped here for want of an answer: the runtime says only that the load broke off.
  const load_error error = gave_up ? load_error::timed_out : load_error_of(status);
  const failed_load load{true, http_status != 0, error, download};
  const failed_load_page page = target ? page_for_failed_load(load, *target, m_settings) : failed_load_page::none;
  if (page == failed_load_page::none) {
    // A try from the page that failed some other way leaves the page to try again.
    if (m_showing && !load.answered && !download) {
      m_retry.unreachable(std::chrono::steady_clock::now());
      schedule();
    }
    return;
  }
  if (page == failed_load_page::offline) {
    m_retry.unreachable(std::chrono::steady_clock::now());
  } else {
    m_retry.refused_certificate();
  }
  show(page, error);
}

// The window's own loads of the application address (the first, the tries, the button's) and
// their redirects: the runtime waits minutes or for ever for a service that never answers.
void offline_watch::starting(ICoreWebView2NavigationStartingEventArgs* args) {
  BOOL cancelled = FALSE;
  BOOL redirected = FALSE;
  co_task_string uri;
  const auto target = SUCCEEDED(args->get_Uri(uri.put())) && uri ? parse_url(to_utf8(uri.get())) : parse_url("");
  args->get_Cancel(&cancelled);
  args->get_IsRedirected(&redirected);
  UINT64 id = 0;
  if (SUCCEEDED(args->get_NavigationId(&id))) m_under_way = id;
  // The navigation's own handler, subscribed first, has decided: a refused one loads nothing.
  if (cancelled == FALSE) try_under_way();
  const bool own = target && target->href() == m_address.href();
  const bool followed = target && redirected != FALSE && m_deadline.give_up_at();
  ::KillTimer(m_window.get(), answer_timer);
  if (cancelled != FALSE || (!own && !followed)) {
    m_deadline.load_ended();
    return;
  }
  m_gave_up = false;
  m_deadline.load_started(*target, m_settings, std::chrono::steady_clock::now());
  arm_answer_timer();
}

void offline_watch::arm_answer_timer() {
  const auto at = m_deadline.give_up_at();
  if (!at) {
    return;
  }
  ::SetTimer(m_window.get(), answer_timer, std::max<UINT>(USER_TIMER_MINIMUM, milliseconds_until(*at)), nullptr);
}

void offline_watch::answer_began() {
  m_deadline.load_ended();
  ::KillTimer(m_window.get(), answer_timer);
}

void offline_watch::give_up() {
  if (!m_deadline.expired(std::chrono::steady_clock::now())) {
    arm_answer_timer();  // early, or no longer waiting
    return;
  }
  m_deadline.load_ended();
  m_gave_up = SUCCEEDED(m_view->Stop());
}

// In place of the runtime's error page. The page is left with location.replace, by its button
// or by the next try, so it never stays behind in the history.
void offline_watch::show(failed_load_page page, load_error error) {
  const std::string html = failed_load_page_html(page, error, m_address);
  record_failed_load_page(m_settings.log, page, error);
  m_own_page = SUCCEEDED(m_view->NavigateToString(to_wide(html).c_str()));
  m_own_page_starting = m_own_page;
  schedule();
}

// NavigationStarting comes for the page some time after NavigateToString returns, as it does
// for Navigate (IDL: "the corresponding NavigationStarting event triggers sometime after").
bool offline_watch::own_navigation(std::wstring_view uri) {
  if (!m_own_page_starting || !uri.starts_with(L"data:text/html")) {
    return false;
  }
  m_own_page_starting = false;
  return true;
}

void offline_watch::set_visible(bool visible) {
  m_retry.set_visible(visible, std::chrono::steady_clock::now());
  schedule();
}

void offline_watch::try_again() {
  if (!m_retry.due(std::chrono::steady_clock::now())) {
    schedule();
    return;
  }
  m_retry.load_started();
  record_offline_try(m_settings.log);
  if (m_showing) {
    const std::string script = "location.replace(" + nlohmann::json(m_address.href()).dump() + ");";
    m_view->ExecuteScript(to_wide(script).c_str(), nullptr);
  } else {
    m_view->Navigate(to_wide(m_address.href()).c_str());
  }
}

void offline_watch::schedule() {
  ::KillTimer(m_window.get(), retry_timer);
  const auto next = m_retry.next_try();
  if (!next) {
    return;
  }
  ::SetTimer(m_window.get(), retry_timer, std::max<UINT>(USER_TIMER_MINIMUM, milliseconds_until(*next)), nullptr);
}

// NotifyRouteChange2 for both families: NotifyAddrChange hears IPv4 alone, and a network that
// comes back over IPv6 only would never be heard. A change of routes is what machine_has_network
// reads. The system calls back on a thread of its own, once per change, with no call again to
// make; the message takes the news to the view's thread.
void offline_watch::watch_addresses() {
  if (m_notify != nullptr) {
    return;
  }
  if (::NotifyRouteChange2(AF_UNSPEC, &routes_changed, m_window.get(), FALSE, &m_notify) != NO_ERROR) {
    m_notify = nullptr;
  }
}

void offline_watch::stop_watching_addresses() {
  if (m_notify != nullptr) {
    ::CancelMibChangeNotify2(m_notify);  // returns once no callback is under way
    m_notify = nullptr;
  }
}

LRESULT CALLBACK offline_watch::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<offline_watch*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message == WM_TIMER && wparam == answer_timer) {
    ::KillTimer(window, answer_timer);
    self->give_up();
    return 0;
  }
  if (self != nullptr && message == WM_TIMER && wparam == retry_timer) {
    ::KillTimer(window, retry_timer);
    self->try_again();
    return 0;
  }
  if (self != nullptr && message == network_changed_message) {
    self->m_retry.network_changed(wparam != 0, std::chrono::steady_clock::now());
    self->schedule();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace quillane::shell::win32
