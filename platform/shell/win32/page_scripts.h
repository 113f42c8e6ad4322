#pragma once
// The Linux shell's counterpart is gtk/page_scripts.h, where it has page scripts of its own.
// Page scripts of this shell's own, kept as .js files in the tree and compiled in. They are in
// the program's namespace, where the embedding step (src/main/embed_text.cmake) writes every text.

#include <string_view>

namespace quillane {

// platform/shell/win32/command_transport.js: a function expression of two parameters, the
// runtime's web message channel and the page's command function (src/main/command_page.js).
std::string_view command_transport_template();

// platform/shell/win32/web_message_bridge.js: a function expression of one parameter, the
// runtime's web message channel (or nothing), giving the function that hands a bridge address
// over.
std::string_view web_message_bridge_template();

}  // namespace quillane
