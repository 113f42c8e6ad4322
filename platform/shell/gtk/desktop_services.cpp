/*
 * Sends desktop notifications over the session bus and opens web addresses in the default
 * application. A request to show something first makes sure the server is being followed, then
 * goes out at once if the server's markup support is known, or queues until the capabilities reply
 * drains the queue. Each successful Notify reply files the server's id with its click action, and
 * the click and close handlers look that id up later. The callbacks reach this data through weak
 * pointers to one shared state, so a late reply finds nothing to touch once the service is gone.
 */
#include "desktop_services.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gobject_ptr.h"
#include "notification_text.h"

namespace quillane::shell::gtk {

namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";

}  // namespace

struct desktop_notification_service::state {
  // Weak, so the service does not keep the application alive; every use has to take a strong
  // reference and check it for null.
  GWeakRef app;
  std::string app_name;
  std::string desktop_entry;
  gobject_ptr<GDBusConnection> connection;
  std::vector<guint> subscriptions;
  // Shown and not yet closed, with what a click does; none raises the window.
  std::map<guint32, std::function<void()>> ours;
  // Whether the server reads markup in the body. Unknown until it has answered; notifications
  // wait for the answer rather than risk showing the page's text as markup, or entities as text.
  std::optional<bool> body_markup;
  // True while a GetCapabilities call is in flight, which limits the questions to one at a time.
  bool asking = false;
  std::uint64_t server_generation = 0;  // moves on whenever another server takes the name
  struct pending {
    notification_request request;
    std::function<void()> on_click;
  };
  // Filled by show while body_markup is empty, and drained in order by the capabilities reply.
  std::vector<pending> waiting;
  // What a Notify call in flight carries to its reply.
  struct pending_click {
    std::weak_ptr<state> owner;
    std::function<void()> on_click;
    diagnostic_log log;
    // The sizes of the title and body in bytes, for the log, which never holds their texts.
    std::size_t title_bytes = 0;
    // Both sizes are of the text as sent: after NUL replacement and, for the body, after any
    // escaping.
    std::size_t body_bytes = 0;
  };
  diagnostic_log log;

  state() = default;
  // GObject tracks a GWeakRef by its address, so the state has to stay where it was constructed.
  state(const state&) = delete;
  state& operator=(const state&) = delete;
  ~state() {
    // Subscriptions are added only after connection is set, so it is valid whenever this loop has
    // something to do. Unsubscribing also lets GDBus run release on each handler's weak pointer.
    for (const guint id : subscriptions) {
      g_dbus_connection_signal_unsubscribe(connection.get(), id);
    }
    g_weak_ref_clear(&app);
  }
};

namespace {

using state = desktop_notification_service::state;

// Bus callbacks hold the state weakly: the service may be gone when they run.
std::weak_ptr<state>* hold(const std::shared_ptr<state>& s) { return std::make_unique<std::weak_ptr<state>>(s).release(); }
void release(gpointer data) { const std::unique_ptr<std::weak_ptr<state>> drop(static_cast<std::weak_ptr<state>*>(data)); }
std::shared_ptr<state> lock(gpointer data) { return static_cast<std::weak_ptr<state>*>(data)->lock(); }

// Needs connection set and body_markup answered; show and the capabilities reply both see to that
// before calling. The id is known only when the server replies, so on_click travels with the call
// and is filed from there.
void notify(const std::shared_ptr<state>& s, const notification_request& request, std::function<void()> on_click) {
  // The texts go to GVariant as C strings, which would end at the first NUL.
  const std::string title = replace_nul_characters(request.title);
  std::string body = replace_nul_characters(request.body);
  if (s->body_markup.value_or(false)) {
    body = escape_body_markup(body);
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions are a flat list of key and label pairs; the key "default" is the one the ActionInvoked
  // handler accepts.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(s->desktop_entry.c_str()));
  // The 0 replaces no earlier notification, and the -1 inside the tuple leaves the display time to
  // the server. The later -1 is the bus call's own default timeout. g_variant_new consumes both
  // builders, so neither is cleared here.
  g_dbus_connection_call(
      s->connection.get(), server_name, server_path, server_name, "Notify",
      g_variant_new("(susssasa{sv}i)", s->app_name.c_str(), 0U, "", title.c_str(), body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // Takes back the ownership released when the call was made, so the record is freed on each
        // path.
        const std::unique_ptr<state::pending_click> sent(static_cast<state::pending_click*>(data));
        GError* raw = nullptr;
        const gvariant_ptr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &raw));
        const gerror_ptr dropped(raw);
        if (sent->log.on()) {
          const std::string title_bytes = std::to_string(sent->title_bytes);
          const std::string body_bytes = std::to_string(sent->body_bytes);
          sent->log.record("notification", {{"outcome", dropped ? "failed" : "shown"},
                                            {"title_bytes", title_bytes},
                                            {"body_bytes", body_bytes},
                                            {"error", dropped ? dropped->message : "-"}});
        }
        // An empty on_click is filed too: the id's presence marks the notification as ours, and
        // the empty function selects raising the window.
        if (auto live = sent->owner.lock(); live && reply) {
          guint32 id = 0;
          g_variant_get(reply.get(), "(u)", &id);
          live->ours[id] = std::move(sent->on_click);
        }
      },
      std::make_unique<state::pending_click>(state::pending_click{
          s, std::move(on_click), s->log, title.size(), body.size()})
          .release());
}

// Asks the server whether bodies are read as markup, then sends what was waiting. Calling it again
// while a question is in flight does nothing, because that reply will serve the newer requests as
// well.
void ask_capabilities(const std::shared_ptr<state>& s) {
  if (s->asking) {
    return;
  }
  s->asking = true;
  struct question {
    std::weak_ptr<state> owner;
    std::uint64_t generation;
  };
  g_dbus_connection_call(
      s->connection.get(), server_name, server_path, server_name, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        const std::unique_ptr<question> asked(static_cast<question*>(data));
        GError* raw = nullptr;
        const gvariant_ptr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &raw));
        const gerror_ptr dropped(raw);
        auto live = asked->owner.lock();
        if (!live) {
          return;
        }
        // Cleared before the generation check, since the repeated question below would otherwise
        // return at its own guard and leave the queue stuck.
        live->asking = false;
        // Asked at generation 0 and answered after an owner change made it 1, the reply is
        // discarded. With nothing waiting, body_markup simply stays empty and the next show asks
        // again.
        if (asked->generation != live->server_generation) {
          // Another server took the name meanwhile: its answer is the one that counts.
          if (!live->waiting.empty()) {
            ask_capabilities(live);
          }
          return;
        }
        // No answer reads as plain text: the page's text is then shown exactly as written.
        bool markup = false;
        if (reply) {
          GVariantIter* iter = nullptr;
          const char* capability = nullptr;
          g_variant_get(reply.get(), "(as)", &iter);
          // "&s" lends a pointer into the reply, so the capability strings are not freed, while
          // the iterator that "as" allocated is.
          while (g_variant_iter_next(iter, "&s", &capability)) {
            markup = markup || std::strcmp(capability, "body-markup") == 0;
          }
          g_variant_iter_free(iter);
        }
        // Set before the loop because notify reads it. A failed call settles it as false too, so
        // the queue still empties and the question is not repeated until the name changes owner.
        live->body_markup = markup;
        // The list is taken out whole before sending, so it is already empty while its old entries
        // are sent.
        for (auto& waiting : std::exchange(live->waiting, {})) {
          notify(live, waiting.request, std::move(waiting.on_click));
        }
      },
      new question{s, s->server_generation});
}

}  // namespace

desktop_notification_service::desktop_notification_service(GApplication* app, std::string app_name,
                                                           diagnostic_log log)
    : m_state(std::make_shared<state>()) {
  m_state->log = std::move(log);
  // Has to happen before the state can be destroyed, because its destructor clears this reference.
  g_weak_ref_init(&m_state->app, app);
  m_state->app_name = std::move(app_name);
  const char* id = g_application_get_application_id(app);
  // An application may have no identifier, and a std::string cannot be built from null.
  m_state->desktop_entry = id != nullptr ? id : "";
}

// Safe to repeat: it returns at once when already following, and without a bus connection it
// changes nothing, so a later call can still succeed. show relies on both.
void desktop_notification_service::watch_server() {
  if (m_state->connection) {
    return;
  }
  // g_weak_ref_get returns a strong reference, hence adopt; the connection getter only lends its
  // pointer, hence ref further down.
  auto app = gobject_ptr<GApplication>::adopt(static_cast<GApplication*>(g_weak_ref_get(&m_state->app)));
  GDBusConnection* connection = app ? g_application_get_dbus_connection(app.get()) : nullptr;
  if (connection == nullptr) {
    return;
  }
  m_state->connection = gobject_ptr<GDBusConnection>::ref(connection);
  // The server broadcasts every click; only those on our notifications count.
  m_state->subscriptions.push_back(g_dbus_connection_signal_subscribe(
      connection, server_name, server_name, "ActionInvoked", server_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
        auto s = lock(data);
        // g_variant_get demands a matching type, so a signal of another shape is ignored before it
        // is unpacked.
        if (!s || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
          return;
        }
        guint32 id = 0;
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        const auto clicked = s->ours.find(id);
        if (clicked == s->ours.end() || std::strcmp(action, "default") != 0) {
          return;
        }
        // The entry stays in the map after a click; the NotificationClosed handler is what removes
        // it.
        if (clicked->second) {
          clicked->second();
          return;
        }
        auto clicked_app = gobject_ptr<GApplication>::adopt(static_cast<GApplication*>(g_weak_ref_get(&s->app)));
        if (clicked_app) {
          g_action_group_activate_action(G_ACTION_GROUP(clicked_app.get()), "raise", nullptr);
        }
      },
      hold(m_state), release));
  // A closed notification can no longer be clicked: forget it, so a long session keeps no
  // growing list of ids.
  m_state->subscriptions.push_back(g_dbus_connection_signal_subscribe(
      connection, server_name, server_name, "NotificationClosed", server_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
        auto s = lock(data);
        if (!s || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
          return;
        }
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        // Closings of other programs' notifications arrive here as well; erasing an unknown id
        // does nothing.
        s->ours.erase(id);
      },
      hold(m_state), release));
  // Another server may read markup differently: ask again before its first notification.
  m_state->subscriptions.push_back(g_dbus_connection_signal_subscribe(
      connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
      server_name, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
        if (auto s = lock(data)) {
          // The signal's parameters are not read, so the name being lost counts as well as its
          // being taken. Forgetting the answer makes show queue again, and the new generation
          // invalidates a reply still under way.
          s->body_markup.reset();
          ++s->server_generation;
        }
      },
      hold(m_state), release));
  // Comes after the subscriptions, so an owner change during the question is noticed. Asking now,
  // before anything is shown, means the first notification may find the answer ready.
  ask_capabilities(m_state);
}

void desktop_notification_service::show(const notification_request& request) { show(request, {}); }

void desktop_notification_service::show(const notification_request& request, std::function<void()> on_click) {
  // Retried on each call, in case the application had no bus connection earlier.
  watch_server();
  if (!m_state->connection) {
    m_state->log.record("notification", {{"outcome", "dropped"}, {"why", "no_session_bus"}});
    return;
  }
  // Tests whether the answer is known, not what it is: a stored false also sends straight away.
  if (m_state->body_markup) {
    notify(m_state, request, std::move(on_click));
    return;
  }
  // Queued before asking; if a question is already in flight, its reply picks this entry up.
  m_state->waiting.push_back({request, std::move(on_click)});
  ask_capabilities(m_state);
}

void open_with_default_application(const char* uri) {
  GdkDisplay* display = gdk_display_get_default();
  // Without a display there is no launch context, and the launch goes ahead with a null one.
  const auto context = display != nullptr ? gobject_ptr<GAppLaunchContext>::adopt(
                                                G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)))
                                          : gobject_ptr<GAppLaunchContext>{};
  g_app_info_launch_default_for_uri_async(
      uri, context.get(), nullptr,
      [](GObject*, GAsyncResult* res, gpointer) {
        GError* raw = nullptr;
        g_app_info_launch_default_for_uri_finish(res, &raw);
        const gerror_ptr dropped(raw);
      },
      nullptr);
}

void default_application_opener::open(const std::string& href) {
  const gchar_ptr scheme(g_uri_parse_scheme(href.c_str()));
  // An address without a scheme, such as "example.com/page", parses to null and is dropped like
  // one whose scheme is refused.
  if (!scheme || !is_web_scheme(scheme.get())) {
    return;
  }
  // The idle source owns a copy of the address, since href may be gone by the time it runs.
  // G_SOURCE_REMOVE makes it run once, and the destroy function then frees the copy.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        open_with_default_application(static_cast<const std::string*>(data)->c_str());
        return G_SOURCE_REMOVE;
      },
      std::make_unique<std::string>(href).release(),
      [](gpointer data) { const std::unique_ptr<std::string> drop(static_cast<std::string*>(data)); });
}

}  // namespace quillane::shell::gtk
