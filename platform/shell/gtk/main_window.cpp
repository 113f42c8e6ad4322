/*
 * Builds the application window around a web view and starts its first load. The user content
 * manager gets its scripts first, because the view is created with it; the handlers that follow
 * navigations, failures and commands are connected next, and only then is the address loaded. Size
 * and position come from a remembered place or else from the builder, and are set before the
 * window is shown. A view that cannot be created ends the build before any window exists, so
 * nothing has to be undone.
 */
#include "main_window.h"

#include <gio/gio.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "badge.h"
#include "commands.h"
#include "gobject_ptr.h"
#include "local_content.h"
#include "offline_watch.h"
#include "remembered_place.h"
#include "script_dialogs.h"
#include "sign_in_bar.h"
#include "view_navigation.h"
#include "window_place.h"
#include "window_tools/window_features.h"

namespace quillane::shell::gtk {

namespace {

struct bytes_deleter {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
using bytes_ptr = std::unique_ptr<GBytes, bytes_deleter>;

// The monitor's origin is added because monitors share one coordinate space: on one at x 1920 and
// 1920 wide, an 800 wide window goes to 1920 + (1920 - 800) / 2 = 2480.
void place_centred(GtkWindow* window, int width, int height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display need not have a primary monitor; the first one then serves, and with none at all the
  // window manager chooses the position.
  if (monitor == nullptr) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) {
    return;
  }
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void set_default_icon(GtkWindow* window, const ApplicationConfig& config) {
  const rgba_image& icon = config.default_window_icon;
  // The pixbuf below reads width * 4 bytes a row without checking, so the buffer must match
  // exactly: 32 by 32 needs 4096 bytes. Widening the width first keeps the product in size_t.
  if (icon.width == 0 || icon.pixels.size() != std::size_t{icon.width} * icon.height * 4) {
    return;
  }
  // g_bytes_new copies the pixels and the pixbuf takes its own reference, so both the config and
  // this pointer may go first.
  const bytes_ptr bytes(g_bytes_new(icon.pixels.data(), icon.pixels.size()));
  auto pixbuf = gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
      static_cast<int>(icon.width * 4)));
  gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace

result<window_handle> build_main_window(window_builder builder, const window_services& services) {
  const ApplicationConfig& config = services.config;

  auto content = gobject_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Freezing first among these scripts: nothing that runs after it, the channel's page script
  // included, can add to the base prototype. (The bootstrap script runs earlier, from the web
  // process extension, and adds nothing to it.)
  add_prototype_freezing(content.get(), config);
  add_command_channel(content.get(), builder.navigation_policy_settings());

  // A new widget's reference is floating; sinking it makes this function an owner until the
  // window's container holds the view too.
  auto view = gobject_ptr<WebKitWebView>::ref_sink(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", services.web_context, "user-content-manager", content.get(), nullptr)));
  if (!view) {
    return make_error(error_code::shell_failure, "the web view cannot be created");
  }
  gtk_widget_set_name(GTK_WIDGET(view.get()), builder.label().c_str());
  attach_navigation(view.get(), builder.take_navigation_hook(), builder.navigation_policy_settings(), builder.address(),
                    services.divert_token);
  // The desktop entry is installed under the identifier (packaging/linux/desktop.cmake).
  attach_launcher_badge(view.get(), g_application_get_dbus_connection(G_APPLICATION(services.app)),
                        builder.navigation_policy_settings(), config.identifier + ".desktop");
  // GObject runs handlers in the order they were connected, and "load-failed" stops at the first
  // that returns TRUE, so this call must stay after attach_navigation.
  attach_offline_page(view.get(), builder.navigation_policy_settings(), builder.address());

  // The application keeps its windows; this one lives until the user closes it.
  auto* window = GTK_WINDOW(gtk_application_window_new(services.app));
  gtk_widget_set_name(GTK_WIDGET(window), builder.label().c_str());
  gtk_window_set_title(window, builder.title().c_str());
  gtk_window_set_resizable(window, builder.resizable() ? TRUE : FALSE);
  set_default_icon(window, config);
  const auto minimum = builder.min_inner_size();
  std::optional<window_place> place;
  if (builder.place_remembered()) {
    // Beside the profile, under the identifier.
    const gchar_ptr file(g_build_filename(g_get_user_data_dir(), config.identifier.c_str(),
                                          std::string(window_place_file).c_str(), nullptr));
    const window_extent least = minimum ? window_extent{minimum->width, minimum->height} : window_extent{1, 1};
    place = restored_place(window, file.get(), least);
    // Called even when nothing was restored, so that a first start also leaves a place for the
    // next one.
    remember_place(window, file.get());
  }
  // A restored place wins over the builder's size, and centring applies only along with that size.
  if (place) {
    apply_place(window, *place);
  } else if (const auto size = builder.inner_size()) {
    gtk_window_set_default_size(window, size->width, size->height);
    if (builder.is_centred()) {
      place_centred(window, size->width, size->height);
    }
  }
  if (minimum) {
    GdkGeometry hints{};
    hints.min_width = minimum->width;
    hints.min_height = minimum->height;
    // The mask makes GTK read the two minimum fields alone; the zeros in the others are ignored.
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_container_add(GTK_CONTAINER(window),
                    with_sign_in_bar(view.get(), add_window_features(window, view.get(), services.notifications),
                                     builder.navigation_policy_settings()));
  attach_command_channel(view.get(), builder.label(), config);
  ask_before_closing(services.app, window, view.get());

  const std::string address = builder.address().href();
  // Everything that listens must be connected by now: the offline page starts its wait for an
  // answer at this load's first event.
  webkit_web_view_load_uri(view.get(), address.c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  return window_handle{builder.label()};
}

}  // namespace quillane::shell::gtk
