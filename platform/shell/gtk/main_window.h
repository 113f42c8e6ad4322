#pragma once
// The one window with its web view: how it is built from the program's window builder, and
// what is attached to the view (its navigations, the badge, the offline page, the window tools,
// the command channel, the closing question) before its first load. The Windows shell's
// counterpart is win32/main_window.h.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app_config.h"
#include "desktop_services.h"
#include "result.h"
#include "shell.h"

namespace quillane::shell::gtk {

// What the window takes from the application that builds it.
struct window_services {
  GtkApplication* app;            // keeps the window
  WebKitWebContext* web_context;  // the application's, with its local content and extension
  const ApplicationConfig& config;
  const std::string& divert_token;  // the one of this run's diverted requests
  std::shared_ptr<desktop_notification_service> notifications;  // none unless registered
};

// Builds the window and its web view as the builder says and starts the first load. The
// application keeps the window; it lives until the user closes it.
result<window_handle> build_main_window(window_builder builder, const window_services& services);

}  // namespace quillane::shell::gtk
