/*
 * Hands an address to the desktop's default handler without waiting for the launch, and drops the
 * result.
 */
#include "default_application.h"

#include <gtk/gtk.h>

#include "gobject_ptr.h"

namespace quillane::gtk {

void open_with_default_application(const char* uri) {
  GdkDisplay* display = gdk_display_get_default();
  const auto context = display != nullptr ? gobject_ptr<GAppLaunchContext>::adopt(
                                                G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)))
                                          : gobject_ptr<GAppLaunchContext>{};
  g_app_info_launch_default_for_uri_async(
      uri, context.get(), nullptr,
      [](GObject*, GAsyncResult* res, gpointer) {
        GError* raw = nullptr;
        g_app_info_launch_default_for_uri_finish(res, &raw);
        // The finish call passes ownership of any error to the caller, so it is held here just to
        // be freed.
        const gerror_ptr dropped(raw);
      },
      nullptr);
}

}  // namespace quillane::gtk
