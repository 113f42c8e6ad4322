#include "badge.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app_badge.h"
#include "gobject_ptr.h"
#include "timer_wait.h"
#include "url.h"
#include "web_extension_protocol.h"

namespace quillane::shell::gtk {

namespace {

constexpr const char* launcher_interface = "com.canonical.Unity.LauncherEntry";
// Docks listen for the signal from any object; this one is the program's own.
constexpr const char* launcher_path = "/com/montavel/Quillane/LauncherEntry";

struct badge_state {
  gobject_ptr<GDBusConnection> connection;
  navigation_settings settings;
  std::string application_uri;  // "application://<desktop file id>"
  badge_pacer pacer;
  // What docks were last told; at first nothing, and then a start tells them there is no
  // count: a dock keeps the last one it heard from a program that was killed.
  std::optional<launcher_count> sent;
  guint timer = 0;

  badge_state() = default;
  badge_state(const badge_state&) = delete;
  badge_state& operator=(const badge_state&) = delete;
  ~badge_state() {
    if (timer != 0) {
      g_source_remove(timer);
    }
    if (sent && sent->visible) {
      send(app_badge{});
    }
  }

  // Docks hear only what changes for them: a badge without a number and none look the same.
  void send(const app_badge& badge) {
    const launcher_count entry = launcher_entry_for(badge);
    if (entry == sent || !connection) {
      return;
    }
    sent = entry;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(entry.count));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(entry.visible ? TRUE : FALSE));
    // A signal is fire-and-forget: with the bus gone, the dock has gone with it.
    g_dbus_connection_emit_signal(connection.get(), nullptr, launcher_path, launcher_interface, "Update",
                                  g_variant_new("(sa{sv})", application_uri.c_str(), &properties), nullptr);
  }

  void carry_out(const badge_pacer::step& step) {
    if (step.show) {
      send(*step.show);
    }
    if (step.wake_at && timer == 0) {
      timer = g_timeout_add(milliseconds_until(*step.wake_at), &badge_state::on_wake, this);
    }
  }

  static gboolean on_wake(gpointer data) {
    auto& state = *static_cast<badge_state*>(data);
    state.timer = 0;
    state.carry_out(state.pacer.wake(badge_pacer::clock::now()));
    return G_SOURCE_REMOVE;
  }
};

GQuark badge_state_quark() { return g_quark_from_static_string("quillane-launcher-badge"); }

// Only the extension's own code in the top document sends this; the document that counts is
// the one the view shows now, which must be the application's.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  if (std::string_view(webkit_user_message_get_name(message)) != badge_message) {
    return FALSE;
  }
  auto* state = static_cast<badge_state*>(g_object_get_qdata(G_OBJECT(view), badge_state_quark()));
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (state == nullptr || parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    return TRUE;
  }
  const auto wanted = read_badge_request(g_variant_get_string(parameters, nullptr));
  const char* shown = webkit_web_view_get_uri(view);
  if (!wanted || shown == nullptr) {
    return TRUE;
  }
  const auto document = parse_url(shown);
  if (document && may_set_badge(*document, state->settings)) {
    state->carry_out(state->pacer.request(*wanted, badge_pacer::clock::now()));
  }
  return TRUE;
}

}  // namespace

void attach_launcher_badge(WebKitWebView* view, GDBusConnection* connection, navigation_settings settings,
                           std::string desktop_id) {
  auto state = std::make_unique<badge_state>();
  state->connection = gobject_ptr<GDBusConnection>::ref(connection);
  state->settings = std::move(settings);
  state->application_uri = "application://" + desktop_id;
  badge_state* raw = state.get();
  g_object_set_qdata_full(G_OBJECT(view), badge_state_quark(), state.release(),
                          [](gpointer p) { const std::unique_ptr<badge_state> drop(static_cast<badge_state*>(p)); });
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  raw->send(app_badge{});
}

}  // namespace quillane::shell::gtk
