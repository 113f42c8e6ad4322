#pragma once
// Page scripts of this shell's own, kept as .js files in the tree and compiled in.

#include <string_view>

namespace quillane {

// platform/shell/win32/command_transport.js: a function expression of two parameters, the
// runtime's web message channel and the page's command function (src/main/command_page.js).
std::string_view command_transport_template();

}  // namespace quillane
