#include "web_view_host.h"

#include <shlwapi.h>

#include <cstdio>
#include <utility>

#include "app_badge.h"
#include "bootstrap.h"
#include "bridge.h"
#include "com_object.h"
#include "local_response.h"
#include "main_window.h"
#include "navigation.h"
#include "navigation_rules.h"
#include "navigation_watch.h"
#include "page_texts.h"
#include "script_text.h"
#include "url.h"
#include "wide_text.h"
#include "win32_handles.h"
#include "window_messages.h"

namespace quillane::shell::win32 {

namespace {

// Where the window asks the page to go when the user closes it: nothing is loaded from it.
constexpr std::string_view closing_address = "about:blank";

constexpr const wchar_t* prototype_freezing = L"Object.freeze(Object.prototype);";

// A window.open() with no address, or the blank page, gives the page a window to write to or
// move later; any other address is the new window's own.
bool is_blank_window_address(const wchar_t* uri) {
  return uri == nullptr || *uri == L'\0' || std::wstring_view(uri) == L"about:blank";
}

// Links to schemes that another program has registered with the system (mailto:, tel:, any
// program's own) would start that program after the runtime's own "open?" prompt; a window of
// this program never starts another program. The navigation rules cancel every navigation to
// one before it gets this far; this holds should the runtime launch one some other way.
HRESULT refuse_external_scheme(ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
  args->put_Cancel(TRUE);
  return S_OK;
}

// A window that the throwaway view's page opens in turn: the runtime's dummy.
HRESULT open_no_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);
  return S_OK;
}

std::optional<EventRegistrationToken> guard_external_schemes(ICoreWebView2* view, HRESULT& hr) {
  hr = S_OK;
  ComPtr<ICoreWebView2_18> view18;
  // A runtime without the event has no way to refuse; it still asks the user first.
  if (FAILED(view->QueryInterface(IID_PPV_ARGS(&view18))) || !view18) {
    return std::nullopt;
  }
  EventRegistrationToken token{};
  hr = view18->add_LaunchingExternalUriScheme(
      make_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(&refuse_external_scheme).Get(), &token);
  if (FAILED(hr)) {
    return std::nullopt;
  }
  return token;
}

void unguard_external_schemes(ICoreWebView2* view, EventRegistrationToken token) {
  ComPtr<ICoreWebView2_18> view18;
  if (SUCCEEDED(view->QueryInterface(IID_PPV_ARGS(&view18))) && view18) {
    view18->remove_LaunchingExternalUriScheme(token);
  }
}

// What a navigation event's arguments say, for the rules; nothing when the runtime gives no
// address or it does not parse, which the rules would never let go on.
std::optional<navigation_request> request_of(ICoreWebView2NavigationStartingEventArgs* args, navigation_place place);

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

// The document that sent a web message, when it is the one the view shows. Only the top
// document's messages reach this event and the runtime says which document sent it; one from a
// document since left is stale.
std::optional<url> shown_sender(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
  co_task_string source;
  co_task_string shown;
  if (FAILED(args->get_Source(source.put())) || !source || FAILED(sender->get_Source(shown.put())) || !shown ||
      std::wstring_view(source.get()) != std::wstring_view(shown.get())) {
    return std::nullopt;
  }
  auto parsed = parse_url(to_utf8(source.get()));
  if (!parsed) {
    return std::nullopt;
  }
  return std::move(*parsed);
}

std::optional<navigation_request> request_of(ICoreWebView2NavigationStartingEventArgs* args, navigation_place place) {
  auto target = address_of(args);
  if (!target) {
    return std::nullopt;
  }
  // The runtime counts its own Navigate calls as the user's; the shell never navigates a frame.
  BOOL by_user = FALSE;
  BOOL redirected = FALSE;
  const bool in_gesture = SUCCEEDED(args->get_IsUserInitiated(&by_user)) && by_user != FALSE;
  const bool redirect = SUCCEEDED(args->get_IsRedirected(&redirected)) && redirected != FALSE;
  return navigation_request{std::move(*target), place, redirect, false, in_gesture};
}

// A frame's navigation: it loads in place, or not at all, as the rules say.
HRESULT settle_frame_navigation(navigation_rules& rules, ICoreWebView2NavigationStartingEventArgs* args) {
  const auto request = request_of(args, navigation_place::frame);
  if (!request || rules.decide(*request) != navigation_answer::proceed) {
    args->put_Cancel(TRUE);
  }
  return S_OK;
}

std::wstring response_headers(const local_response& answer, const web_view_wiring& wiring) {
  std::string headers = "Content-Type: " + answer.content_type;
  if (!answer.content_security_policy.empty()) {
    headers += "\r\nContent-Security-Policy: " + answer.content_security_policy;
  }
  for (const auto& [name, value] : wiring.extra_headers) {
    headers += "\r\n" + name + ": " + value;
  }
  return to_wide(headers);
}

// The answer to one request for local content: the page with a fresh nonce, or a plain
// server error when no random bytes can be had.
ComPtr<ICoreWebView2WebResourceResponse> local_content_response(ICoreWebView2Environment* environment,
                                                                const web_view_wiring& wiring, const url& address) {
  auto prepared = prepare_local_response(wiring.assets, address.pathname(), wiring.content_security_policy);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (!prepared) {
    environment->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", &response);
    return response;
  }
  ComPtr<IStream> body;
  body.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(prepared->body.data()),
                                  static_cast<UINT>(prepared->body.size())));
  if (!body) {
    environment->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", &response);
    return response;
  }
  const std::wstring headers = response_headers(*prepared, wiring);
  environment->CreateWebResourceResponse(body.Get(), 200, L"OK", headers.c_str(), &response);
  return response;
}

}  // namespace

failure hresult_error(std::string_view what, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return make_error(error_code::shell_failure, std::string(what) + " (" + code + ")");
}

std::string top_level_only(const std::string& script) {
  // window.top cannot be redefined by a page, and nothing of the page has run yet.
  return "if (window === window.top) {\n" + script + "\n}";
}

std::string top_level_bootstrap(const std::string& script) {
  // The page script's window hands bridge addresses over as web messages (web_message_bridge.js).
  return top_level_only("(" + in_bridge_window(script) + ")((" +
                        std::string(without_line_breaks_at_end(web_message_bridge_template())) +
                        ")(window.chrome && window.chrome.webview));");
}

std::string top_level_service_worker_notifications() {
  std::string_view script = service_worker_notifications_template();
  while (!script.empty() && (script.back() == '\n' || script.back() == '\r')) script.remove_suffix(1);
  return top_level_only(std::string(script) + "();");
}

std::string top_level_app_badge(std::string_view secret) {
  return top_level_only(web_message_app_badge("window.chrome && window.chrome.webview", secret));
}

std::string top_level_navigation_watch(const navigation_settings& settings, std::string_view secret) {
  // The channel is the one the bridge and the command channel use, taken the same way.
  return top_level_only(web_message_navigation_watch(settings, "window.chrome && window.chrome.webview", secret));
}

web_view_host::web_view_host(key, ComPtr<ICoreWebView2Environment> environment, ComPtr<ICoreWebView2Controller> controller,
                             ComPtr<ICoreWebView2> web_view, web_view_wiring wiring)
    : m_environment(std::move(environment)),
      m_controller(std::move(controller)),
      m_web_view(std::move(web_view)),
      m_wiring(std::move(wiring)) {}

result<std::unique_ptr<web_view_host>> web_view_host::attach(ICoreWebView2Environment* environment,
                                                            ICoreWebView2Controller* controller,
                                                            web_view_wiring wiring) {
  if (environment == nullptr || controller == nullptr) {
    return make_error(error_code::shell_failure, "no web view to wire");
  }
  ComPtr<ICoreWebView2> web_view;
  if (const HRESULT hr = controller->get_CoreWebView2(&web_view); FAILED(hr) || !web_view) {
    return hresult_error("the web view is missing", hr);
  }
  auto host = std::make_unique<web_view_host>(key{}, environment, controller, std::move(web_view), std::move(wiring));
  if (auto installed = host->install(); !installed) {
    return installed.error();
  }
  return host;
}

result<success> web_view_host::install_scripts() {
  // Freezing first, so that nothing running after it, the bootstrap script included, can add
  // to the base prototype; in every frame.
  const std::wstring command_page = command_page_script();
  const std::wstring page = m_wiring.bootstrap_script ? to_wide(top_level_bootstrap(*m_wiring.bootstrap_script)) : L"";
  // The same random source as the page's nonce; without it the watch's messages could be forged.
  if (m_wiring.watch_secret.empty()) {
    result<std::string> secret = make_nonce();
    if (!secret) {
      return secret.error();
    }
    m_wiring.watch_secret = std::move(*secret);
  }
  const std::wstring watch = to_wide(top_level_navigation_watch(m_wiring.navigation, m_wiring.watch_secret));
  // The service worker's notifications take the page script's Notification, so they need it.
  const std::wstring service_worker = to_wide(top_level_service_worker_notifications());
  const std::wstring badge = to_wide(top_level_app_badge(m_wiring.watch_secret));
  const wchar_t* const texts[] = {m_wiring.freeze_prototype ? prototype_freezing : nullptr,
                                  command_page.c_str(),
                                  m_wiring.bootstrap_script ? page.c_str() : nullptr,
                                  watch.c_str(),
                                  m_wiring.bootstrap_script ? service_worker.c_str() : nullptr,
                                  badge.c_str()};
  constexpr int count = 6;
  static constexpr const char* refused[count] = {
      "the prototype freezing script was refused", "the command channel's script was refused",
      "the page script was refused",               "the navigation watch was refused",
      "the service worker notifications script was refused", "the badge script was refused"};
  // The runtime takes a script in its own time: a document loaded before it has answered runs
  // without it. Shared with the handlers, which may answer after a failed wait has returned;
  // E_PENDING until then.
  struct answers {
    HRESULT of[count] = {S_OK, S_OK, S_OK, S_OK, S_OK, S_OK};
    int awaited = 0;
  };
  const auto answered = std::make_shared<answers>();
  for (int i = 0; i < count; ++i) {
    if (texts[i] == nullptr) {
      continue;
    }
    answered->of[i] = E_PENDING;
    ++answered->awaited;
    const HRESULT hr = m_web_view->AddScriptToExecuteOnDocumentCreated(
        texts[i], make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                      [answered, i](HRESULT outcome, LPCWSTR) -> HRESULT {
                        answered->of[i] = outcome;
                        --answered->awaited;
                        return S_OK;
                      })
                      .Get());
    if (FAILED(hr)) {
      return hresult_error(refused[i], hr);
    }
  }
  if (!pump_until([&answered] { return answered->awaited == 0; })) {
    return make_error(error_code::shell_failure, "the program was closed while the web view was starting");
  }
  for (int i = 0; i < count; ++i) {
    if (FAILED(answered->of[i])) {
      return hresult_error(refused[i], answered->of[i]);
    }
  }
  return success{};
}

result<success> web_view_host::install() {
  if (auto scripts = install_scripts(); !scripts) {
    return scripts.error();
  }

  // The runtime turns its developer tools on by default; a user's window keeps them to
  // developer builds. A runtime that cannot say so still shows the page.
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(m_web_view->get_Settings(&settings)) && settings) {
    settings->put_AreDevToolsEnabled(m_wiring.developer_tools ? TRUE : FALSE);
    // The page's dialogs are the program's (ScriptDialogOpening below), so that leaving a page
    // that guards unsaved work asks the program's question, in Spanish. The runtime reads this
    // as each document loads, so it is set before the first.
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  }

  // Until the page paints, the view shows this colour; white by default. Every view the
  // window has shows the application's.
  ComPtr<ICoreWebView2Controller2> controller2;
  if (m_wiring.config != nullptr && SUCCEEDED(m_controller.As(&controller2)) && controller2) {
    const rgb_colour colour = m_wiring.config->background_colour;
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, colour.red, colour.green, colour.blue});
  }

  // The top-level document's navigations, redirects included, and the frames' each have their
  // event; the rules decide both. By the time the top document's comes, the runtime has asked
  // the page whether it may be left, and a GET it cancels may already have reached its server:
  // the page's watch settles its own navigations first, and this decides the rest (redirects, a
  // frame's link to the top, a page without the watch). The shell sees no press inside the
  // page: the runtime's word that the user started something stands for one.
  m_hook = std::make_shared<navigation_hook>(std::move(m_wiring.hook));
  m_rules = std::make_shared<navigation_rules>(m_wiring.navigation, *m_hook, navigation_rules::presses::engine_word);
  EventRegistrationToken token{};
  HRESULT hr = m_web_view->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            // The window's own page when the service cannot be reached (offline_watch.h).
            co_task_string uri;
            if (m_offline && SUCCEEDED(args->get_Uri(uri.put())) && uri && m_offline->own_navigation(uri.get())) {
              return S_OK;
            }
            // The page has let itself be left for the close: the window goes, the page stays as
            // it is until then.
            if (const auto target = address_of(args); m_closing && target && target->href() == closing_address) {
              m_closing = false;
              args->put_Cancel(TRUE);
              ::PostMessageW(m_wiring.browser_exited_to, page_left_message, 0, 0);
              return S_OK;
            }
            const auto request = request_of(args, navigation_place::top_document);
            if (!request || m_rules->decide(*request) != navigation_answer::proceed) {
              args->put_Cancel(TRUE);
            }
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) {
    return hresult_error("the navigation hook was refused", hr);
  }
  m_navigation_starting = token;

  hr = m_web_view->add_FrameNavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [rules = m_rules](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            return settle_frame_navigation(*rules, args);
          })
          .Get(),
      &token);
  if (FAILED(hr)) {
    return hresult_error("the frame navigation hook was refused", hr);
  }
  m_frame_navigation_starting = token;

  // Never a second window: the request is always handled here, and the rules say whether its
  // address loads in this one. A blank one the user asked for gets a window no one sees, whose
  // first address is taken as the request's.
  ICoreWebView2* view = m_web_view.Get();
  hr = m_web_view->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [this, view](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            args->put_Handled(TRUE);
            BOOL by_user = FALSE;
            const bool in_gesture = SUCCEEDED(args->get_IsUserInitiated(&by_user)) && by_user != FALSE;
            co_task_string uri;
            if (in_gesture && SUCCEEDED(args->get_Uri(uri.put())) && is_blank_window_address(uri.get())) {
              open_throwaway(args);
              return S_OK;
            }
            auto target = address_of(args);
            if (!target) {
              return S_OK;
            }
            const std::wstring address = to_wide(target->href());
            const navigation_request request{std::move(*target), navigation_place::top_document, false, true,
                                             in_gesture};
            if (m_rules->decide(request) == navigation_answer::load_in_window) {
              view->Navigate(address.c_str());
            }
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) {
    return hresult_error("the new-window handler was refused", hr);
  }
  m_new_window = token;

  // Local content: every request of the shell's scheme, from any frame or resource kind.
  const std::wstring filter = std::wstring(local_content_scheme) + L":*";
  hr = m_web_view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(hr)) {
    return hresult_error("the local content filter was refused", hr);
  }
  ICoreWebView2Environment* environment = m_environment.Get();
  const web_view_wiring* wiring = &m_wiring;
  hr = m_web_view->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
          [environment, wiring](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2WebResourceRequest> request;
            if (FAILED(args->get_Request(&request)) || !request) {
              return S_OK;
            }
            const auto address = address_of(request.Get());
            if (!address || address->scheme() != to_utf8(local_content_scheme)) {
              return S_OK;
            }
            if (auto response = local_content_response(environment, *wiring, *address)) {
              args->put_Response(response.Get());
            }
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) {
    return hresult_error("the local content handler was refused", hr);
  }
  m_resource_requested = token;

  hr = m_web_view->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            answer_web_message(sender, args);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) {
    return hresult_error("the command channel was refused", hr);
  }
  m_web_message = token;

  // The page's process died: the window starts again on the application address, unless it
  // keeps dying, and then keeps what the runtime shows. When the browser process itself is gone,
  // the runtime has closed this view: the window makes a new one, under the same rule.
  hr = m_web_view->add_ProcessFailed(
      make_handler<ICoreWebView2ProcessFailedEventHandler>(
          [this](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (FAILED(args->get_ProcessFailedKind(&kind))) {
              return S_OK;
            }
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
              ::PostMessageW(m_wiring.browser_exited_to, browser_exited_message, 0, 0);
              return S_OK;
            }
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED && !m_address.empty() &&
                m_wiring.crashes != nullptr && m_wiring.crashes->reload_after_crash(crash_recovery::clock::now())) {
              sender->Navigate(to_wide(m_address).c_str());
            }
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) {
    return hresult_error("the process watch was refused", hr);
  }
  m_process_failed = token;

  // Each dialog waits for the window, which asks the user outside this handler.
  hr = m_web_view->add_ScriptDialogOpening(
      make_handler<ICoreWebView2ScriptDialogOpeningEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) -> HRESULT {
            page_dialog dialog;
            dialog.args = args;
            if (FAILED(args->get_Kind(&dialog.kind)) || FAILED(args->GetDeferral(&dialog.done)) || !dialog.done) {
              return S_OK;  // not answered: the page's cancel
            }
            m_dialogs.push_back(std::move(dialog));
            ::PostMessageW(m_wiring.browser_exited_to, script_dialog_message, 0, 0);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) {
    return hresult_error("the dialog watch was refused", hr);
  }
  m_script_dialog = token;

  m_external_scheme = guard_external_schemes(m_web_view.Get(), hr);
  if (FAILED(hr)) {
    return hresult_error("the external scheme guard was refused", hr);
  }

  // Tab past the page's last element, or Shift+Tab before its first, would leave the keyboard
  // on the bare window: the page is all the window holds, so focus goes round to its other end.
  hr = m_controller->add_MoveFocusRequested(
      make_handler<ICoreWebView2MoveFocusRequestedEventHandler>(
          [](ICoreWebView2Controller* sender, ICoreWebView2MoveFocusRequestedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_MOVE_FOCUS_REASON reason = COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT;
            args->get_Reason(&reason);
            sender->MoveFocus(reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS
                                                                                 : COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
            args->put_Handled(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) {
    return hresult_error("the focus handler was refused", hr);
  }
  m_move_focus = token;
  return success{};
}

struct web_view_host::throwaway_window {
  unique_window parent;  // never shown, so neither is the view in it
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  std::optional<EventRegistrationToken> navigation_starting;
  std::optional<EventRegistrationToken> frame_navigation_starting;
  std::optional<EventRegistrationToken> new_window;
  std::optional<EventRegistrationToken> external_scheme;
  bool taken = false;  // its one navigation has been through the hook

  throwaway_window() = default;
  throwaway_window(const throwaway_window&) = delete;
  throwaway_window& operator=(const throwaway_window&) = delete;
  ~throwaway_window() {
    if (view) {
      if (navigation_starting) view->remove_NavigationStarting(*navigation_starting);
      if (frame_navigation_starting) view->remove_FrameNavigationStarting(*frame_navigation_starting);
      if (new_window) view->remove_NewWindowRequested(*new_window);
      if (external_scheme) unguard_external_schemes(view.Get(), *external_scheme);
    }
    if (controller) controller->Close();
  }

  // Takes the runtime's new view and watches it; false when it cannot be watched.
  bool adopt(ICoreWebView2Controller* made, const std::shared_ptr<navigation_rules>& rules, ICoreWebView2* main_view) {
    controller = made;
    controller->put_IsVisible(FALSE);
    if (FAILED(controller->get_CoreWebView2(&view)) || !view) {
      return false;
    }
    HWND hidden = parent.get();
    EventRegistrationToken token{};
    // The blank page is the window's own start, not a place the page sends it. Its first other
    // address is taken as a new window's, once; nothing ever loads here.
    HRESULT hr = view->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            [this, rules, main_view, hidden](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
              co_task_string uri;
              if (SUCCEEDED(args->get_Uri(uri.put())) && uri && std::wstring_view(uri.get()) == L"about:blank") {
                return S_OK;
              }
              args->put_Cancel(TRUE);
              if (taken) {
                return S_OK;
              }
              taken = true;
              // Only a request the user started made this window: its address is asked as one.
              if (auto target = address_of(args)) {
                const std::wstring address = to_wide(target->href());
                const navigation_request request{std::move(*target), navigation_place::top_document, false, true, true};
                if (rules->decide(request) == navigation_answer::load_in_window) {
                  main_view->Navigate(address.c_str());
                }
              }
              ::PostMessageW(hidden, close_throwaway_message, 0, 0);
              return S_OK;
            })
            .Get(),
        &token);
    if (FAILED(hr)) {
      return false;
    }
    navigation_starting = token;
    // The opener can write frames into the blank page: they are held to the window's rules.
    hr = view->add_FrameNavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            [rules](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
              return settle_frame_navigation(*rules, args);
            })
            .Get(),
        &token);
    if (FAILED(hr)) {
      return false;
    }
    frame_navigation_starting = token;
    hr = view->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler>(&open_no_window).Get(), &token);
    if (FAILED(hr)) {
      return false;
    }
    new_window = token;
    external_scheme = guard_external_schemes(view.Get(), hr);
    return SUCCEEDED(hr);
  }
};

void web_view_host::open_throwaway(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // One at a time, each from a gesture: a window the page opened and never moved gives way to
  // the next.
  m_throwaway.reset();
  auto window = std::make_shared<throwaway_window>();
  window->parent.reset(::CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                         ::GetModuleHandleW(nullptr), nullptr));
  ComPtr<ICoreWebView2Deferral> deferral;
  if (!window->parent || FAILED(args->GetDeferral(&deferral)) || !deferral) {
    return;
  }
  ::SetWindowLongPtrW(window->parent.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(window->parent.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&web_view_host::throwaway_procedure));
  m_throwaway = window;

  // The runtime may answer after this host has gone; the window it was for is then gone too.
  const std::weak_ptr<throwaway_window> weak = window;
  const ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request(args);
  const auto rules = m_rules;
  ICoreWebView2* main_view = m_web_view.Get();
  const HRESULT hr = m_environment->CreateCoreWebView2Controller(
      window->parent.get(),
      make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          [weak, request, deferral, rules, main_view](HRESULT outcome, ICoreWebView2Controller* made) -> HRESULT {
            const auto opened = weak.lock();
            if (!opened) {
              if (made != nullptr) made->Close();
            } else if (FAILED(outcome) || made == nullptr || !opened->adopt(made, rules, main_view) ||
                       FAILED(request->put_NewWindow(opened->view.Get()))) {
              ::PostMessageW(opened->parent.get(), close_throwaway_message, 0, 0);
            }
            // Without a new window the request stays handled: the page's dummy window.
            deferral->Complete();
            return S_OK;
          })
          .Get());
  if (FAILED(hr)) {
    m_throwaway.reset();
    deferral->Complete();
  }
}

LRESULT CALLBACK web_view_host::throwaway_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<web_view_host*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == close_throwaway_message && self != nullptr && self->m_throwaway &&
      self->m_throwaway->parent.get() == window) {
    self->m_throwaway.reset();  // destroys this window: nothing of it is touched after
    return 0;
  }
  const auto class_procedure = reinterpret_cast<WNDPROC>(::GetClassLongPtrW(window, GCLP_WNDPROC));
  return ::CallWindowProcW(class_procedure, window, message, wparam, lparam);
}

web_view_wiring web_view_host::take_apart(std::unique_ptr<web_view_host> host) {
  web_view_wiring wiring = std::move(host->m_wiring);
  if (host->m_hook) {
    wiring.hook = *host->m_hook;
  }
  host.reset();
  return wiring;
}

void web_view_host::answer_web_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
  co_task_string text;
  const bool is_text = SUCCEEDED(args->TryGetWebMessageAsString(text.put())) && text;
  if (is_text && (deliver_bridge_address(text.get()) || deliver_leave_message(sender, args, text.get()) ||
                  deliver_badge_message(sender, args, text.get()))) {
    return;
  }
  if (m_wiring.config == nullptr) {
    return;
  }
  // Who sent the call is the runtime's word: the document that posted it, and the document the
  // view shows; local content only when both are the shell's own.
  co_task_string source;
  co_task_string shown;
  args->get_Source(source.put());
  sender->get_Source(shown.put());
  const std::string local_scheme = to_utf8(local_content_scheme);
  const bool local = source && shown && is_local_content_address(to_utf8(source.get()), local_scheme) &&
                     is_local_content_address(to_utf8(shown.get()), local_scheme);

  // A message that is not text, or is too long to be a call, is malformed; it is never
  // converted whole.
  std::string call;
  if (is_text) {
    const std::wstring_view units(text.get());
    call = units.size() <= max_command_call_bytes ? to_utf8(units) : std::string(max_command_call_bytes + 1, ' ');
  }

  HWND window = nullptr;
  m_controller->get_ParentWindow(&window);
  const command_sender who{m_wiring.label, local ? command_origin::local_content : command_origin::remote};
  std::optional<win32_window_facts> facts;
  if (window != nullptr) {
    facts.emplace(window, m_controller.Get(), m_environment.Get());
  }
  window_commands runner(*m_wiring.config, m_wiring.label, m_commands, facts ? &*facts : nullptr);
  const std::string reply = answer_command_call(call, who, m_wiring.config->grant, runner);
  sender->PostWebMessageAsString(to_wide(reply).c_str());
}

bool web_view_host::deliver_bridge_address(std::wstring_view message) const {
  // A command call is JSON and never starts with a scheme; only the bridge's addresses go to
  // the hook from here, so a message cannot open the browser or move the window.
  const std::wstring scheme = to_wide(std::string(bridge_scheme)) + L":";
  if (message.substr(0, scheme.size()) != scheme) {
    return false;
  }
  const auto target = parse_url(to_utf8(message));
  if (target && target->scheme() == bridge_scheme && m_hook && *m_hook) {
    (*m_hook)(*target);
  }
  return true;
}

bool web_view_host::deliver_leave_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args,
                                          std::wstring_view message) {
  const std::wstring prefix = to_wide(std::string(leave_message_prefix));
  if (message.substr(0, prefix.size()) != prefix) {
    return false;
  }
  // No engine navigates to an address longer than this; the text is never converted whole.
  constexpr std::size_t longest_address = 2 * 1024 * 1024;
  if (message.size() > prefix.size() + m_wiring.watch_secret.size() + 1 + longest_address) {
    return true;
  }
  // The document the view shows, and one of the application's own, or the message is stale or
  // from no page of the application: it is dropped, with no reply.
  const auto document = shown_sender(sender, args);
  if (!document || decide_navigation(*document, m_wiring.navigation) != navigation_decision::allow) {
    return true;
  }
  // Without the watch's secret, the message is a page script's own, whatever it claims.
  const auto request = read_leave_message(to_utf8(message), m_wiring.watch_secret);
  if (!request) {
    return true;
  }
  if (const auto target = parse_url(request->address)) {
    // Already cancelled in the page, which stays where it is; an answer to allow has nothing
    // left to allow (the watch lets every address the policy plainly allows through itself).
    // The watch says whether the user started it, as IsUserInitiated does: the engine's word.
    ask_about_top_document(std::move(*target), request->in_gesture);
  }
  return true;
}

bool web_view_host::deliver_badge_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args,
                                          std::wstring_view message) {
  const std::wstring prefix = to_wide(std::string(badge_message_prefix));
  if (message.substr(0, prefix.size()) != prefix) {
    return false;
  }
  // A request is the secret and at most 16 digits; anything longer is no request.
  if (message.size() > prefix.size() + m_wiring.watch_secret.size() + 16) {
    return true;
  }
  // The document the view shows, and the application's own: not a page of the API host, not
  // local content.
  const auto document = shown_sender(sender, args);
  if (!document || !may_set_badge(*document, m_wiring.navigation)) {
    return true;
  }
  const auto badge = read_badge_message(to_utf8(message), m_wiring.watch_secret);
  if (badge && m_wiring.badge) {
    m_wiring.badge(*badge);
  }
  return true;
}

bool web_view_host::ask_about_top_document(url target, bool in_gesture) {
  return m_rules &&
         m_rules->decide({std::move(target), navigation_place::top_document, false, false, in_gesture}) ==
             navigation_answer::proceed;
}

result<success> web_view_host::navigate(const std::string& address) {
  if (const HRESULT hr = m_web_view->Navigate(to_wide(address).c_str()); FAILED(hr)) {
    return hresult_error("the application address was refused", hr);
  }
  m_address = address;
  if (const auto parsed = parse_url(address)) {
    m_offline = offline_watch::attach(m_web_view.Get(), m_wiring.navigation, *parsed);
  }
  return success{};
}

result<success> web_view_host::leave_for_close() {
  m_closing = true;
  if (const HRESULT hr = m_web_view->Navigate(to_wide(closing_address).c_str()); FAILED(hr)) {
    m_closing = false;
    return hresult_error("the page cannot be asked to be left", hr);
  }
  return success{};
}

std::optional<web_view_host::page_dialog> web_view_host::next_dialog() {
  if (m_dialogs.empty()) {
    return std::nullopt;
  }
  page_dialog next = std::move(m_dialogs.front());
  m_dialogs.pop_front();
  return next;
}

web_view_host::~web_view_host() {
  // Dialogs nobody answered are the page's cancel.
  for (page_dialog& dialog : m_dialogs) {
    dialog.done->Complete();
  }
  if (m_script_dialog) {
    m_web_view->remove_ScriptDialogOpening(*m_script_dialog);
  }
  // The handlers refer to this host's wiring: they go before it does.
  if (m_navigation_starting) {
    m_web_view->remove_NavigationStarting(*m_navigation_starting);
  }
  if (m_frame_navigation_starting) {
    m_web_view->remove_FrameNavigationStarting(*m_frame_navigation_starting);
  }
  if (m_new_window) {
    m_web_view->remove_NewWindowRequested(*m_new_window);
  }
  if (m_resource_requested) {
    m_web_view->remove_WebResourceRequested(*m_resource_requested);
  }
  if (m_web_message) {
    m_web_view->remove_WebMessageReceived(*m_web_message);
  }
  if (m_process_failed) {
    m_web_view->remove_ProcessFailed(*m_process_failed);
  }
  if (m_external_scheme) {
    unguard_external_schemes(m_web_view.Get(), *m_external_scheme);
  }
  if (m_move_focus) {
    m_controller->remove_MoveFocusRequested(*m_move_focus);
  }
  m_throwaway.reset();
}

}  // namespace quillane::shell::win32
