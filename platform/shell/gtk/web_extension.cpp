// Runs inside every web process of the window. It sees each request before it is sent and
// picks out the top-level document's: a navigation of the window that the policy does not
// plainly allow is diverted to the shell's private scheme, so it never leaves the machine and
// the shell's process can ask the program's navigation hook about it. Requests of frames and
// subresources are left alone: iframes of any origin load in place.

#include <libsoup/soup.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "gobject_ptr.h"
#include "navigation.h"
#include "url.h"
#include "web_extension_protocol.h"

namespace {

using quillane::gtk::gchar_ptr;

struct extension_state {
  quillane::navigation_settings settings;
  std::string divert_scheme;
  std::string token;
};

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

// Frames load their documents through requests like any other; tell the view before any frame
// can navigate. Without Sec-Fetch headers a frame's request cannot be told from a subresource's,
// so any such request counts.
void note_frame(WebKitWebPage* page, WebKitURIRequest* request) {
  const char* dest = nullptr;
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    dest = soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
  }
  if (dest != nullptr && std::strcmp(dest, "iframe") != 0 && std::strcmp(dest, "frame") != 0 &&
      std::strcmp(dest, "object") != 0 && std::strcmp(dest, "embed") != 0) {
    return;
  }
  const std::string name(quillane::shell::frame_seen_message);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name.c_str(), nullptr), nullptr, nullptr, nullptr);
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
    note_frame(page, request);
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
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* user_data) {
  auto state = std::make_unique<extension_state>();
  auto* data = const_cast<GVariant*>(user_data);
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE(quillane::shell::initialization_format.data()))) {
    // Without its settings the extension cannot tell allowed addresses apart; divert nothing
    // on a guess, the shell's response check still stands.
    return;
  }
  const char* fields[7] = {};
  g_variant_get(data, "(&s&s&s&s&s&s&s)", &fields[0], &fields[1], &fields[2], &fields[3], &fields[4], &fields[5],
                &fields[6]);
  state->settings.app_host = fields[0];
  state->settings.api_host = fields[1];
  state->settings.bridge_scheme = fields[2];
  state->settings.local_scheme = fields[3];
  state->settings.local_host_suffix = fields[4];
  state->divert_scheme = fields[5];
  state->token = fields[6];
  extension_state* raw = state.get();
  g_object_set_data_full(G_OBJECT(extension), "quillane-extension-state", state.release(),
                         [](gpointer p) { std::unique_ptr<extension_state> drop(static_cast<extension_state*>(p)); });
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), raw);
}
