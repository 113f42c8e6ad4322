#pragma once
// The application's badge on Linux: the top document's requests (setAppBadge, clearAppBadge),
// sent by the web process extension, become the launcher entry's count that docks and task bars
// read, the com.canonical.Unity.LauncherEntry Update signal on the session bus for the
// program's desktop entry. The Windows shell shows the same badge on its taskbar button; its
// counterpart is win32/badge.h.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

#include "navigation.h"

namespace quillane::shell::gtk {

// Follows the view's badge requests for as long as the view lives; when it goes, a badge it
// left is cleared. Without a bus connection nothing is sent.
void attach_launcher_badge(WebKitWebView* view, GDBusConnection* connection, navigation_settings settings,
                           std::string desktop_id);

}  // namespace quillane::shell::gtk
