/*
 * Nests the given widgets in a row, the row in a styled frame and the frame in a revealer, and
 * returns the revealer, still floating, for the caller to put in a container.
 */
#include "overlay_card.h"

namespace quillane::gtk {

GtkWidget* overlay_card(std::initializer_list<GtkWidget*> widgets, GtkAlign halign, GtkAlign valign) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(row), 6);
  for (GtkWidget* widget : widgets) {
    gtk_box_pack_start(GTK_BOX(row), widget, FALSE, FALSE, 0);
  }
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), "app-notification");
  gtk_container_add(GTK_CONTAINER(frame), row);
  GtkWidget* revealer = gtk_revealer_new();
  gtk_container_add(GTK_CONTAINER(revealer), frame);
  gtk_widget_set_halign(revealer, halign);
  gtk_widget_set_valign(revealer, valign);
  gtk_widget_set_margin_start(revealer, 16);
  gtk_widget_set_margin_end(revealer, 16);
  // Only a card at the bottom needs a gap below it.
  gtk_widget_set_margin_bottom(revealer, valign == GTK_ALIGN_END ? 16 : 0);
  // A new revealer keeps its child folded away, so showing everything here puts nothing on the
  // page yet.
  gtk_widget_show_all(revealer);
  return revealer;
}

}  // namespace quillane::gtk
