#pragma once
// The window's own page when the service cannot be reached, and its tries to reach it again.
// Which failures show it and when to try again are decided in offline_page.h; this reads the
// engine's errors and the system's network news into those decisions and carries them out.
// The Windows shell's counterpart is win32/offline_watch.h.

#include <webkit2/webkit2.h>

#include "navigation.h"
#include "url.h"

namespace quillane::shell::gtk {

// Connected after the navigation's own handlers, so a load they have dealt with never gets here.
// The view owns what this attaches; the address is the application's, the only one tried.
void attach_offline_page(WebKitWebView* view, navigation_settings settings, url address);

}  // namespace quillane::shell::gtk
