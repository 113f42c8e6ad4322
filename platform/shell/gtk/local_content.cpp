/*
 * Serves the shell's own scheme inside the web view, without a network. Registration copies what
 * the handler needs out of the configuration into one state object and gives it to the web
 * context. For each request the handler turns the path into a prepared answer, wraps its body in a
 * memory stream, adds the headers and finishes the request. The prototype script is separate: it
 * goes through the content manager, not through the scheme.
 */
#include "local_content.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asset_table.h"
#include "gobject_ptr.h"
#include "local_response.h"
#include "navigation.h"
#include "url.h"

namespace quillane::shell::gtk {

namespace {

// What the scheme handler reads on every request; owned by the web context's registration.
struct local_content_state {
  AssetTable assets;
  std::string policy;
  std::vector<std::pair<std::string, std::string>> extra_headers;
};

// WebKit reads the error during the call and the request stays the caller's, so the error is freed
// here on return.
void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  const gerror_ptr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Each way out finishes the request exactly once, with an error or with a response; a path that
// returned without doing so would leave the load pending. A null path is answered like "/".
void on_local_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& state = *static_cast<const local_content_state*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto prepared = prepare_local_response(state.assets, path != nullptr ? path : "/", state.policy);
  if (!prepared) {
    finish_with_error(request, prepared.error().message);
    return;
  }
  local_response& answer = *prepared;

  // g_bytes_new copies the body. The stream may be read after this function has returned and the
  // prepared answer is gone, so it must not point into it. The stream holds its own reference to
  // the bytes, hence the unref below.
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  auto stream = gobject_ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = gobject_ptr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  // An empty policy means no header at all, not a header with an empty value.
  if (!answer.content_security_policy.empty()) {
    soup_message_headers_replace(headers, "Content-Security-Policy", answer.content_security_policy.c_str());
  }
  // These go in last and replace by name: a configured header named like one set above takes its
  // place, and of two with the same name the later one stays.
  for (const auto& [name, value] : state.extra_headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_local_content(WebKitWebContext* context, const ApplicationConfig& config) {
  auto state = std::make_unique<local_content_state>(
      local_content_state{AssetTable(embedded_assets()), config.content_security_policy, config.extra_response_headers});
  // The state passes to the registration, whose destroy callback deletes it. The scheme is copied
  // into a string because a string_view promises no terminating zero; that temporary lasts until
  // the call ends.
  webkit_web_context_register_uri_scheme(
      context, std::string(local_content_scheme).c_str(), on_local_request, state.release(),
      [](gpointer data) { std::unique_ptr<local_content_state> drop(static_cast<local_content_state*>(data)); });
}

void add_prototype_freezing(WebKitUserContentManager* manager, const ApplicationConfig& config) {
  if (!config.freeze_prototype) {
    return;
  }
  WebKitUserScript* script =
      webkit_user_script_new("Object.freeze(Object.prototype);", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // The manager takes its own reference, so ours is dropped right after.
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

bool is_local_content_address(std::string_view address) {
  return quillane::is_local_content_address(address, local_content_scheme);
}

}  // namespace quillane::shell::gtk
