#pragma once
// Find in page: a small bar over the top end of the page with a search field, the number of
// matches, previous and next, and a close button. Enter goes to the next match, Shift+Enter
// to the previous, Escape closes the bar and clears the highlights.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.h"

namespace quillane::gtk {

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

  WebKitWebView* m_web_view;  /* unowned: the bar lives inside its window */
  // Held until its handlers are gone, which may be after the web view.
  gobject_ptr<WebKitFindController> m_controller;
  GtkWidget* m_entry;     /* unowned: owned by the widget tree */
  GtkWidget* m_count;     /* unowned */
  GtkWidget* m_revealer = nullptr;  /* unowned */
  gulong m_found = 0;
  gulong m_not_found = 0;
};

}  // namespace quillane::gtk
