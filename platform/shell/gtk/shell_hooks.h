#pragma once
// Points where the shell's local content, script and command pieces plug in. The shell calls
// each hook once, at the moment named; the default hooks do nothing.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app_config.h"

namespace quillane::gtk {

// After the web context exists and before any web view uses it: URI schemes, security
// manager settings.
void on_web_context(WebKitWebContext* context, const ApplicationConfig& config);

// Before the web view is built. The page script runs ahead of every script added here: the web
// process extension runs it as each top document is created.
void on_user_content_manager(WebKitUserContentManager* manager, const ApplicationConfig& config);

// When a window and its web view have been built, before the first load starts.
void on_window(GtkWindow* window, WebKitWebView* web_view, const std::string& label, const ApplicationConfig& config);

}  // namespace quillane::gtk
