#pragma once
// Page zoom in the steps browsers use, kept for the session across every page the window
// loads, with the level shown briefly over the page when it changes.
// Linux only: the Windows runtime zooms, and shows the level, by itself.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillane::shell::gtk {

class page_zoom {
 public:
  explicit page_zoom(WebKitWebView* web_view);
  page_zoom(const page_zoom&) = delete;
  page_zoom& operator=(const page_zoom&) = delete;
  ~page_zoom();

  // The level indicator, to be placed over the page.
  GtkWidget* widget() const { return m_indicator; }

  void zoom_in();
  void zoom_out();
  void reset();
  // Ctrl+wheel: true when the event was a zoom.
  bool scroll(const GdkEventScroll& event);

 private:
  void set(double level);

  WebKitWebView* m_web_view;  /* unowned: the zoom lives inside its window */
  GtkWidget* m_label;         /* unowned: owned by the widget tree */
  GtkWidget* m_indicator;     /* unowned */
  double m_level = 1.0;
  double m_pending_scroll = 0.0;  // smooth scrolling comes in fractions of a step
  guint m_hide_source = 0;
};

}  // namespace quillane::shell::gtk
