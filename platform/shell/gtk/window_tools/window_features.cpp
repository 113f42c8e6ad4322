#include "window_features.h"

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "capture_devices.h"
#include "context_menu.h"
#include "downloads.h"
#include "find_bar.h"
#include "gobject_ptr.h"
#include "overlay_card.h"
#include "permissions.h"
#include "print_gate.h"
#include "shortcut_keys.h"
#include "uploads.h"
#include "user_presses.h"
#include "zoom.h"

namespace quillane::shell::gtk {

namespace {

// Owned by the web view: it goes when the view does, and its handlers with it.
struct window_features {
  window_features(GtkWindow* w, WebKitWebView* v, std::shared_ptr<desktop_notification_service> notifications)
      : window(w), web_view(v), saved(v, std::move(notifications)), find(v), zoom(v), permissions(w, v) {
    // A site that downloads again and again without a click is asked about in the prompt's card.
    saved.ask_with([this](std::string text, std::function<void(std::optional<bool>)> answered) {
      permissions.ask(std::move(text), std::move(answered));
    });
  }

  GtkWindow* window;        /* unowned: holds the view */
  WebKitWebView* web_view;  /* unowned: owns this */
  downloads saved;
  find_bar find;
  page_zoom zoom;
  permission_prompts permissions;
  // One print dialog at a time, and a page's own once per press on it, as a browser allows one
  // pop-up: a page that asks again and again cannot keep the dialog, and with it the window,
  // from the user, nor turn the user's Ctrl+P into two dialogs.
  print_gate prints;
};

constexpr bool developer_build = QUILLANE_DEVELOPER_BUILD != 0;

// What pages get from the system web view on Windows and not by default here: cameras and
// microphones, calls, protected media.
void set_up(WebKitSettings* settings) {
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_encrypted_media(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, developer_build ? TRUE : FALSE);
  if (stand_in_capture_devices) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      if (std::strcmp(webkit_feature_get_identifier(feature), "MockCaptureDevices") == 0) {
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
      }
    }
    webkit_feature_list_unref(features);
  }
}

window_features* features_of(gpointer web_view) {
  return static_cast<window_features*>(g_object_get_data(G_OBJECT(web_view), "quillane-window-features"));
}

// Runs the print dialog and returns when it closes; the engine keeps the operation while the
// pages print. The window's own print makes its operation; window.print() comes with one.
// The window may be closed while the dialog runs: the view, which owns the features, is kept
// until the dialog returns.
void run_print_dialog(window_features& f, WebKitPrintOperation* operation) {
  const auto keep = gobject_ptr<WebKitWebView>::ref(f.web_view);
  webkit_print_operation_run_dialog(operation, f.window);
  f.prints.closed();
}

void print_page(window_features& f) {
  if (f.prints.open_for_user()) {
    const auto operation = gobject_ptr<WebKitPrintOperation>::adopt(webkit_print_operation_new(f.web_view));
    run_print_dialog(f, operation.get());
  }
}

// Keys the page has not used: the page sees every key first and may keep one for itself, as
// in a browser (a page's own find, say); what it leaves comes back here.
gboolean on_unused_key(GtkWidget*, GdkEventKey* key, gpointer web_view) {
  window_features* f = features_of(web_view);
  if (f == nullptr) {
    return FALSE;
  }
  const guint mods = shortcut_modifiers(key->state);
  const bool ctrl = mods == control_key;
  const bool ctrl_shift = mods == (control_key | shift_key);
  switch (gdk_keyval_to_lower(key->keyval)) {
    case GDK_KEY_f:
      if (!ctrl) return FALSE;
      f->find.open();
      return TRUE;
    case GDK_KEY_F3:
    case GDK_KEY_g:
      if (key->keyval == GDK_KEY_F3 ? mods == 0 : ctrl) {
        f->find.next();
      } else if (key->keyval == GDK_KEY_F3 ? mods == shift_key : ctrl_shift) {
        f->find.previous();
      } else {
        return FALSE;
      }
      return TRUE;
    case GDK_KEY_Escape:
      if (mods != 0 || !f->find.is_open()) return FALSE;
      f->find.close();
      return TRUE;
    case GDK_KEY_p:
      if (!ctrl) return FALSE;
      print_page(*f);
      return TRUE;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      if (!ctrl && !ctrl_shift) return FALSE;
      f->zoom.zoom_in();
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      if (!ctrl) return FALSE;
      f->zoom.zoom_out();
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      if (!ctrl) return FALSE;
      f->zoom.reset();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

GtkWidget* add_window_features(GtkWindow* window, WebKitWebView* web_view,
                               std::shared_ptr<desktop_notification_service> notifications) {
  set_up(webkit_web_view_get_settings(web_view));
  attach_context_menu(web_view, developer_build);
  attach_uploads(web_view);
  auto owned = std::make_unique<window_features>(window, web_view, std::move(notifications));
  window_features& f = *owned;
  g_object_set_data_full(G_OBJECT(web_view), "quillane-window-features", owned.release(),
                         [](gpointer p) { std::unique_ptr<window_features> drop(static_cast<window_features*>(p)); });

  // After the window's own handling, which hands every key to the focused web view first.
  g_signal_connect_object(window, "key-press-event", G_CALLBACK(on_unused_key), web_view, G_CONNECT_AFTER);
  // Before it: keys typed after Ctrl+F wait for the find field.
  for (const char* signal : {"key-press-event", "key-release-event"}) {
    g_signal_connect_object(window, signal, G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer view) -> gboolean {
                              window_features* features = features_of(view);
                              return features != nullptr && features->find.hold(*key) ? TRUE : FALSE;
                            }),
                            web_view, GConnectFlags{});
  }
  connect_presses(GTK_WIDGET(web_view), G_CALLBACK(+[](GtkWidget* view, GdkEvent* event, gpointer) -> gboolean {
                    window_features* features = features_of(view);
                    if (features != nullptr && is_press(event)) features->prints.user_gesture();
                    return FALSE;
                  }),
                  nullptr);
  // window.print(): the dialog, run here so that the window knows while it is open; or nothing.
  g_signal_connect(web_view, "print", G_CALLBACK(+[](WebKitWebView* view, WebKitPrintOperation* operation, gpointer) -> gboolean {
                     window_features* features = features_of(view);
                     if (features != nullptr && features->prints.open_for_page()) {
                       run_print_dialog(*features, operation);
                     }
                     return TRUE;
                   }),
                   nullptr);
  // Ctrl+wheel zooms before the page would scroll.
  g_signal_connect(web_view, "scroll-event", G_CALLBACK(+[](WebKitWebView* view, GdkEventScroll* event, gpointer) {
                     window_features* features = features_of(view);
                     return features != nullptr && features->zoom.scroll(*event) ? TRUE : FALSE;
                   }),
                   nullptr);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(web_view));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), f.find.widget());
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), f.zoom.widget());
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), f.zoom.widget(), TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), f.permissions.widget());
  keep_below(GTK_OVERLAY(overlay), f.permissions.widget(), f.find.widget());
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), f.saved.widget());
  return overlay;
}

}  // namespace quillane::shell::gtk
