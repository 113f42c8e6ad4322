#pragma once
// The window's web view and the program's navigation hook: which of the view's navigations the
// hook is asked about, and how its answers are carried out.
// The Windows shell's counterpart is win32/view_navigation.h.

#include <webkit2/webkit2.h>

#include <string>

#include "navigation.h"
#include "shell.h"
#include "url.h"

namespace quillane::shell::gtk {

// Connects the view to the hook, which the view then owns. The settings are those the hook
// decides with; the address is the application's, reloaded when the page's process dies; the
// token is the one of this run's diverted requests.
void attach_navigation(WebKitWebView* view, navigation_hook hook, navigation_settings settings, url address,
                       std::string divert_token);

}  // namespace quillane::shell::gtk
