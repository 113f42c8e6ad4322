#pragma once
// What the shell and its web process extension agree on.
// Linux only: WebKitGTK's view process cannot see the top document's navigations, which the
// extension watches in the web process (web_extension.cpp); the Windows runtime reports them to
// the shell itself.

#include <string_view>

namespace quillane::shell::gtk {

// Top-level document requests that the policy does not plainly allow are rewritten to
// divert_scheme://<token>/?<the original address, percent-encoded>. The token is random per
// run, so no page can forge a diverted request.
inline constexpr std::string_view divert_scheme = "quillane-shell-divert";

// The extension's initialisation data: "(sssssssss)" = application host, API host, bridge scheme,
// local-content scheme, local-content host suffix, divert scheme, token, page bootstrap script,
// sign-in hosts (spaces apart, often none).
inline constexpr std::string_view initialization_format = "(sssssssss)";

// The script world, private to the extension, in which the top document's navigations are watched.
inline constexpr std::string_view top_document_world = "quillane-top-document";

// From the top document to the view. Only the extension's own code in the main frame sends
// them; nothing of the page's can.
// A navigation of the top document that the policy does not plainly allow, already cancelled in
// the page: "(sb)" = its address, whether the user's gesture was in effect.
inline constexpr std::string_view leave_message = "quillane-shell.leave";
// A notification request of the page script: "s" = its bridge address.
inline constexpr std::string_view bridge_message = "quillane-shell.bridge";
// A badge request of the top document's badge script: "s" = its text (see app_badge.h).
inline constexpr std::string_view badge_message = "quillane-shell.badge";

// From the view to the page: the view has settled a request for the camera, the microphone or
// the screen (answered, refused, or gone with its document), "u" = its kinds, numbered as
// media_requests.js numbers them (camera 1, microphone 2, screen 4). Another of those kinds may
// then wait.
inline constexpr std::string_view media_settled_message = "quillane-shell.media-settled";

// From a web process to the view process's web context, no parameters: an editable field (or a
// frame, which may hold one) took the focus in a top document for the first time. The
// dictionaries for spell checking are loaded then, not at start.
inline constexpr std::string_view editing_message = "quillane-shell.editing";

}  // namespace quillane::shell::gtk
