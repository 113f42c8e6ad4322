#include "web_view_host.h"

#include <string>
#include <utility>

#include "app_badge.h"
#include "bootstrap.h"
#include "bridge.h"
#include "com_object.h"
#include "completion.h"
#include "hresult_error.h"
#include "local_response.h"
#include "navigation.h"
#include "navigation_watch.h"
#include "page_scripts.h"
#include "script_dialog_text.h"
#include "script_text.h"
#include "url.h"
#include "wide_text.h"
#include "win32_handles.h"
#include "window_messages.h"

namespace quillane::shell::win32 {

namespace {

constexpr const wchar_t* prototype_freezing = L"Object.freeze(Object.prototype);";

// The document that sent a web message, when it is of the origin the view shows. Only the top
// document's messages reach this event and the runtime says which document sent it. The
// comparison is by origin, which is what the policy decides on: the IDL does not sequence
// messages with SourceChanged, and a single-page application changes its address (pushState, a
// fragment) an instant before it posts, while a message of a document since left for another
// site is stale.
std::optional<url> shown_sender(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
  co_task_string source;
  co_task_string shown;
  if (FAILED(args->get_Source(source.put())) || !source || FAILED(sender->get_Source(shown.put())) || !shown) {
    return std::nullopt;
  }
  auto parsed = parse_url(to_utf8(source.get()));
  const auto showing = parse_url(to_utf8(shown.get()));
  if (!parsed || !showing || parsed->origin() == "null" || parsed->origin() != showing->origin()) {
    return std::nullopt;
  }
  return std::move(*parsed);
}

}  // namespace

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
  // The service's scripts run in no sign-in page (for_service_pages), which is not the service.
  const navigation_settings& policy = m_wiring.navigation;
  const std::wstring command_page = to_wide(for_service_pages(to_utf8(command_page_script()), policy));
  const std::wstring page =
      m_wiring.bootstrap_script ? to_wide(for_service_pages(top_level_bootstrap(*m_wiring.bootstrap_script), policy))
                                : L"";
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
  const std::wstring service_worker = to_wide(for_service_pages(top_level_service_worker_notifications(), policy));
  const std::wstring badge = to_wide(for_service_pages(top_level_app_badge(m_wiring.watch_secret), policy));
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
    return closed_while_starting();
  }
  for (int i = 0; i < count; ++i) {
    if (FAILED(answered->of[i])) {
      return hresult_error(refused[i], answered->of[i]);
    }
  }
  return success{};
}

result<success> web_view_host::install() {
  for (const auto step : {&web_view_host::install_scripts, &web_view_host::install_settings,
                          &web_view_host::install_navigation, &web_view_host::install_local_content,
                          &web_view_host::install_web_messages, &web_view_host::install_process_watch,
                          &web_view_host::install_dialog_watch, &web_view_host::install_focus_cycle,
                          &web_view_host::install_permission_guard}) {
    if (auto installed = (this->*step)(); !installed) {
      return installed.error();
    }
  }
  return success{};
}

result<success> web_view_host::install_settings() {
  // The runtime turns its developer tools on by default; a user's window keeps them to
  // developer builds. A runtime that cannot say so still shows the page.
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(m_web_view->get_Settings(&settings)) && settings) {
    settings->put_AreDevToolsEnabled(m_wiring.developer_tools ? TRUE : FALSE);
    // The page's dialogs are the program's (install_dialog_watch), so that leaving a page that
    // guards unsaved work asks the program's question, in Spanish. The runtime reads this as
    // each document loads, so it is set before the first.
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  }

  // Until the page paints, the view shows this colour; white by default. Every view the
  // window has shows the application's.
  ComPtr<ICoreWebView2Controller2> controller2;
  if (m_wiring.config != nullptr && SUCCEEDED(m_controller.As(&controller2)) && controller2) {
    const rgb_colour colour = m_wiring.config->background_colour;
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, colour.red, colour.green, colour.blue});
  }
  return success{};
}

result<success> web_view_host::install_navigation() {
  auto navigation = view_navigation::install(m_environment.Get(), m_web_view.Get(), m_wiring.navigation,
                                             std::move(m_wiring.hook), m_wiring.browser_exited_to);
  if (!navigation) {
    return navigation.error();
  }
  m_navigation = std::move(*navigation);
  return success{};
}

result<success> web_view_host::install_local_content() {
  return m_local_content.serve(m_environment.Get(), m_web_view.Get(), m_wiring.local_content);
}

result<success> web_view_host::install_web_messages() {
  const HRESULT hr = m_web_message.subscribe(
      m_web_view.Get(), [this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        answer_web_message(sender, args);
        return S_OK;
      });
  if (FAILED(hr)) {
    return hresult_error("the command channel was refused", hr);
  }
  return success{};
}

// The page's process died: the window starts again on the application address, unless it
// keeps dying, and then keeps what the runtime shows. When the browser process itself is gone,
// the runtime has closed this view: the window makes a new one, under the same rule.
result<success> web_view_host::install_process_watch() {
  const HRESULT hr = m_process_failed.subscribe(
      m_web_view.Get(), [this](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (FAILED(args->get_ProcessFailedKind(&kind))) {
          return S_OK;
        }
        const diagnostic_log& log = m_wiring.navigation.log;
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
          log.record("browser_process_ended");
          ::PostMessageW(m_wiring.browser_exited_to, browser_exited_message, 0, 0);
          return S_OK;
        }
        const bool exited = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
        const bool reload = exited && !m_address.empty() && m_wiring.crashes != nullptr &&
                            m_wiring.crashes->reload_after_crash(crash_recovery::clock::now());
        if (log.on()) {
          // The kinds this handler acts on by name; the runtime recovers from the others.
          const std::string failed_kind = exited ? "render_process_exited"
                                          : kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                                              ? "render_process_unresponsive"
                                              : std::to_string(static_cast<int>(kind));
          log.record("web_process_ended",
                     {{"kind", failed_kind}, {"reload", reload ? "yes" : exited ? "no_crash_loop" : "no"}});
        }
        if (reload) {
          sender->Navigate(to_wide(m_address).c_str());
        }
        return S_OK;
      });
  if (FAILED(hr)) {
    return hresult_error("the process watch was refused", hr);
  }
  return success{};
}

// Each dialog waits for the window, which asks the user outside this handler.
result<success> web_view_host::install_dialog_watch() {
  const HRESULT hr = m_script_dialog.subscribe(
      m_web_view.Get(), [this](ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args) -> HRESULT {
        page_dialog dialog;
        dialog.args = args;
        if (FAILED(args->get_Kind(&dialog.kind)) || FAILED(args->GetDeferral(&dialog.done)) || !dialog.done) {
          return S_OK;  // not answered: the page's cancel
        }
        // Read now: the window's document may change before the user sees the dialog.
        co_task_string asking;
        co_task_string shown;
        const auto asking_url = SUCCEEDED(args->get_Uri(asking.put())) ? parse_url(to_utf8(asking.get())) : parse_url("");
        const auto shown_url = SUCCEEDED(sender->get_Source(shown.put())) ? parse_url(to_utf8(shown.get())) : parse_url("");
        if (const auto line = script_dialog_site_line(shown_url ? &*shown_url : nullptr, asking_url ? &*asking_url : nullptr)) {
          dialog.site_line = to_wide(*line);
        }
        m_dialogs.push_back(std::move(dialog));
        ::PostMessageW(m_wiring.browser_exited_to, script_dialog_message, 0, 0);
        return S_OK;
      });
  if (FAILED(hr)) {
    return hresult_error("the dialog watch was refused", hr);
  }
  return success{};
}

// Tab past the page's last element, or Shift+Tab before its first, would leave the keyboard
// on the bare window: the page is all the window holds, so focus goes round to its other end.
result<success> web_view_host::install_focus_cycle() {
  const HRESULT hr = m_move_focus.subscribe(
      m_controller.Get(), [](ICoreWebView2Controller* sender, ICoreWebView2MoveFocusRequestedEventArgs* args) -> HRESULT {
        COREWEBVIEW2_MOVE_FOCUS_REASON reason = COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT;
        args->get_Reason(&reason);
        sender->MoveFocus(reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS
                                                                             : COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
        args->put_Handled(TRUE);
        return S_OK;
      });
  if (FAILED(hr)) {
    return hresult_error("the focus handler was refused", hr);
  }
  return success{};
}

// The desktop hears the page's notifications through the bridge alone. The replacements stand
// in the top document, but a frame (an about:blank one the page makes included) has the
// engine's own Notification, and the runtime would ask the user with its own prompt and then
// show its own notifications: the permission is refused, for every frame, without a prompt.
// The view's event hears frames' requests too (IDL ICoreWebView2Frame3::add_PermissionRequested).
// Every other permission keeps the runtime's own question.
result<success> web_view_host::install_permission_guard() {
  const HRESULT hr = m_permissions.subscribe(
      m_web_view.Get(), [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
        COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
        if (SUCCEEDED(args->get_PermissionKind(&kind)) && kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS) {
          args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        }
        return S_OK;
      });
  if (FAILED(hr)) {
    return hresult_error("the permission handler was refused", hr);
  }
  return success{};
}

web_view_wiring web_view_host::take_apart(std::unique_ptr<web_view_host> host) {
  web_view_wiring wiring = std::move(host->m_wiring);
  if (host->m_navigation) {
    wiring.hook = host->m_navigation->hook();
  }
  host.reset();
  return wiring;
}

void web_view_host::answer_web_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
  co_task_string text;
  const bool is_text = SUCCEEDED(args->TryGetWebMessageAsString(text.put())) && text;
  if (is_text && (deliver_bridge_address(sender, args, text.get()) || deliver_leave_message(sender, args, text.get()) ||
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

bool web_view_host::deliver_bridge_address(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args,
                                           std::wstring_view message) const {
  // A command call is JSON and never starts with a scheme; only the bridge's addresses go to
  // the hook from here, so a message cannot open the browser or move the window.
  const std::wstring scheme = to_wide(std::string(bridge_scheme)) + L":";
  if (message.substr(0, scheme.size()) != scheme) {
    return false;
  }
  // A sign-in page is not the service: whatever it posts reaches no notification.
  if (!m_wiring.navigation.sign_in_hosts.empty()) {
    const auto document = shown_sender(sender, args);
    if (document && is_sign_in_page(*document, m_wiring.navigation)) {
      return true;
    }
  }
  const auto target = parse_url(to_utf8(message));
  if (target && target->scheme() == bridge_scheme && m_navigation && m_navigation->hook()) {
    m_navigation->hook()(*target);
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
    if (m_navigation) m_navigation->ask_about_top_document(std::move(*target), request->in_gesture);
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

result<success> web_view_host::navigate(const std::string& address) {
  if (auto loaded = m_navigation->load_application(address); !loaded) {
    return loaded.error();
  }
  m_address = address;
  return success{};
}

result<success> web_view_host::leave_for_close() { return m_navigation->leave_for_close(); }

void web_view_host::stay() noexcept { m_navigation->stay(); }

void web_view_host::set_page_visible(bool visible) {
  m_controller->put_IsVisible(visible ? TRUE : FALSE);
  if (m_navigation) m_navigation->set_page_visible(visible);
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
  // The dialog watch first, so that no dialog comes in after these.
  m_script_dialog.reset();
}

}  // namespace quillane::shell::win32
