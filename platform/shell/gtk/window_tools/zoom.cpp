/*
 * Keeps one zoom level for the web view and moves it along a fixed ladder, by a step up or down or
 * back to 1.0. Keys and Ctrl+wheel both end in set(), which stores the level, applies it to the
 * view, shows it as a percentage and restarts the timer that hides the indicator. The stored level
 * is the reference: when a load commits with a different one in the view, it is applied again,
 * without showing the indicator.
 */
#include "zoom.h"

#include <array>
#include <cmath>
#include <string>

#include "overlay_card.h"
#include "shortcut_keys.h"
#include "texts.h"

namespace quillane::shell::gtk {

namespace {

// Must stay ascending: zooming in takes the first entry above the level, zooming out the first
// below it from the end.
constexpr std::array<double, 13> steps = {0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr double same = 0.001;
constexpr guint indicator_ms = 1500;

}  // namespace

page_zoom::page_zoom(WebKitWebView* web_view)
    : m_web_view(web_view),
      m_label(gtk_label_new(nullptr)),
      m_indicator(overlay_card({m_label}, GTK_ALIGN_CENTER, GTK_ALIGN_START)) {
  // The engine keeps the level across pages; a new web process after a crash gets it again.
  g_signal_connect_swapped(web_view, "load-changed", G_CALLBACK(+[](page_zoom* self, WebKitLoadEvent event) {
                             if (event == WEBKIT_LOAD_COMMITTED &&
                                 std::abs(webkit_web_view_get_zoom_level(self->m_web_view) - self->m_level) > same) {
                               webkit_web_view_set_zoom_level(self->m_web_view, self->m_level);
                             }
                           }),
                           this);
}

// The pending timeout holds a bare pointer to this object, so it must not outlive it.
page_zoom::~page_zoom() {
  if (m_hide_source != 0) {
    g_source_remove(m_hide_source);
  }
}

void page_zoom::zoom_in() {
  // From 1.0 the first step above 1.001 is 1.1; at 3.0 none is left, and neither level nor
  // indicator changes.
  for (const double step : steps) {
    if (step > m_level + same) {
      set(step);
      return;
    }
  }
}

void page_zoom::zoom_out() {
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (*step < m_level - same) {
      set(*step);
      return;
    }
  }
}

void page_zoom::reset() { set(1.0); }

bool page_zoom::scroll(const GdkEventScroll& event) {
  if (shortcut_modifiers(event.state) != control_key) {
    return false;
  }
  switch (event.direction) {
    case GDK_SCROLL_UP:
      zoom_in();
      break;
    case GDK_SCROLL_DOWN:
      zoom_out();
      break;
    case GDK_SCROLL_SMOOTH:
      // A touchpad sends many small deltas: one step per whole unit.
      m_pending_scroll += event.delta_y;
      if (m_pending_scroll <= -1.0) {
        zoom_in();
        // The remainder is dropped: a delta of -2.5 zooms in once, not twice.
        m_pending_scroll = 0.0;
      } else if (m_pending_scroll >= 1.0) {
        zoom_out();
        m_pending_scroll = 0.0;
      }
      break;
    default:
      break;
  }
  // Ctrl+wheel is consumed even when no step was taken yet, so the page does not scroll meanwhile.
  return true;
}

void page_zoom::set(double level) {
  m_level = level;
  webkit_web_view_set_zoom_level(m_web_view, level);
  const std::string text = texts::zoom_level(static_cast<int>(std::lround(level * 100)));
  gtk_label_set_text(GTK_LABEL(m_label), text.c_str());
  reveal(m_indicator, true);
  if (m_hide_source != 0) {
    g_source_remove(m_hide_source);
  }
  m_hide_source = g_timeout_add(indicator_ms, +[](gpointer data) -> gboolean {
    auto* self = static_cast<page_zoom*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so its id is cleared lest it be removed twice.
    self->m_hide_source = 0;
    reveal(self->m_indicator, false);
    return G_SOURCE_REMOVE;
  }, this);
}

}  // namespace quillane::shell::gtk
