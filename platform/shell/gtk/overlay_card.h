#pragma once
// The small cards that float over the page (find bar, zoom level, permission prompt, downloads):
// a row of widgets in the desktop's notification style, which slides in and out. The card is
// shown from the start and only revealed when needed, so what is in it is always ready for
// the keys typed into it.

#include <gtk/gtk.h>

#include <initializer_list>

namespace quillane::gtk {

// The revealer holding a card around the given widgets, placed at the given place over the page.
GtkWidget* overlay_card(std::initializer_list<GtkWidget*> widgets, GtkAlign halign, GtkAlign valign);

inline void reveal(GtkWidget* card, bool shown) { gtk_revealer_set_reveal_child(GTK_REVEALER(card), shown ? TRUE : FALSE); }
inline bool is_revealed(GtkWidget* card) { return gtk_revealer_get_reveal_child(GTK_REVEALER(card)) != FALSE; }

}  // namespace quillane::gtk
