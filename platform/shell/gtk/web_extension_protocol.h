#pragma once
// What the shell and its web process extension agree on.

#include <string_view>

namespace quillane::shell {

// Top-level document requests that the policy does not plainly allow are rewritten to
// divert_scheme://<token>/?<the original address, percent-encoded>. The token is random per
// run, so no page can forge a diverted request.
inline constexpr std::string_view divert_scheme = "quillane-shell-divert";

// The extension's initialisation data: "(sssssss)" = application host, API host, bridge scheme,
// local-content scheme, local-content host suffix, divert scheme, token.
inline constexpr std::string_view initialization_format = "(sssssss)";

// Sent to the view when the window's current document has a frame of its own (a document
// request for an iframe, frame, object or embed, or any request the engine gives no
// destination): from then until the next document commits, only the extension can tell which
// navigation is the top-level document's.
inline constexpr std::string_view frame_seen_message = "quillane-shell.frame-seen";

}  // namespace quillane::shell
