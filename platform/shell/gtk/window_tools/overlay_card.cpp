#include "overlay_card.h"

#include <algorithm>
#include <memory>

#include "gobject_ptr.h"

namespace quillane::shell::gtk {

namespace {

// The theme's notification style is translucent and leaves the text colour to the window: dark
// text on the dark card, and the page showing through. The cards are opaque, with light text
// (more than 10:1), whatever the theme.
constexpr const char* card_style = R"css(
.quillane-card, .quillane-card.frame {
  background-color: #303030;
  background-image: none;
  color: #ffffff;
}
.quillane-card label, .quillane-card progressbar, .quillane-card progressbar text {
  color: #ffffff;
}
)css";

// One style for every card on the screen, kept with the screen.
void style_cards(GtkWidget* card) {
  GdkScreen* screen = gtk_widget_get_screen(card);
  constexpr const char* key = "quillane-card-style";
  if (screen == nullptr || g_object_get_data(G_OBJECT(screen), key) != nullptr) {
    return;
  }
  auto provider = gobject_ptr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), card_style, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_set_data_full(G_OBJECT(screen), key, g_object_ref(provider.get()), g_object_unref);
}

bool overlap(const GdkRectangle& a, const GdkRectangle& b) {
  return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && gdk_rectangle_intersect(&a, &b, nullptr) != FALSE;
}

// Where a card goes in an overlay of this size, as the overlay itself places it: its natural
// size (margins included) within the overlay, at its alignment. Folded, it takes no room.
GdkRectangle natural_place(GtkWidget* card, int width, int height) {
  if (gtk_widget_get_visible(card) == FALSE) {
    return {};
  }
  GtkRequisition least;
  GtkRequisition natural;
  gtk_widget_get_preferred_size(card, &least, &natural);
  GdkRectangle place{0, 0, std::max(least.width, std::min(width, natural.width)), 0};
  gtk_widget_get_preferred_height_for_width(card, place.width, nullptr, &place.height);
  place.height = std::min(place.height, height);
  switch (gtk_widget_get_halign(card)) {
    case GTK_ALIGN_START:
      break;
    case GTK_ALIGN_END:
      place.x = width - place.width;
      break;
    default:
      place.x = (width - place.width) / 2;
      break;
  }
  if (gtk_widget_get_valign(card) == GTK_ALIGN_END) {
    place.y = height - place.height;
  }
  return place;
}

}  // namespace

GtkWidget* overlay_card(std::initializer_list<GtkWidget*> widgets, GtkAlign halign, GtkAlign valign) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(row), 6);
  for (GtkWidget* widget : widgets) {
    gtk_box_pack_start(GTK_BOX(row), widget, FALSE, FALSE, 0);
  }
  GtkWidget* frame = gtk_frame_new(nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(frame);
  gtk_style_context_add_class(style, "app-notification");
  gtk_style_context_add_class(style, "quillane-card");
  style_cards(frame);
  gtk_container_add(GTK_CONTAINER(frame), row);
  GtkWidget* revealer = gtk_revealer_new();
  // A card that slid in would be cut by the window's edge on its way.
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
  gtk_container_add(GTK_CONTAINER(revealer), frame);
  gtk_widget_set_halign(revealer, halign);
  gtk_widget_set_valign(revealer, valign);
  gtk_widget_set_margin_start(revealer, 16);
  gtk_widget_set_margin_end(revealer, 16);
  gtk_widget_set_margin_bottom(revealer, valign == GTK_ALIGN_END ? 16 : 0);
  // A folded card keeps its size: hidden once it has faded out, or it would take the clicks
  // meant for the page below it.
  gtk_widget_show_all(frame);
  gtk_widget_set_no_show_all(revealer, TRUE);
  g_signal_connect(revealer, "notify::child-revealed", G_CALLBACK(+[](GtkRevealer* card, GParamSpec*, gpointer) {
                     if (gtk_revealer_get_reveal_child(card) == FALSE && gtk_revealer_get_child_revealed(card) == FALSE) {
                       gtk_widget_hide(GTK_WIDGET(card));
                     }
                   }),
                   nullptr);
  return revealer;
}

void keep_below(GtkOverlay* overlay, GtkWidget* card, GtkWidget* above) {
  struct cards {
    GtkWidget* card;   /* unowned: both live in the overlay */
    GtkWidget* above;  /* unowned */
  };
  g_signal_connect_data(
      overlay, "get-child-position",
      G_CALLBACK(+[](GtkOverlay* self, GtkWidget* child, GdkRectangle* place, cards* both) -> gboolean {
        if (child != both->card) {
          return FALSE;
        }
        const int width = gtk_widget_get_allocated_width(GTK_WIDGET(self));
        const int height = gtk_widget_get_allocated_height(GTK_WIDGET(self));
        *place = natural_place(child, width, height);
        const GdkRectangle other = natural_place(both->above, width, height);
        if (overlap(*place, other)) {
          place->y = other.y + other.height;
        }
        return TRUE;
      }),
      std::make_unique<cards>(cards{card, above}).release(),
      +[](gpointer data, GClosure*) { const std::unique_ptr<cards> drop(static_cast<cards*>(data)); }, GConnectFlags{});
}

}  // namespace quillane::shell::gtk
