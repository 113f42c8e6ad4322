#pragma once
// The page bootstrap script, rendered once at startup.

#include <string>
#include <string_view>

namespace quillane {

// The two insertion points of the template. Each keeps the template valid JavaScript as it
// stands: an empty object literal behind a marker comment, and a marker inside the quotes.
inline constexpr std::string_view bootstrap_descriptor_placeholder = "/*@DATOS@*/{}";
inline constexpr std::string_view bootstrap_scheme_placeholder = "@ESQUEMA@";

// The template exactly as src/main/bootstrap.js holds it, compiled in at build time.
std::string_view bootstrap_template();

// Fills the template's two insertions in order: the descriptor JSON, then the bridge scheme.
// The JSON stands as an object literal, unquoted; the scheme goes between single quotes as it
// is, so it must hold no quote, backslash or line break (the bridge scheme holds none).
// The result ends with "})();" and no line break.
std::string render_bootstrap_script(std::string_view descriptor_json, std::string_view scheme);

// The same rendering over any template text; both insertion points are located before
// anything is filled in, so text inside the JSON is never taken for the second insertion.
std::string render_bootstrap_template(std::string_view template_text, std::string_view descriptor_json,
                                      std::string_view scheme);

// Where the page script goes in src/main/bridge_window.js, which is compiled in as it stands.
inline constexpr std::string_view bridge_window_placeholder = "/*@GUION@*/";
std::string_view bridge_window_template();

// The page script inside a window of its own whose location hands bridge addresses to the
// shell instead of navigating: a function expression of one parameter, the shell's function
// that takes a bridge address. Calling it runs the script.
std::string in_bridge_window(std::string_view script);

// The function that pages call for the shell's commands, as src/main/command_page.js holds it:
// a function expression of two parameters, the shell's way to hear answers and to send calls.
// A shell installs it through with_command_call_limit (command_channel.h).
std::string_view command_page_template();

// The guard that keeps one camera, microphone and screen request of a window waiting at a
// time, as src/main/media_requests.js holds it: a function expression of two parameters, the
// shell's count for the whole window (without them, each document counts its own), run in
// every document before the page's own scripts.
std::string_view media_requests_template();

// Notifications shown through a service worker's registration, sent the page script's way, as
// src/main/service_worker_notifications.js holds it: a function expression of no parameters,
// run in the top document right after the page script.
std::string_view service_worker_notifications_template();

}  // namespace quillane
