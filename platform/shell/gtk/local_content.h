#pragma once
// The application's local content on GTK: the embedded fallback page under the scheme
// "quillane" (quillane://localhost/...) with the configured Content Security Policy, and the
// script that freezes the base object prototype in every page.
// The Windows shell's counterpart is win32/local_content.h.

#include <webkit2/webkit2.h>

#include <string_view>

#include "app_config.h"

namespace quillane::shell::gtk {

inline constexpr std::string_view local_content_scheme = "quillane";

// Answers every request of the scheme with the page, a fresh nonce and the policy header.
void register_local_content(WebKitWebContext* context, const ApplicationConfig& config);

// "Object.freeze(Object.prototype)" at document start in every frame of every page. Added
// before any other script, so it runs ahead of the bootstrap script.
void add_prototype_freezing(WebKitUserContentManager* manager, const ApplicationConfig& config);

// Whether an address is one the shell serves itself. Only the scheme counts: every address
// of it is answered by the handler above, and nothing else is.
bool is_local_content_address(std::string_view address);

}  // namespace quillane::shell::gtk
