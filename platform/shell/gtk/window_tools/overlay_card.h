#pragma once
// The small cards that float over the page (find bar, zoom level, permission prompt, downloads):
// a row of widgets in the desktop's notification style, opaque and with light text, which fades
// in and out. A folded card is hidden; what is in it is on screen only once revealed.
// Linux only: the Windows runtime draws its own bars and prompts.

#include <gtk/gtk.h>

#include <initializer_list>

namespace quillane::shell::gtk {

// The revealer holding a card around the given widgets, placed at the given place over the page.
GtkWidget* overlay_card(std::initializer_list<GtkWidget*> widgets, GtkAlign halign, GtkAlign valign);

// Places card, a card over the top of the overlay, below the card above wherever they would
// overlap, so that neither covers the other. above must have been added to the overlay first.
void keep_below(GtkOverlay* overlay, GtkWidget* card, GtkWidget* above);

inline void reveal(GtkWidget* card, bool shown) {
  if (shown) {
    gtk_widget_show(card);
  }
  gtk_revealer_set_reveal_child(GTK_REVEALER(card), shown ? TRUE : FALSE);
}
inline bool is_revealed(GtkWidget* card) { return gtk_revealer_get_reveal_child(GTK_REVEALER(card)) != FALSE; }

}  // namespace quillane::shell::gtk
