#pragma once
// Real presses on the page (a button, a key, a touch), as opposed to anything a page's script
// can make: each one is a user gesture for the rules that let a page do a thing once per gesture.
// Linux only: the Windows runtime's events say whether the user started them (IsUserInitiated);
// WebKitGTK's do not for every case the shell needs, so it watches the presses itself.

#include <gtk/gtk.h>

#include <initializer_list>

namespace quillane::shell::gtk {

inline bool is_press(const GdkEvent* event) {
  const GdkEventType type = gdk_event_get_event_type(event);
  return type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN;
}

// Connects handler, a gboolean (GtkWidget*, GdkEvent*, gpointer) that checks is_press, to every
// event that can carry a press, before the widget handles it.
inline void connect_presses(GtkWidget* widget, GCallback handler, gpointer data) {
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"}) {
    g_signal_connect(widget, signal, handler, data);
  }
}

}  // namespace quillane::shell::gtk
