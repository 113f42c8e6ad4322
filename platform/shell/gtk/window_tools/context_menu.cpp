/*
 * Trims the menu the engine has built just before it is shown. One handler makes two passes over
 * the live menu: the first drops items by their stock action, the second looks at the separators
 * left behind. Its return value then decides whether the menu appears.
 */
#include "context_menu.h"

#include <algorithm>
#include <array>

namespace quillane::shell::gtk {

namespace {

// The program has one window; links open in it or in the browser, as the navigation rules say.
constexpr std::array second_window = {
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,  WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
};

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item) != FALSE; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  const bool developer_build = GPOINTER_TO_INT(data) != 0;
  // Counting down means a removal shifts only positions already visited.
  for (guint i = webkit_context_menu_get_n_items(menu); i > 0; --i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i - 1);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    const bool opens_a_window = std::find(second_window.begin(), second_window.end(), action) != second_window.end();
    if (opens_a_window || (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT && !developer_build)) {
      webkit_context_menu_remove(menu, item);
    }
  }
  // No separator left at either end or next to another.
  for (guint i = webkit_context_menu_get_n_items(menu); i > 0; --i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i - 1);
    // Counted afresh, since removals shrink the menu: with Copy, separator, separator, i = 3 goes
    // as the last item, then i = 2 equals the new count and goes too.
    const guint count = webkit_context_menu_get_n_items(menu);
    const bool at_end = i - 1 == 0 || i == count;
    if (is_separator(item) && (at_end || is_separator(webkit_context_menu_get_item_at_position(menu, i)))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  // TRUE keeps the engine from showing a menu with nothing in it.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void attach_context_menu(WebKitWebView* web_view, bool developer_build) {
  // The flag travels inside the pointer itself, so there is nothing to free.
  g_signal_connect(web_view, "context-menu", G_CALLBACK(on_context_menu), GINT_TO_POINTER(developer_build ? 1 : 0));
}

}  // namespace quillane::shell::gtk
