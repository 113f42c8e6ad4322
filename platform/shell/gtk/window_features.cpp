/*
 * Hooks downloads up to the web view and returns that same view as the widget.
 */
#include "window_features.h"

#include "downloads.h"

namespace quillane::gtk {

GtkWidget* add_window_features(GtkWindow*, WebKitWebView* web_view) {
  attach_downloads(web_view);
  return GTK_WIDGET(web_view);
}

}  // namespace quillane::gtk
