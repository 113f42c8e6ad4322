/*
 * Puts a bar above the web view's content and keeps it in step with the page on show. The bar is
 * built once, hidden, and a handler tied to the view then reads each committed address, asks
 * sign_in_bar_text for a sentence, and shows or hides the bar by whether one comes back.
 */
#include "sign_in_bar.h"

#include <memory>
#include <optional>
#include <string>

#include "sign_in_text.h"
#include "url.h"

namespace quillane::shell::gtk {

namespace {

// Owned by the view; the widgets are the window's, and go with the view.
struct bar_state {
  navigation_settings settings;
  GtkWidget* bar;    // unowned
  GtkWidget* label;  // unowned
};

void follow_document(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Earlier load events can still end in a redirect or a failure; at commit the view's address is
  // that of the document replacing the old one.
  if (event != WEBKIT_LOAD_COMMITTED) {
    return;
  }
  const auto& state = *static_cast<const bar_state*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // A null address is parsed as an empty string; an address that does not parse gives no text,
  // which hides the bar.
  const auto document = parse_url(uri != nullptr ? uri : "");
  const std::optional<std::string> text = document ? sign_in_bar_text(*document, state.settings) : std::nullopt;
  if (text) {
    gtk_label_set_text(GTK_LABEL(state.label), text->c_str());
  }
  gtk_widget_set_visible(state.bar, text ? TRUE : FALSE);
}

}  // namespace

GtkWidget* with_sign_in_bar(WebKitWebView* view, GtkWidget* content, const navigation_settings& settings) {
  if (settings.sign_in_hosts.empty()) {
    return content;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), GTK_STYLE_CLASS_INFO);
  gtk_widget_set_margin_start(bar, 8);
  gtk_widget_set_margin_end(bar, 8);
  gtk_widget_set_margin_top(bar, 3);
  gtk_widget_set_margin_bottom(bar, 3);
  GtkWidget* icon = gtk_image_new_from_icon_name("channel-secure-symbolic", GTK_ICON_SIZE_MENU);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_box_pack_start(GTK_BOX(bar), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), label, FALSE, FALSE, 0);
  // Must come before no-show-all is set: show_all skips a widget with that flag, so the icon and
  // label would stay hidden inside a visible bar.
  gtk_widget_show_all(bar);
  // Shown only while a sign-in page is: the window's show_all leaves it alone.
  gtk_widget_hide(bar);
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);

  auto state = std::make_unique<bar_state>(bar_state{settings, bar, label});
  // The signal connection takes over the state, with its own copy of the settings, and frees it
  // when the handler goes.
  g_signal_connect_data(view, "load-changed", G_CALLBACK(follow_document), state.release(),
                        [](gpointer p, GClosure*) { std::unique_ptr<bar_state> drop(static_cast<bar_state*>(p)); },
                        GConnectFlags{});
  return box;
}

}  // namespace quillane::shell::gtk
