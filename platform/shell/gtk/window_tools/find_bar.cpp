/*
 * Searches the page's text from a bar laid over it, and decides where keys typed around Ctrl+F end
 * up. The field, the buttons and Enter drive the view's find controller, whose two signals bring
 * back the match count. Ctrl+F goes to the page first; until it comes back or the wait runs out,
 * the keys that follow are queued. Once the field or the page has the focus the queue is replayed
 * in order, so the focus must be settled before the release.
 */
#include "find_bar.h"

#include <string>

#include "overlay_card.h"
#include "shortcut_keys.h"
#include "texts.h"

namespace quillane::shell::gtk {

namespace {

// Matches counted and highlighted at most; beyond it the bar says "more than".
constexpr guint most_matches = 1000;
constexpr guint options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// A page that keeps Ctrl+F never says so: after this long, what was typed goes to it.
constexpr guint page_keeps_find_after_ms = 1000;

bool is_find_key(const GdkEventKey& key) {
  // Lowercased so that Caps Lock makes no difference; the modifiers must be Control alone, so
  // Ctrl+Shift+F does not match.
  return key.type == GDK_KEY_PRESS && gdk_keyval_to_lower(key.keyval) == GDK_KEY_f &&
         shortcut_modifiers(key.state) == control_key;
}

// A screen reader reads the names, in the same language as the rest.
void name_for_screen_readers(GtkWidget* widget, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

GtkWidget* icon_button(const char* icon, const char* name, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  name_for_screen_readers(button, name);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  // A click on a button leaves the focus in the field, so typing can go on.
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

}  // namespace

find_bar::find_bar(WebKitWebView* web_view)
    : m_web_view(web_view),
      m_controller(gobject_ptr<WebKitFindController>::ref(webkit_web_view_get_find_controller(web_view))),
      m_entry(gtk_search_entry_new()),
      m_count(gtk_label_new(nullptr)) {
  gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry), texts::find_in_page);
  gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 24);
  gtk_label_set_width_chars(GTK_LABEL(m_count), 16);
  gtk_label_set_xalign(GTK_LABEL(m_count), 1.0F);
  name_for_screen_readers(m_entry, texts::find_in_page);
  GtkWidget* previous = icon_button("go-up-symbolic", texts::find_previous, texts::find_previous_tip);
  GtkWidget* next = icon_button("go-down-symbolic", texts::find_next, texts::find_next_tip);
  GtkWidget* close = icon_button("window-close-symbolic", texts::find_close, texts::find_close_tip);

  m_revealer = overlay_card({m_entry, m_count, previous, next, close}, GTK_ALIGN_END, GTK_ALIGN_START);

  const auto on = [this](GtkWidget* widget, const char* signal, GCallback callback) {
    g_signal_connect_swapped(widget, signal, callback, this);
  };
  on(m_entry, "search-changed", G_CALLBACK(+[](find_bar* self) { self->search(); }));
  on(previous, "clicked", G_CALLBACK(+[](find_bar* self) { self->previous(); }));
  on(next, "clicked", G_CALLBACK(+[](find_bar* self) { self->next(); }));
  on(close, "clicked", G_CALLBACK(+[](find_bar* self) { self->close(); }));
  g_signal_connect(m_entry, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, find_bar* self) -> gboolean {
                     const guint mods = shortcut_modifiers(key->state);
                     switch (key->keyval) {
                       case GDK_KEY_Return:
                       case GDK_KEY_KP_Enter:
                       case GDK_KEY_ISO_Enter:
                         (mods & shift_key) != 0 ? self->previous() : self->next();
                         return TRUE;
                       case GDK_KEY_Escape:
                         self->close();
                         return TRUE;
                       default:
                         return FALSE;
                     }
                   }),
                   this);
  m_found = g_signal_connect_swapped(m_controller.get(), "found-text",
                                     G_CALLBACK(+[](find_bar* self, guint matches) { self->show_count(matches); }), this);
  m_not_found = g_signal_connect_swapped(m_controller.get(), "failed-to-find-text",
                                         G_CALLBACK(+[](find_bar* self) { self->show_count(0); }), this);
  // A field that is not on screen yet cannot take the focus: a screen reader would ask where
  // it is, and the keys would go elsewhere.
  on(m_entry, "map", G_CALLBACK(+[](find_bar* self) {
       if (self->m_waiting_for_field) self->focus_field();
     }));
}

find_bar::~find_bar() {
  // The controller belongs to the web view and can outlive the bar; a handler or timer left behind
  // would call into a destroyed object.
  g_signal_handler_disconnect(m_controller.get(), m_found);
  g_signal_handler_disconnect(m_controller.get(), m_not_found);
  if (m_awaiting != 0) {
    g_source_remove(m_awaiting);
  }
}

void find_bar::open() {
  // The wait for the page ends here, or its timer could later release keys before the field is
  // ready for them.
  stop_awaiting();
  reveal(m_revealer, true);
  if (gtk_widget_get_mapped(m_entry) != FALSE) {
    focus_field();
  } else {
    // The field's "map" handler finishes the job; until then the held keys stay queued.
    m_waiting_for_field = true;
  }
}

void find_bar::focus_field() {
  m_waiting_for_field = false;
  gtk_widget_grab_focus(m_entry);
  // The old text is selected whole, so typing replaces it.
  gtk_editable_select_region(GTK_EDITABLE(m_entry), 0, -1);
  release();
}

// True means the key was kept here and must go no further; false lets it continue on its way.
bool find_bar::hold(const GdkEventKey& key) {
  // A page that does not use the key hands back the same event, recognised by its timestamp. This
  // test comes before the queueing below, which would otherwise swallow the returned key.
  if (m_awaited_find != 0 && is_find_key(key) && key.time == m_awaited_find) {
    // The page left Ctrl+F: the window opens the bar, and the held keys wait for its field.
    stop_awaiting();
    return false;
  }
  if (holding()) {
    // Copied because the event is only lent for the length of the call.
    m_held.emplace_back(gdk_event_copy(reinterpret_cast<const GdkEvent*>(&key)));
    return true;
  }
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(m_web_view));
  const bool to_page = GTK_IS_WINDOW(toplevel) && gtk_window_get_focus(GTK_WINDOW(toplevel)) == GTK_WIDGET(m_web_view);
  // Zero stands for "nothing awaited", so a press without a timestamp cannot be tracked. Example:
  // Ctrl+F at time 5000 goes to the page and a following "b" is queued; if 5000 comes back, "b"
  // lands in the field, otherwise it is replayed after 1000 ms.
  if (to_page && is_find_key(key) && key.time != 0) {
    m_awaited_find = key.time;
    m_awaiting = g_timeout_add(page_keeps_find_after_ms, +[](gpointer data) -> gboolean {
      auto* self = static_cast<find_bar*>(data);
      // Cleared first so that stop_awaiting does not remove the source now running, which the
      // return value ends.
      self->m_awaiting = 0;
      self->stop_awaiting();
      self->release();
      return G_SOURCE_REMOVE;
    }, this);
  }
  return false;
}

void find_bar::stop_awaiting() {
  m_awaited_find = 0;
  if (m_awaiting != 0) {
    g_source_remove(m_awaiting);
    m_awaiting = 0;
  }
}

void find_bar::release() {
  // Each goes through the window again, to whatever has the focus now; a held Ctrl+F may start
  // holding again, and what follows it waits.
  while (!holding() && !m_held.empty()) {
    // Taken off the queue before it is dispatched, since handling it can open or close the bar and
    // so enter this method again.
    const std::unique_ptr<GdkEvent, event_deleter> event = std::move(m_held.front());
    m_held.pop_front();
    gtk_main_do_event(event.get());
  }
}

void find_bar::close() {
  if (!is_open()) {
    return;
  }
  webkit_find_controller_search_finish(m_controller.get());
  reveal(m_revealer, false);
  // Closing may come before the field was ever mapped; the flag would otherwise have a later map
  // take the focus.
  m_waiting_for_field = false;
  // The page gets the focus before the release, so keys still held go to it and not to the hidden
  // field.
  gtk_widget_grab_focus(GTK_WIDGET(m_web_view));
  release();
}

bool find_bar::is_open() const { return is_revealed(m_revealer); }

void find_bar::next() { go(true); }

void find_bar::previous() { go(false); }

void find_bar::go(bool forward) {
  if (!is_open()) {
    open();
  }
  // Stepping would move through matches of the old text. If "cat" is typed and Enter comes while
  // the controller still has "ca", a search for "cat" starts instead, whichever direction was
  // asked for.
  if (!searched_field_text()) {
    search();
  } else if (forward) {
    webkit_find_controller_search_next(m_controller.get());
  } else {
    webkit_find_controller_search_previous(m_controller.get());
  }
}

bool find_bar::searched_field_text() const {
  // Enter can come before the field's own delay has started the search.
  const char* text = gtk_entry_get_text(GTK_ENTRY(m_entry));
  // Before the first search the controller's text is null, which g_strcmp0 accepts and treats as
  // different even from an empty field.
  return g_strcmp0(webkit_find_controller_get_search_text(m_controller.get()), text) == 0;
}

void find_bar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(m_entry));
  // With no search started, neither signal will come to update the count, so it is blanked here.
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(m_controller.get());
    gtk_label_set_text(GTK_LABEL(m_count), "");
    return;
  }
  webkit_find_controller_search(m_controller.get(), text, options, most_matches);
}

void find_bar::show_count(guint matches) {
  GtkStyleContext* style = gtk_widget_get_style_context(m_entry);
  // Zero comes from the controller's failure signal, which carries no count of its own.
  if (matches == 0) {
    gtk_style_context_add_class(style, "error");
  } else {
    gtk_style_context_remove_class(style, "error");
  }
  const std::string text = texts::matches_found(matches, most_matches);
  gtk_label_set_text(GTK_LABEL(m_count), text.c_str());
}

}  // namespace quillane::shell::gtk
