#pragma once
// Find in page: a small bar over the top end of the page with a search field, the number of
// matches, previous and next, and a close button. Enter goes to the next match, Shift+Enter
// to the previous, Escape closes the bar and clears the highlights.
//
// Ctrl+F reaches the page first and comes back only if the page leaves it, and the field can
// take keys only once it is on screen: what is typed in the meantime is held, and goes to the
// field once it has the focus, or to the page if the page kept Ctrl+F for itself.
// Linux only: the Windows runtime has its own find bar.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>

#include "gobject_ptr.h"

namespace quillane::shell::gtk {

class find_bar {
 public:
  explicit find_bar(WebKitWebView* web_view);
  find_bar(const find_bar&) = delete;
  find_bar& operator=(const find_bar&) = delete;
  ~find_bar();

  // The bar itself, to be placed over the page; folded away until opened.
  GtkWidget* widget() const { return m_revealer; }

  // Shows the bar with its field focused and its text selected.
  void open();
  // Every key press and release of the window, before the page sees it; true: the bar holds
  // it for later.
  bool hold(const GdkEventKey& key);
  void close();
  bool is_open() const;
  // Next and previous match of the field's text; with the bar closed they open it.
  void next();
  void previous();

 private:
  void go(bool forward);
  void search();
  // The field's text has been searched: next and previous go on from the current match.
  bool searched_field_text() const;
  void show_count(guint matches);
  void focus_field();
  // Whether keys typed now must wait: for the page's answer to Ctrl+F, or for the field.
  bool holding() const { return m_awaited_find != 0 || m_waiting_for_field; }
  // Delivers the held keys again, in order, as long as nothing holds them.
  void release();
  void stop_awaiting();

  struct event_deleter {
    void operator()(GdkEvent* event) const noexcept { gdk_event_free(event); }
  };

  WebKitWebView* m_web_view;  /* unowned: the bar lives inside its window */
  // Held until its handlers are gone, which may be after the web view.
  gobject_ptr<WebKitFindController> m_controller;
  GtkWidget* m_entry;     /* unowned: owned by the widget tree */
  GtkWidget* m_count;     /* unowned */
  GtkWidget* m_revealer = nullptr;  /* unowned */
  gulong m_found = 0;
  gulong m_not_found = 0;
  // The time of the Ctrl+F press the page is deciding on, and the bound on its decision.
  guint32 m_awaited_find = 0;
  guint m_awaiting = 0;
  bool m_waiting_for_field = false;
  std::deque<std::unique_ptr<GdkEvent, event_deleter>> m_held;
};

}  // namespace quillane::shell::gtk
