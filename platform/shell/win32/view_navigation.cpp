#include "view_navigation.h"

#include <string_view>
#include <utility>

#include "hresult_error.h"
#include "window_messages.h"

namespace quillane::shell::win32 {

namespace {

// Where the window asks the page to go when the user closes it: nothing is loaded from it.
constexpr std::string_view closing_address = "about:blank";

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

// Refuses every launch of another program from `view`. A runtime without the event has no way
// to refuse; it still asks the user first.
HRESULT guard_external_schemes(ICoreWebView2* view, launching_external_scheme_event& guard) {
  ComPtr<ICoreWebView2_18> view18;
  if (FAILED(view->QueryInterface(IID_PPV_ARGS(&view18))) || !view18) {
    return S_OK;
  }
  return guard.subscribe(view18.Get(), &refuse_external_scheme);
}

// What a navigation event's arguments say, for the rules; nothing when the runtime gives no
// address or it does not parse, which the rules would never let go on.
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

}  // namespace

view_navigation::view_navigation(key, ICoreWebView2Environment* environment, ICoreWebView2* view,
                                 const navigation_settings& settings, navigation_hook hook, HWND told)
    : m_environment(environment),
      m_view(view),
      m_hook(std::move(hook)),
      m_rules(std::make_shared<navigation_rules>(settings, m_hook, navigation_rules::presses::engine_word)),
      m_told(told) {}

result<std::unique_ptr<view_navigation>> view_navigation::install(ICoreWebView2Environment* environment,
                                                                  ICoreWebView2* view,
                                                                  const navigation_settings& settings,
                                                                  navigation_hook hook, HWND told) {
  // The shell sees no press inside the page: the runtime's word that the user started
  // something stands for one.
  auto navigation = std::make_unique<view_navigation>(key{}, environment, view, settings, std::move(hook), told);
  for (const auto step : {&view_navigation::install_top_document, &view_navigation::install_close_completion,
                          &view_navigation::install_frames,
                          &view_navigation::install_new_windows, &view_navigation::install_external_schemes}) {
    if (auto installed = ((*navigation).*step)(); !installed) {
      return installed.error();
    }
  }
  return navigation;
}

view_navigation::~view_navigation() = default;

// The top-level document's navigations, redirects included; the rules decide them. By the time
// this comes, the runtime has asked the page whether it may be left, and a GET it cancels may
// already have reached its server: the page's watch settles its own navigations first, and this
// decides the rest (redirects, a frame's link to the top, a page without the watch).
result<success> view_navigation::install_top_document() {
  const HRESULT hr = m_top_document.subscribe(
      m_view.Get(), [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        // The window's own page when the service cannot be reached (offline_watch.h).
        co_task_string uri;
        if (m_offline && SUCCEEDED(args->get_Uri(uri.put())) && uri && m_offline->own_navigation(uri.get())) {
          return S_OK;
        }
        // The page has let itself be left for the close. The runtime's Close would take it
        // without its visibilitychange, pagehide and unload (IDL Close; WebView2Feedback #4872,
        // #1710), where a browser tab's page gets all three and may save its last edits on
        // them: the window hides, and the navigation commits, which unloads the page; the
        // window goes when it is done (install_close_completion) or when its wait runs out.
        if (const auto target = address_of(args); m_closing && target && target->href() == closing_address) {
          m_closing = false;
          m_unloading = true;
          ::SendMessageW(m_told, page_leaving_message, 0, 0);
          return S_OK;
        }
        const auto request = request_of(args, navigation_place::top_document);
        note_shown_document();
        if (!request || m_rules->decide(*request) != navigation_answer::proceed) {
          args->put_Cancel(TRUE);
        }
        return S_OK;
      });
  if (FAILED(hr)) {
    return hresult_error("the navigation hook was refused", hr);
  }
  return success{};
}

result<success> view_navigation::install_close_completion() {
  const HRESULT hr = m_top_document_done.subscribe(
      m_view.Get(), [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
        if (m_unloading) {
          m_unloading = false;
          ::PostMessageW(m_told, page_left_message, 0, 0);
        }
        return S_OK;
      });
  if (FAILED(hr)) {
    return hresult_error("the navigation completion handler was refused", hr);
  }
  return success{};
}

result<success> view_navigation::install_frames() {
  const HRESULT hr = m_frames.subscribe(
      m_view.Get(), [rules = m_rules](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        return settle_frame_navigation(*rules, args);
      });
  if (FAILED(hr)) {
    return hresult_error("the frame navigation hook was refused", hr);
  }
  return success{};
}

// Never a second window: the request is always handled here, and the rules say whether its
// address loads in this one. A blank one the user asked for gets a window no one sees, whose
// first address is taken as the request's.
result<success> view_navigation::install_new_windows() {
  ICoreWebView2* view = m_view.Get();
  const HRESULT hr = m_new_windows.subscribe(
      view, [this, view](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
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
        const navigation_request request{std::move(*target), navigation_place::top_document, false, true, in_gesture};
        if (m_rules->decide(request) == navigation_answer::load_in_window) {
          view->Navigate(address.c_str());
        }
        return S_OK;
      });
  if (FAILED(hr)) {
    return hresult_error("the new-window handler was refused", hr);
  }
  return success{};
}

result<success> view_navigation::install_external_schemes() {
  if (const HRESULT hr = guard_external_schemes(m_view.Get(), m_external_schemes); FAILED(hr)) {
    return hresult_error("the external scheme guard was refused", hr);
  }
  return success{};
}

result<success> view_navigation::load_application(const std::string& address) {
  if (const HRESULT hr = m_view->Navigate(to_wide(address).c_str()); FAILED(hr)) {
    return hresult_error("the application address was refused", hr);
  }
  if (const auto parsed = parse_url(address)) {
    m_offline = offline_watch::attach(m_view.Get(), m_rules->settings(), *parsed);
    if (m_offline && !m_page_visible) m_offline->set_visible(false);
  }
  return success{};
}

void view_navigation::note_shown_document() {
  // Until the new document commits, Source is the one the navigation leaves.
  co_task_string shown;
  if (SUCCEEDED(m_view->get_Source(shown.put())) && shown) {
    if (const auto document = parse_url(to_utf8(shown.get()))) m_rules->document_shown(*document);
  }
}

void view_navigation::set_page_visible(bool visible) {
  m_page_visible = visible;
  if (m_offline) m_offline->set_visible(visible);
}

void view_navigation::ask_about_top_document(url target, bool in_gesture) {
  note_shown_document();
  m_rules->decide({std::move(target), navigation_place::top_document, false, false, in_gesture});
}

result<success> view_navigation::leave_for_close() {
  m_closing = true;
  if (const HRESULT hr = m_view->Navigate(to_wide(closing_address).c_str()); FAILED(hr)) {
    m_closing = false;
    return hresult_error("the page cannot be asked to be left", hr);
  }
  return success{};
}

struct view_navigation::throwaway_window {
  unique_window parent;  // never shown, so neither is the view in it
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  bool taken = false;  // its one navigation has been through the hook
  // The handlers refer to this window: they go before it does.
  navigation_starting_event navigation_starting;
  frame_navigation_starting_event frame_navigation_starting;
  new_window_requested_event new_window;
  launching_external_scheme_event external_scheme;

  throwaway_window() = default;
  throwaway_window(const throwaway_window&) = delete;
  throwaway_window& operator=(const throwaway_window&) = delete;
  ~throwaway_window() {
    navigation_starting.reset();
    frame_navigation_starting.reset();
    new_window.reset();
    external_scheme.reset();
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
    // The blank page is the window's own start, not a place the page sends it. Its first other
    // address is taken as a new window's, once; nothing ever loads here.
    HRESULT hr = navigation_starting.subscribe(
        view.Get(),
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
        });
    if (FAILED(hr)) {
      return false;
    }
    // The opener can write frames into the blank page: they are held to the window's rules.
    hr = frame_navigation_starting.subscribe(
        view.Get(), [rules](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
          return settle_frame_navigation(*rules, args);
        });
    if (FAILED(hr)) {
      return false;
    }
    if (FAILED(new_window.subscribe(view.Get(), &open_no_window))) {
      return false;
    }
    return SUCCEEDED(guard_external_schemes(view.Get(), external_scheme));
  }
};

void view_navigation::open_throwaway(ICoreWebView2NewWindowRequestedEventArgs* args) {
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
  ::SetWindowLongPtrW(window->parent.get(), GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(&view_navigation::throwaway_procedure));
  m_throwaway = window;

  // The runtime may answer after this object has gone; the window it was for is then gone too.
  const std::weak_ptr<throwaway_window> weak = window;
  const ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request(args);
  const auto rules = m_rules;
  ICoreWebView2* main_view = m_view.Get();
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

LRESULT CALLBACK view_navigation::throwaway_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<view_navigation*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == close_throwaway_message && self != nullptr && self->m_throwaway &&
      self->m_throwaway->parent.get() == window) {
    self->m_throwaway.reset();  // destroys this window: nothing of it is touched after
    return 0;
  }
  const auto class_procedure = reinterpret_cast<WNDPROC>(::GetClassLongPtrW(window, GCLP_WNDPROC));
  return ::CallWindowProcW(class_procedure, window, message, wparam, lparam);
}

}  // namespace quillane::shell::win32
