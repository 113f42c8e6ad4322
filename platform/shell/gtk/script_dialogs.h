#pragma once
// The user's close asks the page first, as a browser asks when a tab closes: a page that
// guards unsaved work (beforeunload) gets the program's own question, in Spanish; any other
// page closes at once. Leaving such a page for another asks the program's question too.
// The Windows shell's counterpart is win32/script_dialogs.h.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillane::shell::gtk {

// `app` tells when the session ends: the window then closes without asking.
void ask_before_closing(GtkApplication* app, GtkWindow* window, WebKitWebView* web_view);

}  // namespace quillane::shell::gtk
