#include "commands.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "bootstrap.h"
#include "command_channel.h"
#include "gobject_ptr.h"
#include "local_content.h"

namespace quillane::shell::gtk {

using json = nlohmann::json;

namespace {

constexpr const char* handler_name = "quillane";
// The page cannot reach this world: only the shell's bridge below runs in it, and only in the
// top-level frame, so a frame of another origin has no way to the channel.
constexpr const char* bridge_world = "quillane-commands";

// Page world, top-level frame: the function pages call. Calls and answers cross to the
// bridge's world as DOM events carrying JSON text.
constexpr std::string_view page_transport = R"JS((function (recibir) {
  document.addEventListener('quillane:command-reply', function (evento) {
    recibir(evento.detail);
  });
}, function (llamada) {
  document.dispatchEvent(new CustomEvent('quillane:command', { detail: llamada }));
}))JS";

std::string page_script() {
  return "(" + std::string(command_page_template()) + ")" + std::string(page_transport) + ";";
}

// Bridge world, top-level frame: hands each call to the shell with the address of the
// document it came from, read here where the page cannot redefine it.
constexpr const char* bridge_script = R"JS((function () {
  'use strict';
  var canal = window.webkit.messageHandlers.quillane;
  document.addEventListener('quillane:command', function (evento) {
    var llamada = evento.detail;
    // What the page's own function never sends is not carried at all.
    if (typeof llamada !== 'string' || llamada.length > 16384) {
      return;
    }
    canal.postMessage({ llamada: llamada, direccion: document.URL }).then(function (respuesta) {
      document.dispatchEvent(new CustomEvent('quillane:command-reply', { detail: String(respuesta) }));
    });
  });
})();)JS";

using answer = command_answer;

answer give(json value) { return command_answer::give(std::move(value)); }
answer refuse(std::string_view prefix, std::string_view command) { return command_answer::refuse(prefix, command); }

// A weak reference to the web view: the channel lives with the content manager's signal, the
// view may go first.
class weak_view {
 public:
  explicit weak_view(WebKitWebView* view) { g_weak_ref_init(&m_ref, view); }
  ~weak_view() { g_weak_ref_clear(&m_ref); }
  weak_view(const weak_view&) = delete;
  weak_view& operator=(const weak_view&) = delete;

  gobject_ptr<WebKitWebView> get() {
    return gobject_ptr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&m_ref)));
  }

 private:
  GWeakRef m_ref;
};

struct channel_state {
  channel_state(WebKitWebView* view, std::string window_label, ApplicationConfig app_config)
      : web_view(view), label(std::move(window_label)), config(std::move(app_config)) {}

  weak_view web_view;
  std::string label;
  ApplicationConfig config;
  std::string committed_address;  // the top-level document the view shows; empty before one
  std::set<std::int64_t> app_listeners;
  std::int64_t next_listener = 1;
};

// Physical pixels: logical lengths times the scale factor.
json point(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }
json size(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }

json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) {
    return nullptr;
  }
  GdkRectangle geometry{};
  GdkRectangle work_area{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {
      {"name", model != nullptr ? json(model) : json(nullptr)},
      {"position", point(geometry.x, geometry.y, scale)},
      {"size", size(geometry.width, geometry.height, scale)},
      {"workArea", {{"position", point(work_area.x, work_area.y, scale)},
                    {"size", size(work_area.width, work_area.height, scale)}}},
      {"scaleFactor", scale},
  };
}

bool has_state(GtkWindow* window, GdkWindowState flag) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window != nullptr && (gdk_window_get_state(gdk_window) & flag) != 0;
}

std::string theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) {
    return "light";
  }
  gboolean prefer_dark = FALSE;
  gchar* raw_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &raw_name, nullptr);
  const gchar_ptr name(raw_name);
  const std::string_view theme_name = name ? std::string_view(name.get()) : std::string_view();
  const bool dark_theme = theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
  return prefer_dark != FALSE || dark_theme ? "dark" : "light";
}

std::string shell_version() {
  return "GTK " + std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) + "." +
         std::to_string(gtk_get_micro_version()) + ", WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
}

std::optional<int> int_argument(const json& args, const char* name) {
  if (!args.is_object()) {
    return std::nullopt;
  }
  const auto found = args.find(name);
  if (found == args.end() || !found->is_number_integer()) {
    return std::nullopt;
  }
  const auto value = found->get<std::int64_t>();
  if (value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// The context a command runs in: its channel, the web view and its window.
struct command_context {
  channel_state& channel;
  WebKitWebView* view;
  GtkWindow* window;
  const json& args;
  std::string_view command;
};

using command_function = std::function<answer(command_context&)>;

answer window_state(command_context& c, GdkWindowState flag) { return give(has_state(c.window, flag)); }

const std::map<std::string_view, command_function>& implemented_commands() {
  static const std::map<std::string_view, command_function> commands{
      // application information
      {"app:name", [](command_context& c) { return give(c.channel.config.display_name); }},
      {"app:version", [](command_context& c) { return give(c.channel.config.version_text); }},
      {"app:identifier", [](command_context& c) { return give(c.channel.config.identifier); }},
      {"app:shell-version", [](command_context&) { return give(shell_version()); }},
      // The Linux program ships as a Debian package.
      {"app:package-type", [](command_context&) { return give("deb"); }},
      {"app:register-listener",
       [](command_context& c) {
         const std::int64_t id = c.channel.next_listener++;
         c.channel.app_listeners.insert(id);
         return give(id);
       }},
      {"app:remove-listener",
       [](command_context& c) {
         if (!c.args.is_object() || !c.args.contains("id") || !c.args["id"].is_number_integer()) {
           return refuse(refusal_bad_arguments, c.command);
         }
         return give(c.channel.app_listeners.erase(c.args["id"].get<std::int64_t>()) == 1);
       }},
      // One window is all this program ever has.
      {"app:supports-multiple-windows", [](command_context&) { return give(false); }},

      // windows
      {"window:list",
       [](command_context& c) {
         json labels = json::array();
         GtkApplication* app = gtk_window_get_application(c.window);
         for (GList* w = app != nullptr ? gtk_application_get_windows(app) : nullptr; w != nullptr; w = w->next) {
           labels.push_back(gtk_widget_get_name(GTK_WIDGET(w->data)));
         }
         return give(labels);
       }},
      {"window:current", [](command_context& c) { return give(c.channel.label); }},
      {"window:scale-factor", [](command_context& c) { return give(gtk_widget_get_scale_factor(GTK_WIDGET(c.window))); }},
      {"window:inner-position",
       [](command_context& c) {
         int x = 0;
         int y = 0;
         if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(c.window))) {
           gdk_window_get_origin(w, &x, &y);
         }
         return give(point(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(c.window))));
       }},
      {"window:outer-position",
       [](command_context& c) {
         GdkRectangle frame{};
         if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(c.window))) {
           gdk_window_get_frame_extents(w, &frame);
         }
         return give(point(frame.x, frame.y, gtk_widget_get_scale_factor(GTK_WIDGET(c.window))));
       }},
      {"window:inner-size",
       [](command_context& c) {
         int width = 0;
         int height = 0;
         gtk_window_get_size(c.window, &width, &height);
         return give(size(width, height, gtk_widget_get_scale_factor(GTK_WIDGET(c.window))));
       }},
      {"window:outer-size",
       [](command_context& c) {
         GdkRectangle frame{};
         if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(c.window))) {
           gdk_window_get_frame_extents(w, &frame);
         }
         return give(size(frame.width, frame.height, gtk_widget_get_scale_factor(GTK_WIDGET(c.window))));
       }},
      {"window:is-fullscreen", [](command_context& c) { return window_state(c, GDK_WINDOW_STATE_FULLSCREEN); }},
      {"window:is-minimized", [](command_context& c) { return window_state(c, GDK_WINDOW_STATE_ICONIFIED); }},
      {"window:is-maximized", [](command_context& c) { return give(gtk_window_is_maximized(c.window) != FALSE); }},
      {"window:is-focused", [](command_context& c) { return give(gtk_window_is_active(c.window) != FALSE); }},
      {"window:is-decorated", [](command_context& c) { return give(gtk_window_get_decorated(c.window) != FALSE); }},
      {"window:is-resizable", [](command_context& c) { return give(gtk_window_get_resizable(c.window) != FALSE); }},
      // GTK offers maximising for resizable windows, and minimising for every normal window.
      {"window:is-maximizable", [](command_context& c) { return give(gtk_window_get_resizable(c.window) != FALSE); }},
      {"window:is-minimizable",
       [](command_context& c) { return give(gtk_window_get_type_hint(c.window) == GDK_WINDOW_TYPE_HINT_NORMAL); }},
      {"window:is-closable", [](command_context& c) { return give(gtk_window_get_deletable(c.window) != FALSE); }},
      {"window:is-visible", [](command_context& c) { return give(gtk_widget_get_visible(GTK_WIDGET(c.window)) != FALSE); }},
      {"window:is-enabled",
       [](command_context& c) { return give(gtk_widget_get_sensitive(GTK_WIDGET(c.window)) != FALSE); }},
      {"window:is-always-on-top", [](command_context& c) { return window_state(c, GDK_WINDOW_STATE_ABOVE); }},
      {"window:is-on-all-workspaces", [](command_context& c) { return window_state(c, GDK_WINDOW_STATE_STICKY); }},
      {"window:title",
       [](command_context& c) {
         const char* title = gtk_window_get_title(c.window);
         return give(title != nullptr ? json(title) : json(nullptr));
       }},
      {"window:theme", [](command_context&) { return give(theme()); }},
      {"window:current-monitor",
       [](command_context& c) {
         GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(c.window));
         GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(c.window));
         return give(monitor_json(w != nullptr ? gdk_display_get_monitor_at_window(display, w) : nullptr));
       }},
      {"window:primary-monitor",
       [](command_context& c) {
         return give(monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(c.window)))));
       }},
      {"window:monitor-from-point",
       [](command_context& c) {
         const auto x = int_argument(c.args, "x");
         const auto y = int_argument(c.args, "y");
         if (!x || !y) {
           return refuse(refusal_bad_arguments, c.command);
         }
         // The point comes in physical pixels like every position the channel gives out.
         const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(c.window));
         GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(c.window));
         return give(monitor_json(gdk_display_get_monitor_at_point(display, *x / scale, *y / scale)));
       }},
      {"window:available-monitors",
       [](command_context& c) {
         GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(c.window));
         json monitors = json::array();
         for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
           monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
         }
         return give(monitors);
       }},
      {"window:cursor-position",
       [](command_context& c) {
         GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(c.window));
         GdkSeat* seat = gdk_display_get_default_seat(display);
         GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
         int x = 0;
         int y = 0;
         if (pointer != nullptr) {
           gdk_device_get_position(pointer, nullptr, &x, &y);
         }
         return give(point(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(c.window))));
       }},
      {"window:toggle-maximize",
       [](command_context& c) {
         if (gtk_window_is_maximized(c.window) != FALSE) {
           gtk_window_unmaximize(c.window);
         } else {
           gtk_window_maximize(c.window);
         }
         return give(nullptr);
       }},

      // web views: the one view of the window
      {"webview:list",
       [](command_context& c) { return give(json::array({{{"label", c.channel.label}, {"windowLabel", c.channel.label}}})); }},
      {"webview:position",
       [](command_context& c) {
         GtkAllocation allocation{};
         gtk_widget_get_allocation(GTK_WIDGET(c.view), &allocation);
         return give(point(allocation.x, allocation.y, gtk_widget_get_scale_factor(GTK_WIDGET(c.view))));
       }},
      {"webview:size",
       [](command_context& c) {
         GtkAllocation allocation{};
         gtk_widget_get_allocation(GTK_WIDGET(c.view), &allocation);
         return give(size(allocation.width, allocation.height, gtk_widget_get_scale_factor(GTK_WIDGET(c.view))));
       }},
  };
  return commands;
}

// Runs the commands this program implements, on the channel's window and web view.
class gtk_command_runner final : public command_runner {
 public:
  gtk_command_runner(channel_state& channel, WebKitWebView* view, GtkWindow* window)
      : m_channel(channel), m_view(view), m_window(window) {}

  std::optional<command_answer> run(std::string_view command, const json& args) override {
    const auto& commands = implemented_commands();
    const auto found = commands.find(command);
    if (found == commands.end()) {
      // Granted, but tray icons, menus, images, paths, events, resources and the developer
      // tools are not part of this single-window program.
      return std::nullopt;
    }
    command_context context{m_channel, m_view, m_window, args, command};
    return found->second(context);
  }

 private:
  channel_state& m_channel;
  WebKitWebView* m_view;  // unowned
  GtkWindow* m_window;    // unowned
};

// The text of a string member of the message the bridge posts; empty when it has none.
std::string string_member(JSCValue* message, const char* name) {
  if (jsc_value_is_object(message) == FALSE) {
    return {};
  }
  auto member = gobject_ptr<JSCValue>::adopt(jsc_value_object_get_property(message, name));
  if (!member || jsc_value_is_string(member.get()) == FALSE) {
    return {};
  }
  const gchar_ptr text(jsc_value_to_string(member.get()));
  return text ? std::string(text.get()) : std::string();
}

std::string answer_message(channel_state& channel, JSCValue* message) {
  const std::string call = string_member(message, "llamada");
  const std::string sender_address = string_member(message, "direccion");
  auto view = channel.web_view.get();
  GtkWidget* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view.get())) : nullptr;
  const bool in_window = view && toplevel != nullptr && GTK_IS_WINDOW(toplevel);
  // Local content only when the page the view has committed and the document that sent the
  // call are both served by the shell: a page that is being replaced by local content is not.
  const bool local = in_window && is_local_content_address(channel.committed_address) &&
                     is_local_content_address(sender_address);
  const command_sender sender{in_window ? std::string_view(channel.label) : std::string_view(),
                              local ? command_origin::local_content : command_origin::remote};
  gtk_command_runner runner(channel, view.get(), in_window ? GTK_WINDOW(toplevel) : nullptr);
  return answer_command_call(call, sender, channel.config.grant, runner);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto& channel = **static_cast<std::shared_ptr<channel_state>*>(data);
  const std::string reply_text = answer_message(channel, value);
  auto reply_value = gobject_ptr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(value), reply_text.c_str()));
  webkit_script_message_reply_return_value(reply, reply_value.get());
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& channel = **static_cast<std::shared_ptr<channel_state>*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    channel.committed_address = uri != nullptr ? uri : "";
  }
}

}  // namespace

void add_command_channel(WebKitUserContentManager* manager) {
  WebKitUserScript* page = webkit_user_script_new(page_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, page);
  webkit_user_script_unref(page);
  WebKitUserScript* bridge =
      webkit_user_script_new_for_world(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, bridge_world);
}

void attach_command_channel(WebKitWebView* web_view, const std::string& label, const ApplicationConfig& config) {
  auto channel = std::make_shared<channel_state>(web_view, label, config);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web_view);
  const std::string signal = std::string("script-message-with-reply-received::") + handler_name;
  const auto destroy = [](gpointer data, GClosure*) {
    std::unique_ptr<std::shared_ptr<channel_state>> drop(static_cast<std::shared_ptr<channel_state>*>(data));
  };
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_script_message),
                        std::make_unique<std::shared_ptr<channel_state>>(channel).release(), destroy, GConnectFlags{});
  g_signal_connect_data(web_view, "load-changed", G_CALLBACK(on_load_changed),
                        std::make_unique<std::shared_ptr<channel_state>>(channel).release(), destroy, GConnectFlags{});
}

}  // namespace quillane::shell::gtk
