/*
 * Carries a window's place from one run to the next. At start the saved place is read, fitted to
 * the current monitors and applied before the window is shown. From then on two event handlers
 * keep a copy of the place up to date in a record attached to the window, and the destroy handler
 * writes it to the file. The record is found by its key on the window, so the handlers need no
 * data of their own.
 */
#include "remembered_place.h"

#include <memory>
#include <utility>
#include <vector>

namespace quillane::shell::gtk {

namespace {

constexpr const char* data_key = "quillane-remembered-place";

struct followed_place {
  std::string file;
  window_place place;
  bool seen = false;  // a configure event came: the window has a place of its own
};

// Null for a window that remember_place was never called on; callers check for it.
followed_place* followed(GtkWindow* window) {
  return static_cast<followed_place*>(g_object_get_data(G_OBJECT(window), data_key));
}

// The restored rectangle: the one a maximised window returns to is not its current one, so
// only a window that is neither maximised nor full screen updates it.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer) {
  followed_place* f = followed(GTK_WINDOW(widget));
  GdkWindow* native = gtk_widget_get_window(widget);
  if (f == nullptr || native == nullptr) {
    return FALSE;
  }
  // Minimised and tiled windows are skipped too, as their rectangle is not one the user chose for
  // the normal state.
  const GdkWindowState state = gdk_window_get_state(native);
  if ((state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
                GDK_WINDOW_STATE_TILED)) != 0) {
    return FALSE;
  }
  screen_rect& normal = f->place.normal;
  // Position and size are asked of GTK, not taken from the event, because these are the values
  // gtk_window_move and gtk_window_set_default_size take back in apply_place.
  gtk_window_get_position(GTK_WINDOW(widget), &normal.x, &normal.y);
  gtk_window_get_size(GTK_WINDOW(widget), &normal.width, &normal.height);
  f->seen = true;
  // FALSE lets GTK go on with its own handling of the event.
  return FALSE;
}

gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  if (followed_place* f = followed(GTK_WINDOW(widget))) {
    // Only the flag changes here. A window of 1200x800 that is then maximised is saved as 1200x800
    // plus the flag, so it opens maximised next time and still has that size to return to.
    f->place.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  }
  return FALSE;
}

}  // namespace

std::optional<window_place> restored_place(GtkWindow* window, const std::string& file,
                                           window_extent minimum) {
  const std::optional<window_place> saved = read_window_place(file);
  if (!saved) {
    return std::nullopt;
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  std::vector<screen_rect> areas;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area{};
    // The work area leaves out panels and docks, so a place is fitted to the room windows really
    // have.
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  return restore_window_place(saved, areas, minimum);
}

void apply_place(GtkWindow* window, const window_place& place) {
  // The normal rectangle is set before maximising, so that it is what the window goes back to.
  gtk_window_set_default_size(window, place.normal.width, place.normal.height);
  gtk_window_move(window, place.normal.x, place.normal.y);
  if (place.maximized) {
    gtk_window_maximize(window);
  }
}

void remember_place(GtkWindow* window, std::string file) {
  auto owned = std::make_unique<followed_place>();
  owned->file = std::move(file);
  // The window owns the record and frees it when finalised, which comes after "destroy", so the
  // save below still finds it.
  g_object_set_data_full(G_OBJECT(window), data_key, owned.release(),
                         [](gpointer p) { const std::unique_ptr<followed_place> drop(static_cast<followed_place*>(p)); });
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer) { save_place_now(GTK_WINDOW(widget)); }),
                   nullptr);
}

void save_place_now(GtkWindow* window) {
  followed_place* f = followed(window);
  // Without a recorded rectangle nothing is written and an earlier file stays as it was. This also
  // holds for a window that was maximised at each configure event it got.
  if (f == nullptr || !f->seen) {
    return;
  }
  // A place that cannot be written costs only the place: the next start opens as the first.
  static_cast<void>(write_window_place(f->file, f->place));
}

}  // namespace quillane::shell::gtk
