#pragma once
// Page scripts of this shell's own, kept as .js files beside it and compiled in. The Windows
// shell's counterpart is win32/page_scripts.h.

#include <string_view>

namespace quillane {

// command_transport.js: a function expression of one parameter, the page's command function
// (src/main/command_page.js), which it calls with the way to the bridge's world.
std::string_view command_transport_template();

// command_bridge.js: the bridge world's script, run as it stands once the call limit is
// written in (with_command_call_limit).
std::string_view command_bridge_template();

// window_tools/uploads_watch.js: run as it stands in every frame.
std::string_view uploads_watch_template();

}  // namespace quillane
