#pragma once
// The Windows shell's counterpart is win32/sign_in_bar.h.
// The thin bar above the page that names the identity provider while the window shows one of its
// sign-in pages (the core's sign_in_text.h says what it reads).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "navigation.h"

namespace quillane::shell::gtk {

// The window's content with the bar above it, which follows the view's top document. Without
// sign-in hosts, the content itself: nothing changes.
GtkWidget* with_sign_in_bar(WebKitWebView* view, GtkWidget* content, const navigation_settings& settings);

}  // namespace quillane::shell::gtk
