// Runs inside every web process of the window and looks after the window's top document, the
// one the navigation policy is about. The engine's view process cannot tell the top document's
// navigations from a frame's; here, in the document itself, they are plain.
//
// - Its navigations: the watch of navigation_watch.js, in a script world of our own (the page
//   cannot reach it, and its prototypes are not the page's), listens for the Navigation API's
//   navigate event, which the engine fires in the document that starts a navigation before the
//   navigation's policy check and before any load. A navigation the policy does not plainly allow is cancelled there, so
//   the page stays exactly as it was (its requests in flight go on, no beforeunload), and its
//   address goes to the shell, which asks the program's navigation hook. Frames have Navigation
//   objects of their own and are never watched: they load in place.
// - Its notifications: the bootstrap script runs here, in the page's world, with a window whose
//   location takes the bridge addresses and hands them to the shell. They never become
//   navigations, and no frame can send one.
// - A safety net: a top-level document request that the policy does not plainly allow (an HTTP
//   redirect, or a navigation the top document did not start itself, such as a frame's link with
//   target=_top) is diverted to the shell's private scheme before it leaves the machine.
//
// - Its badge and its service worker's notifications: the badge script (app_badge.js) gives the
//   page navigator.setAppBadge and clearAppBadge, whose requests go to the view; the script of
//   service_worker_notifications.js sends registration.showNotification through the page
//   script's queue and bridge. Both run in the page's world right after the page script.
//
// - None of the service's scripts (page script, badge, service worker notifications) in a sign-in
//   page (navigation.h): the identity provider's pages are not the service.
//
// - Its requests for the camera, microphone and screen, and those of its frames: one of each
//   kind waits at a time in the whole window, whichever document asks (media_requests.js). The
//   engine keeps a request whose document is gone, and the document never hears its answer:
//   a kind waits until the view says it settled the request, or the promise settles.
//
// - Its first editable field: when one takes the focus, the view process is told, once per
//   document, and only then loads the spelling dictionaries (some cost megabytes and tens of
//   milliseconds to parse).
//
// Only the main frame gets the other scripts, before any script of its own runs; the functions
// they call are handed to them as arguments and never become properties anything else can reach.

#include <libsoup/soup.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_badge.h"
#include "bootstrap.h"
#include "gobject_ptr.h"
#include "navigation.h"
#include "navigation_watch.h"
#include "url.h"
#include "web_extension_protocol.h"

namespace {

using quillane::shell::gtk::gchar_ptr;
using quillane::shell::gtk::gobject_ptr;

struct extension_state {
  WebKitWebExtension* extension;  // unowned: it outlives everything here
  quillane::navigation_settings settings;
  std::string divert_scheme;
  std::string token;
  std::string bootstrap;  // the page script in its window, whose location calls `avisar`
  gobject_ptr<WebKitScriptWorld> world;
  // The kinds of media request waiting in each page (window), by page id. Written from the
  // natives, which hold the state as const.
  mutable std::map<guint64, unsigned> media_waiting;
};

// What the native functions of one document need. The page is looked up by id at each call, so
// a function that outlives its page does nothing.
struct document_link {
  const extension_state* state;
  guint64 page_id;
};

void destroy_link(gpointer data) { const std::unique_ptr<document_link> drop(static_cast<document_link*>(data)); }

// The page calls these only through the scripts above, with addresses the engine or the page
// script made; a text that is not UTF-8 is dropped rather than sent.
WebKitWebPage* page_for(const document_link& link, const char* address) {
  if (address == nullptr || g_utf8_validate(address, -1, nullptr) == FALSE) {
    return nullptr;
  }
  return webkit_web_extension_get_page(link.state->extension, link.page_id);
}

gboolean plainly_allowed(const char* address, gpointer data) {
  const auto& state = *static_cast<const extension_state*>(data);
  if (address == nullptr) {
    return FALSE;
  }
  const auto target = quillane::parse_url(address);
  const bool allowed =
      target && quillane::decide_navigation(*target, state.settings) == quillane::navigation_decision::allow;
  return allowed ? TRUE : FALSE;
}

void leave(const char* address, gboolean in_gesture, gpointer data) {
  const auto& link = *static_cast<const document_link*>(data);
  if (WebKitWebPage* page = page_for(link, address)) {
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(quillane::shell::gtk::leave_message.data(), g_variant_new("(sb)", address, in_gesture)),
        nullptr, nullptr, nullptr);
  }
}

void set_badge(const char* text, gpointer data) {
  const auto& link = *static_cast<const document_link*>(data);
  if (WebKitWebPage* page = page_for(link, text)) {
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(quillane::shell::gtk::badge_message.data(), g_variant_new_string(text)), nullptr,
        nullptr, nullptr);
  }
}

void notify(const char* address, gpointer data) {
  const auto& link = *static_cast<const document_link*>(data);
  if (WebKitWebPage* page = page_for(link, address)) {
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(quillane::shell::gtk::bridge_message.data(), g_variant_new_string(address)), nullptr,
        nullptr, nullptr);
  }
}

// media_requests.js asks before a request reaches the engine: whether none of these kinds waits
// in the window; if so they wait from now on.
gboolean take_media(guint kinds, gpointer data) {
  const auto& link = *static_cast<const document_link*>(data);
  unsigned& waiting = link.state->media_waiting[link.page_id];
  if ((waiting & kinds) != 0) {
    return FALSE;
  }
  waiting |= kinds;
  return TRUE;
}

// The request's promise settled in its document.
void free_media(guint kinds, gpointer data) {
  const auto& link = *static_cast<const document_link*>(data);
  link.state->media_waiting[link.page_id] &= ~kinds;
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer data) {
  const auto& state = *static_cast<const extension_state*>(data);
  if (std::string_view(webkit_user_message_get_name(message)) != quillane::shell::gtk::media_settled_message) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT32)) {
    state.media_waiting[webkit_web_page_get_id(page)] &= ~g_variant_get_uint32(parameters);
  }
  return TRUE;
}

void started_editing(gpointer data) {
  const auto& state = *static_cast<const extension_state*>(data);
  webkit_web_extension_send_message_to_context(
      state.extension, webkit_user_message_new(quillane::shell::gtk::editing_message.data(), nullptr), nullptr,
      nullptr, nullptr);
}

// In the top document, from our own script world: the first focus on a field the user can type
// in, or on a frame (whose fields the top document cannot see), calls `escribir` once.
constexpr std::string_view first_field_watch = R"((escribir) => {
  const skipped = new Set(["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"]);
  const editable = (node) => node instanceof HTMLTextAreaElement ||
      (node instanceof HTMLInputElement && !skipped.has(node.type)) || node instanceof HTMLIFrameElement ||
      node instanceof HTMLFrameElement || (node instanceof HTMLElement && node.isContentEditable) ||
      document.designMode === "on";
  const watch = (event) => {
    if (!editable(event.target)) return;
    removeEventListener("focusin", watch, true);
    escribir();
  };
  addEventListener("focusin", watch, true);
})";

gobject_ptr<JSCValue> native(JSCContext* context, const char* name, GCallback callback, gpointer data,
                             GDestroyNotify destroy, GType result, std::initializer_list<GType> parameters) {
  std::vector<GType> types(parameters);
  return gobject_ptr<JSCValue>::adopt(jsc_value_new_functionv(context, name, callback, data, destroy, result,
                                                              static_cast<guint>(types.size()), types.data()));
}

// Evaluates a script that yields a function and calls it with the natives, so they reach the
// script as arguments and never as properties of the world's global object.
void run_with(JSCContext* context, std::string_view source, std::initializer_list<JSCValue*> natives) {
  auto function = gobject_ptr<JSCValue>::adopt(
      jsc_context_evaluate(context, source.data(), static_cast<gssize>(source.size())));
  if (function && jsc_value_is_function(function.get()) != FALSE) {
    std::vector<JSCValue*> arguments(natives);
    const auto returned = gobject_ptr<JSCValue>::adopt(
        jsc_value_function_callv(function.get(), static_cast<guint>(arguments.size()), arguments.data()));
  }
  jsc_context_clear_exception(context);
}

std::unique_ptr<document_link> link_for(const extension_state& state, WebKitWebPage* page) {
  return std::make_unique<document_link>(document_link{&state, webkit_web_page_get_id(page)});
}

// A sign-in page is not the service: no page global, bridge or badge of the service's there.
// The frame already names its new document when its window object is cleared.
bool on_sign_in_page(WebKitFrame* frame, const quillane::navigation_settings& settings) {
  if (settings.sign_in_hosts.empty()) {
    return false;
  }
  const char* uri = webkit_frame_get_uri(frame);
  const auto document = quillane::parse_url(uri != nullptr ? uri : "");
  return document && quillane::is_sign_in_page(*document, settings);
}

// A new document in a frame, before any of its scripts: the main frame's gets its watcher and
// its page script.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
  const auto& state = *static_cast<const extension_state*>(data);
  const bool main_frame = webkit_frame_is_main_frame(frame) != FALSE;
  if (!main_frame && world == state.world.get()) {
    return;
  }
  auto context = gobject_ptr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) {
    return;
  }
  if (world != state.world.get()) {
    if (main_frame) {
      // A new top document: the engine has dropped the last one's requests with it.
      state.media_waiting.erase(webkit_web_page_get_id(page));
    }
    // Every document, frames too: each makes its own requests to the engine, counted for the
    // whole window.
    auto take = native(context.get(), "ocupar", G_CALLBACK(take_media), link_for(state, page).release(), destroy_link,
                       G_TYPE_BOOLEAN, {G_TYPE_UINT});
    auto release = native(context.get(), "soltar", G_CALLBACK(free_media), link_for(state, page).release(),
                          destroy_link, G_TYPE_NONE, {G_TYPE_UINT});
    run_with(context.get(), quillane::media_requests_template(), {take.get(), release.get()});
    if (!main_frame) {
      return;
    }
  }
  if (world == state.world.get()) {
    auto allowed = native(context.get(), "permitida", G_CALLBACK(plainly_allowed), const_cast<extension_state*>(&state),
                          nullptr, G_TYPE_BOOLEAN, {G_TYPE_STRING});
    auto way_out = native(context.get(), "salir", G_CALLBACK(leave), link_for(state, page).release(), destroy_link,
                          G_TYPE_NONE, {G_TYPE_STRING, G_TYPE_BOOLEAN});
    // The watch shared with the Windows shell, here in our own script world.
    run_with(context.get(), quillane::navigation_watch_template(), {allowed.get(), way_out.get()});
    auto editing = native(context.get(), "escribir", G_CALLBACK(started_editing), const_cast<extension_state*>(&state),
                          nullptr, G_TYPE_NONE, {});
    run_with(context.get(), first_field_watch, {editing.get()});
  } else if (!on_sign_in_page(frame, state.settings)) {
    auto bridge = native(context.get(), "avisar", G_CALLBACK(notify), link_for(state, page).release(), destroy_link,
                         G_TYPE_NONE, {G_TYPE_STRING});
    run_with(context.get(), state.bootstrap, {bridge.get()});
    // After the page script, whose Notification it takes.
    run_with(context.get(), quillane::service_worker_notifications_template(), {});
    auto badge = native(context.get(), "enviar", G_CALLBACK(set_badge), link_for(state, page).release(), destroy_link,
                        G_TYPE_NONE, {G_TYPE_STRING});
    run_with(context.get(), quillane::app_badge_template(), {badge.get()});
  }
}

bool starts_with_scheme(const char* uri, std::string_view scheme) {
  return std::strlen(uri) > scheme.size() && std::string_view(uri).substr(0, scheme.size()) == scheme &&
         uri[scheme.size()] == ':';
}

// The top-level document's request carries "Sec-Fetch-Dest: document". Where the engine sends
// no Sec-Fetch headers (plain http on a host that is not local), it is the request for the
// address the page has announced as its provisional one, or a redirect of that request.
bool is_top_level_document(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected) {
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    if (const char* dest = soup_message_headers_get_one(headers, "Sec-Fetch-Dest")) {
      return std::strcmp(dest, "document") == 0;
    }
  }
  const char* page_uri = webkit_web_page_get_uri(page);
  if (page_uri == nullptr) {
    return false;
  }
  if (redirected != nullptr) {
    const char* from = webkit_uri_response_get_uri(redirected);
    return from != nullptr && std::strcmp(from, page_uri) == 0;
  }
  const char* uri = webkit_uri_request_get_uri(request);
  return uri != nullptr && std::strcmp(uri, page_uri) == 0;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer data) {
  const auto& state = *static_cast<const extension_state*>(data);
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) {
    return FALSE;
  }
  // Only this extension makes diverted requests, and never through here.
  if (starts_with_scheme(uri, state.divert_scheme)) {
    return TRUE;
  }
  if (!is_top_level_document(page, request, redirected)) {
    return FALSE;
  }
  const auto target = quillane::parse_url(uri);
  if (target && quillane::decide_navigation(*target, state.settings) == quillane::navigation_decision::allow) {
    return FALSE;
  }
  const gchar_ptr escaped(g_uri_escape_string(uri, nullptr, FALSE));
  const std::string diverted = state.divert_scheme + "://" + state.token + "/?" + escaped.get();
  webkit_uri_request_set_uri(request, diverted.c_str());
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer data) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), data);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), data);
  // A page that closes takes its count with it.
  auto* link = link_for(*static_cast<const extension_state*>(data), page).release();
  g_object_weak_ref(
      G_OBJECT(page),
      [](gpointer owned, GObject*) {
        const std::unique_ptr<document_link> gone(static_cast<document_link*>(owned));
        gone->state->media_waiting.erase(gone->page_id);
      },
      link);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE(quillane::shell::gtk::initialization_format.data()))) {
    // Without its settings the extension cannot tell allowed addresses apart; divert nothing
    // on a guess, the shell's response check still stands.
    return;
  }
  auto state = std::make_unique<extension_state>();
  state->extension = extension;
  const char* fields[9] = {};
  g_variant_get(data, "(&s&s&s&s&s&s&s&s&s)", &fields[0], &fields[1], &fields[2], &fields[3], &fields[4], &fields[5],
                &fields[6], &fields[7], &fields[8]);
  state->settings.app_host = fields[0];
  state->settings.api_host = fields[1];
  state->settings.bridge_scheme = fields[2];
  state->settings.local_scheme = fields[3];
  state->settings.local_host_suffix = fields[4];
  state->divert_scheme = fields[5];
  state->token = fields[6];
  state->bootstrap = quillane::in_bridge_window(fields[7]);
  state->settings.sign_in_hosts = quillane::split_host_list(fields[8]);
  const std::string world_name(quillane::shell::gtk::top_document_world);
  state->world = gobject_ptr<WebKitScriptWorld>::adopt(webkit_script_world_new_with_name(world_name.c_str()));
  extension_state* raw = state.get();
  g_object_set_data_full(G_OBJECT(extension), "quillane-extension-state", state.release(),
                         [](gpointer p) { std::unique_ptr<extension_state> drop(static_cast<extension_state*>(p)); });
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), raw);
  g_signal_connect(raw->world.get(), "window-object-cleared", G_CALLBACK(on_window_object_cleared), raw);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   raw);
}
