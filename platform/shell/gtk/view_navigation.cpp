// The view's process cannot tell the top document's navigations from a frame's: WebKitGTK gives
// no frame with a navigation action. The web process extension can, in the top document itself
// (see web_extension.cpp): it cancels there, before any load, each navigation of the top
// document that the policy does not plainly allow, and sends its address here; it also sends the
// page script's notification requests, which never become navigations. What reaches the view's
// policy check is then a frame's navigation, a load of the shell's own, a redirect (whose request
// still says whether it is the top document's), a top-level navigation the top document did not
// start, such as a frame's target=_top link, or one to a bridge address, for which the engine
// fires no navigate event. The extension diverts the request of such a one to
// the private scheme before it leaves the machine; its failed load brings the address here.

#include "view_navigation.h"

#include <libsoup/soup.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "crash_recovery.h"
#include "gobject_ptr.h"
#include "navigation_rules.h"
#include "user_presses.h"
#include "web_extension_protocol.h"

namespace quillane::shell::gtk {

namespace {

// What the web view owns: the rules, which hold the hook with its application handle.
struct view_state {
  navigation_rules rules;
  navigation_hook hook;  // for the page script's notification requests, which are no navigations
  url address;
  std::string divert_token;
  crash_recovery crashes;
  // The top document's load in progress: started and not yet committed; and whether it is the
  // window's own reload after its page's process died.
  bool provisional = false;
  bool reloading = false;
};

GQuark view_state_quark() { return g_quark_from_static_string("quillane-view-state"); }

view_state& state_of(WebKitWebView* view) {
  return *static_cast<view_state*>(g_object_get_qdata(G_OBJECT(view), view_state_quark()));
}

// The top document's request says so where the engine sends fetch metadata (https, and
// loopback hosts); without it the extension's diversion stands in.
bool is_document_request(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers != nullptr ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return destination != nullptr && std::string_view(destination) == "document";
}

std::optional<url> parsed(const char* uri) {
  if (uri == nullptr) {
    return std::nullopt;
  }
  auto target = parse_url(uri);
  return target ? std::optional<url>(std::move(*target)) : std::nullopt;
}

// Asks the rules about a navigation of the top document.
bool ask_for_top(view_state& state, url target, bool redirect, bool in_gesture) {
  return state.rules.decide({std::move(target), navigation_place::top_document, redirect, false, in_gesture}) ==
         navigation_answer::proceed;
}

// The original address inside a diverted one, when the token is this run's.
std::optional<std::string> diverted_address(const char* uri, const std::string& token) {
  const auto target = parsed(uri);
  if (!target || target->scheme() != divert_scheme || target->host() != token) {
    return std::nullopt;
  }
  const gchar_ptr decoded(g_uri_unescape_string(target->query().c_str(), nullptr));
  if (!decoded) {
    return std::nullopt;
  }
  return std::string(decoded.get());
}

// A new-window request never makes a second window; the rules say whether this one loads
// its address instead. The engine does not say which document asked.
void open_in_place(WebKitWebView* view, WebKitNavigationAction* action) {
  auto target = parsed(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  if (!target) {
    return;
  }
  const std::string address = target->href();
  const navigation_request request{std::move(*target), navigation_place::unplaced, false, true,
                                   webkit_navigation_action_is_user_gesture(action) != FALSE};
  if (state_of(view).rules.decide(request) == navigation_answer::load_in_window) {
    webkit_web_view_load_uri(view, address.c_str());
  }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  view_state& state = state_of(view);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      auto target = parsed(webkit_uri_request_get_uri(request));
      if (!target) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // A redirect keeps the request's destination: the top document's, however it started, is
      // decided here before it is followed. Any other action here may be a frame's or the top
      // document's: the top document's own that the rules let go on come back placed, through
      // the extension's diversion (the bridge's addresses among them: their request alone tells
      // them from a frame's, which finds no handler for the scheme and loads nothing).
      const bool redirect = webkit_navigation_action_is_redirect(action) != FALSE;
      const bool top_document = redirect && is_document_request(request);
      const navigation_request asked{std::move(*target),
                                     top_document ? navigation_place::top_document : navigation_place::unplaced,
                                     redirect, false, webkit_navigation_action_is_user_gesture(action) != FALSE};
      if (state.rules.decide(asked) == navigation_answer::proceed) {
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      webkit_policy_decision_ignore(decision);
      open_in_place(view, action);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Late safety net: a top-level document the policy would not allow never commits.
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
        return FALSE;
      }
      auto target = parsed(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision)));
      if (target && ask_for_top(state, std::move(*target), false, false)) {
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// A diverted top-level navigation ends here, whether its request reached the private scheme's
// handler or, diverted on a redirect, failed on the way: the window's document never changes,
// and the hook is asked once about the original address. load-failed is the main frame's only.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError*, gpointer) {
  view_state& state = state_of(view);
  if (const auto original = diverted_address(uri, state.divert_token)) {
    if (auto target = parsed(original->c_str())) {
      ask_for_top(state, std::move(*target), false, false);
    }
    return TRUE;
  }
  // The engine refuses some redirects by itself (to data:, for one) without asking anybody, and
  // has by then put an empty page of the redirecting address in the top document's place. The
  // page that started the navigation comes back, whole when the engine kept it in its page
  // cache, instead of the engine's error page.
  const auto target = parsed(uri);
  if (event == WEBKIT_LOAD_COMMITTED && target &&
      decide_navigation(*target, state.rules.settings()) != navigation_decision::allow &&
      webkit_web_view_can_go_back(view) != FALSE) {
    webkit_web_view_go_back(view);
    return TRUE;
  }
  return FALSE;
}

// What the top document sends (see web_extension_protocol.h); the page has no way to send any.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  view_state& state = state_of(view);
  const std::string_view name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (name == leave_message && parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sb)"))) {
    const char* address = nullptr;
    gboolean in_gesture = FALSE;
    g_variant_get(parameters, "(&sb)", &address, &in_gesture);
    if (auto target = parsed(address)) {
      // Already cancelled in the page; an answer to allow has nothing left to allow.
      ask_for_top(state, std::move(*target), false, in_gesture != FALSE);
    }
    return TRUE;
  }
  if (name == bridge_message && parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    const auto target = parsed(g_variant_get_string(parameters, nullptr));
    if (target && target->scheme() == state.rules.settings().bridge_scheme && state.rules.reaches_bridge()) {
      state.hook(*target);
    }
    return TRUE;
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  // Script-opened windows (window.open) arrive here without a new-window decision first.
  open_in_place(view, action);
  return nullptr;
}

// Each real press on the page is one user gesture for the hand-off rule.
gboolean on_press(GtkWidget* view, GdkEvent* event, gpointer) {
  if (gtk::is_press(event)) {
    state_of(WEBKIT_WEB_VIEW(view)).rules.user_pressed();
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  view_state& state = state_of(view);
  state.provisional = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
  if (event == WEBKIT_LOAD_COMMITTED) {
    if (const auto shown = parsed(webkit_web_view_get_uri(view))) {
      state.rules.document_shown(*shown);
    }
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    state.reloading = false;
  }
}

// The page's process died: the window starts again on the application address, unless it keeps
// dying as it loads, and then keeps what the engine shows. The engine itself ends the process
// when a redirect of the top document leads where the page may not go (a file: address, for
// one), before the shell hears of the redirect: a death while a navigation of the page's own has
// not yet committed is that refusal, which reloads the application and is no sign of a loop.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason != WEBKIT_WEB_PROCESS_CRASHED && reason != WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
    return;
  }
  view_state& state = state_of(view);
  const bool refused_navigation = state.provisional && !state.reloading;
  const bool reload = refused_navigation || state.crashes.reload_after_crash(crash_recovery::clock::now());
  state.rules.settings().log.record(
      "web_process_ended", {{"reason", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded_memory_limit"},
                            {"reload", reload ? (refused_navigation ? "yes_refused_navigation" : "yes") : "no_crash_loop"}});
  if (reload) {
    state.reloading = true;
    state.provisional = false;
    webkit_web_view_load_uri(view, state.address.href().c_str());
  }
}

// The top document's navigations are watched through this interface of the engine.
void enable_navigation_api(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "NavigationAPI") {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

void attach_navigation(WebKitWebView* view, navigation_hook hook, navigation_settings settings, url address,
                       std::string divert_token) {
  auto owned = std::make_unique<view_state>(
      view_state{navigation_rules(std::move(settings), hook, navigation_rules::presses::seen_by_shell), hook,
                 std::move(address), std::move(divert_token), {}, false, false});
  g_object_set_qdata_full(G_OBJECT(view), view_state_quark(), owned.release(),
                          [](gpointer p) { std::unique_ptr<view_state> drop(static_cast<view_state*>(p)); });
  enable_navigation_api(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk::connect_presses(GTK_WIDGET(view), G_CALLBACK(on_press), nullptr);
}

}  // namespace quillane::shell::gtk
