#pragma once
// What the window gives its user around the page, as the system web view does on Windows:
// downloads, find in page, zoom, print, permission prompts, a context menu that keeps the
// window's rules, and the web view settings that cameras, calls and protected media need.
// Linux only: the Windows runtime has these by itself.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "desktop_services.h"

namespace quillane::shell::gtk {

// Called once the web view is built; returns the widget to put in the window in its place.
// Downloads tell their end through the notification service, when there is one.
GtkWidget* add_window_features(GtkWindow* window, WebKitWebView* web_view,
                               std::shared_ptr<desktop_notification_service> notifications);

}  // namespace quillane::shell::gtk
