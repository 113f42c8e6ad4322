#pragma once
// The file chooser that <input type=file> opens: one file, several (multiple), or a whole
// folder (webkitdirectory, which the engine's own chooser cannot pick), titled in Spanish,
// with the input's accepted types as the filter.
// Linux only: the Windows runtime opens its own file chooser.

#include <webkit2/webkit2.h>

namespace quillane::shell::gtk {

void attach_uploads(WebKitWebView* web_view);

}  // namespace quillane::shell::gtk
