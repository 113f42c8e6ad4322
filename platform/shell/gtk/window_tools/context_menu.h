#pragma once
// The page's context menu without what would break the window's rules: nothing opens a second
// window, and the inspector is there only in a developer build.
// Linux only: on Windows the runtime's own menu asks for a second window as a page does, and
// the shell answers that request as any other.

#include <webkit2/webkit2.h>

namespace quillane::shell::gtk {

void attach_context_menu(WebKitWebView* web_view, bool developer_build);

}  // namespace quillane::shell::gtk
