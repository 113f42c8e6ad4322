/*
 * Carries command calls from a web page to the shell and sends the answers back. One function, run
 * when the content manager is set up, injects a page script and an isolated bridge script and
 * registers the message handler. Another, run once per web view, connects two signal handlers that
 * share one channel_state. The load handler records the address of each committed page. The
 * message handler compares that address with the sender's, builds a short-lived view of the GTK
 * window, and lets the command table check the grant and produce the reply text.
 */
#include "commands.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bootstrap.h"
#include "command_channel.h"
#include "command_table.h"
#include "gobject_ptr.h"
#include "local_content.h"
#include "navigation_watch.h"
#include "page_scripts.h"
#include "script_text.h"

namespace quillane::shell::gtk {

namespace {

// Used twice: to register the handler and as the detail of the signal name. The two must stay
// equal, or messages from the bridge would never reach on_script_message.
constexpr const char* handler_name = "quillane";
// The page cannot reach this world: only the shell's bridge below runs in it, and only in the
// top-level frame, so a frame of another origin has no way to the channel.
constexpr const char* bridge_world = "quillane-commands";

// Page world, top-level frame: the function pages call, whose calls and answers cross to the
// bridge's world as DOM events carrying JSON text (command_transport.js).
// Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "text" + std::string&&.
std::string page_script() {
  // The result has the shape "(transport)(page);": the transport template is an expression that is
  // called at once with the page template as its argument. Both must therefore stay single
  // expressions, since a stray semicolon at the end of either would break the whole script.
  std::string script = "(";
  script += without_line_breaks_at_end(command_transport_template());
  script += ")(";
  script += with_command_call_limit(without_line_breaks_at_end(command_page_template()));
  script += ");";
  return script;
}

// Bridge world, top-level frame: hands each call to the shell with the address of the
// document it came from (command_bridge.js).
std::string bridge_script() { return with_command_call_limit(command_bridge_template()); }

// A weak reference to the web view: the channel lives with the content manager's signal, the
// view may go first.
class weak_view {
 public:
  // GLib records the address of m_ref itself, so the object must stay where it was initialised;
  // that is why copying is deleted below.
  explicit weak_view(WebKitWebView* view) { g_weak_ref_init(&m_ref, view); }
  ~weak_view() { g_weak_ref_clear(&m_ref); }
  weak_view(const weak_view&) = delete;
  weak_view& operator=(const weak_view&) = delete;

  // Gives a strong reference, or null once the view is gone. g_weak_ref_get already adds the
  // reference, so it is adopted; taking another would leak the view.
  gobject_ptr<WebKitWebView> get() {
    return gobject_ptr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&m_ref)));
  }

 private:
  GWeakRef m_ref;
};

// Shared by the two signal handlers: on_load_changed writes committed_address and
// on_script_message reads it. The listeners live here because the command runner is rebuilt for
// every call and could not keep them between calls.
struct channel_state {
  channel_state(WebKitWebView* view, std::string window_label, ApplicationConfig app_config)
      : web_view(view), label(std::move(window_label)), config(std::move(app_config)) {}

  // Weak on purpose: the view holds its content manager, whose signal closure holds this state, so
  // a strong reference here would close a cycle and nothing in it would be freed.
  weak_view web_view;
  std::string label;
  ApplicationConfig config;
  std::string committed_address;  // the top-level document the view shows; empty before one
  command_listeners listeners;
};

// Physical pixels: logical lengths times the scale factor.
pixel_point physical_point(int x, int y, int scale) { return {x * scale, y * scale}; }
pixel_size physical_size(int width, int height, int scale) { return {width * scale, height * scale}; }
// Scales the position as well as the size: a rectangle at 10,20 of 300 by 200 at scale 2 becomes
// 20,40 and 600 by 400.
pixel_rect physical_rect(const GdkRectangle& rect, int scale) {
  return {physical_point(rect.x, rect.y, scale), physical_size(rect.width, rect.height, scale)};
}

// Accepts null so that callers can pass on what GDK returns without checking it; no monitor then
// becomes an empty optional.
std::optional<monitor_facts> monitor_of(GdkMonitor* monitor) {
  if (monitor == nullptr) {
    return std::nullopt;
  }
  GdkRectangle geometry{};
  GdkRectangle work_area{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK may know no model name, and a std::string must not be built from null, so the name stays
  // optional.
  return monitor_facts{model != nullptr ? std::optional<std::string>(model) : std::nullopt,
                       physical_rect(geometry, scale), physical_rect(work_area, scale), static_cast<double>(scale)};
}

// The window and web view as GTK knows them.
class gtk_window_facts final : public native_window {
 public:
  // Takes no references. answer_message creates one for each message and holds the view while it
  // is in use; an instance must not be kept beyond that.
  gtk_window_facts(GtkWindow* window, WebKitWebView* view) : m_window(window), m_view(view) {}

  double scale_factor() override { return scale(); }

  // A window not yet realised has no GdkWindow, and the answer is then 0,0.
  pixel_point inner_position() override {
    int x = 0;
    int y = 0;
    if (GdkWindow* w = gdk_window()) {
      gdk_window_get_origin(w, &x, &y);
    }
    return physical_point(x, y, scale());
  }
  pixel_point outer_position() override { return frame().position; }
  pixel_size inner_size() override {
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window, &width, &height);
    return physical_size(width, height, scale());
  }
  pixel_size outer_size() override { return frame().size; }

  // The switch has no default, so a compiler can point out a flag that was added and not handled.
  // The states read through has_state are false before the window is realised, while the others
  // are read from the GTK widget and work earlier.
  bool has(window_flag flag) override {
    switch (flag) {
      case window_flag::fullscreen:
        return has_state(GDK_WINDOW_STATE_FULLSCREEN);
      case window_flag::minimized:
        return has_state(GDK_WINDOW_STATE_ICONIFIED);
      case window_flag::maximized:
        return gtk_window_is_maximized(m_window) != FALSE;
      case window_flag::focused:
        return gtk_window_is_active(m_window) != FALSE;
      case window_flag::decorated:
        return gtk_window_get_decorated(m_window) != FALSE;
      // GTK offers maximising for resizable windows, and minimising for every normal window.
      case window_flag::resizable:
      case window_flag::maximizable:
        return gtk_window_get_resizable(m_window) != FALSE;
      case window_flag::minimizable:
        return gtk_window_get_type_hint(m_window) == GDK_WINDOW_TYPE_HINT_NORMAL;
      case window_flag::closable:
        return gtk_window_get_deletable(m_window) != FALSE;
      case window_flag::visible:
        return gtk_widget_get_visible(GTK_WIDGET(m_window)) != FALSE;
      case window_flag::enabled:
        return gtk_widget_get_sensitive(GTK_WIDGET(m_window)) != FALSE;
      case window_flag::always_on_top:
        return has_state(GDK_WINDOW_STATE_ABOVE);
      case window_flag::on_all_workspaces:
        return has_state(GDK_WINDOW_STATE_STICKY);
    }
    return false;
  }

  std::optional<std::string> title() override {
    const char* title = gtk_window_get_title(m_window);
    return title != nullptr ? std::optional<std::string>(title) : std::nullopt;
  }

  // Dark if either the application preference or the theme name says so: "Adwaita-dark" is dark by
  // its name, while plain "Adwaita" is dark only when the preference is set. Without default
  // settings, as when there is no display, the answer is light.
  std::string theme() override {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) {
      return "light";
    }
    gboolean prefer_dark = FALSE;
    gchar* raw_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &raw_name, nullptr);
    // g_object_get hands out a copy of the string, which has to be freed here; theme_name below
    // only points into it.
    const gchar_ptr name(raw_name);
    const std::string_view theme_name = name ? std::string_view(name.get()) : std::string_view();
    const bool dark_theme = theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
    return prefer_dark != FALSE || dark_theme ? "dark" : "light";
  }

  // Empty until the window is realised, because GDK finds the monitor from the GdkWindow.
  std::optional<monitor_facts> current_monitor() override {
    GdkWindow* w = gdk_window();
    return monitor_of(w != nullptr ? gdk_display_get_monitor_at_window(display(), w) : nullptr);
  }
  std::optional<monitor_facts> primary_monitor() override {
    return monitor_of(gdk_display_get_primary_monitor(display()));
  }
  std::optional<monitor_facts> monitor_at(pixel_point point) override {
    // GDK places monitors in logical pixels, and gives the nearest for a point on none.
    const int s = scale();
    // Undoes the scaling of physical_point: at scale 2 the physical point 3000,100 is looked up as
    // 1500,50. The division drops fractions, so 3001 gives 1500 too.
    return monitor_of(gdk_display_get_monitor_at_point(display(), point.x / s, point.y / s));
  }
  std::vector<monitor_facts> monitors() override {
    std::vector<monitor_facts> all;
    for (int i = 0; i < gdk_display_get_n_monitors(display()); ++i) {
      if (auto monitor = monitor_of(gdk_display_get_monitor(display(), i))) {
        all.push_back(std::move(*monitor));
      }
    }
    return all;
  }
  pixel_point cursor_position() override {
    GdkSeat* seat = gdk_display_get_default_seat(display());
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0;
    int y = 0;
    // Without a seat or a pointer device the position stays 0,0.
    if (pointer != nullptr) {
      gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    return physical_point(x, y, scale());
  }

  void toggle_maximize() override {
    if (gtk_window_is_maximized(m_window) != FALSE) {
      gtk_window_unmaximize(m_window);
    } else {
      gtk_window_maximize(m_window);
    }
  }

  // The position is relative to a GDK window and not to the screen, unlike inner_position.
  pixel_rect web_view_bounds() override {
    GtkAllocation allocation{};
    gtk_widget_get_allocation(GTK_WIDGET(m_view), &allocation);
    return physical_rect(allocation, gtk_widget_get_scale_factor(GTK_WIDGET(m_view)));
  }

  // These functions report the libraries loaded at run time; the version macros would give those
  // the program was built against.
  std::string shell_version() override {
    return "GTK " + std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) + "." +
           std::to_string(gtk_get_micro_version()) + ", WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
  }
  // The Linux program ships as a Debian package.
  std::string package_type() override { return "deb"; }

 private:
  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(m_window)); }
  GdkWindow* gdk_window() const { return gtk_widget_get_window(GTK_WIDGET(m_window)); }
  GdkDisplay* display() const { return gtk_widget_get_display(GTK_WIDGET(m_window)); }
  // The null test must come first, since the state can only be read from a realised window.
  bool has_state(GdkWindowState flag) const {
    GdkWindow* w = gdk_window();
    return w != nullptr && (gdk_window_get_state(w) & flag) != 0;
  }
  // The extents include the window manager's frame, where there is one. Before the window is
  // realised the rectangle is all zeros, and so are outer_position and outer_size.
  pixel_rect frame() const {
    GdkRectangle frame{};
    if (GdkWindow* w = gdk_window()) {
      gdk_window_get_frame_extents(w, &frame);
    }
    return physical_rect(frame, scale());
  }

  GtkWindow* m_window;    // unowned
  WebKitWebView* m_view;  // unowned
};

// The text of a string member of the message the bridge posts; empty when it has none.
std::string string_member(JSCValue* message, const char* name) {
  if (jsc_value_is_object(message) == FALSE) {
    return {};
  }
  // A missing property comes back as an undefined value and not as null, so the string test is
  // what rejects it. Nothing is converted: a member holding the number 5 gives an empty string,
  // not "5".
  auto member = gobject_ptr<JSCValue>::adopt(jsc_value_object_get_property(message, name));
  if (!member || jsc_value_is_string(member.get()) == FALSE) {
    return {};
  }
  const gchar_ptr text(jsc_value_to_string(member.get()));
  return text ? std::string(text.get()) : std::string();
}

// Works out who is calling and from which window, then leaves the decision and the answer to
// answer_command_call. A malformed message is not dropped here: its call text is simply empty and
// goes the same way.
std::string answer_message(channel_state& channel, JSCValue* message) {
  const std::string call = string_member(message, "llamada");
  const std::string sender_address = string_member(message, "direccion");
  // This strong reference keeps the view alive until the function returns, as facts and runner
  // hold bare pointers.
  auto view = channel.web_view.get();
  GtkWidget* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view.get())) : nullptr;
  // For a widget outside any window, gtk_widget_get_toplevel returns its topmost ancestor,
  // possibly the view itself, so the type has to be tested before the cast to GtkWindow.
  const bool in_window = view && toplevel != nullptr && GTK_IS_WINDOW(toplevel);
  // Local content only when the page the view has committed and the document that sent the
  // call are both served by the shell: a page that is being replaced by local content is not.
  const bool local = in_window && is_local_content_address(channel.committed_address) &&
                     is_local_content_address(sender_address);
  // Without a window the label is empty and the origin remote. With one, a local sender still
  // counts as remote while the committed page is remote, and the reverse holds too. The label is a
  // view into the channel's string, which outlives the call.
  const command_sender sender{in_window ? std::string_view(channel.label) : std::string_view(),
                              local ? command_origin::local_content : command_origin::remote};
  std::optional<gtk_window_facts> facts;
  if (in_window) {
    facts.emplace(GTK_WINDOW(toplevel), view.get());
  }
  // The runner is given a null window when the view is in none, so its commands must be ready for
  // that.
  window_commands runner(channel.config, channel.label, channel.listeners, facts ? &*facts : nullptr);
  return answer_command_call(call, sender, channel.config.grant, runner);
}

// Answers before returning, so the reply object needs no extra reference. TRUE tells WebKit that
// the message was handled. The string is created in the context of the incoming value.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  // The signal data is a shared_ptr on the heap, hence the two dereferences: one for the pointer
  // to it, one for the state it shares.
  auto& channel = **static_cast<std::shared_ptr<channel_state>*>(data);
  const std::string reply_text = answer_message(channel, value);
  auto reply_value = gobject_ptr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(value), reply_text.c_str()));
  webkit_script_message_reply_return_value(reply, reply_value.get());
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& channel = **static_cast<std::shared_ptr<channel_state>*>(data);
  // Only the commit counts. When a load merely starts, the view's address may already be the new
  // one while the old document is still running; recording it then would give the old page the
  // origin of the next.
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    channel.committed_address = uri != nullptr ? uri : "";
  }
}

}  // namespace

void add_command_channel(WebKitUserContentManager* manager, const navigation_settings& settings) {
  // Not in a sign-in page, which is not told it runs in the program.
  const std::string script = for_service_pages(page_script(), settings);
  // The two nulls are the allow and block lists, so WebKit itself filters no address;
  // for_service_pages applies the settings inside the script text.
  WebKitUserScript* page = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // The manager keeps its own reference, so ours is dropped straight away.
  webkit_user_content_manager_add_script(manager, page);
  webkit_user_script_unref(page);
  WebKitUserScript* bridge =
      webkit_user_script_new_for_world(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_script_unref(bridge);
  // Registered for the bridge's world alone, so the message handler object does not appear in the
  // page's own world.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, bridge_world);
}

// The manager must be the one given to add_command_channel, or the signal connected here would
// have no registered handler behind it.
void attach_command_channel(WebKitWebView* web_view, const std::string& label, const ApplicationConfig& config) {
  auto channel = std::make_shared<channel_state>(web_view, label, config);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web_view);
  const std::string signal = std::string("script-message-with-reply-received::") + handler_name;
  // GLib runs this when a connection goes away. It deletes that connection's shared_ptr, and the
  // state itself is freed with the last of them.
  const auto destroy = [](gpointer data, GClosure*) {
    std::unique_ptr<std::shared_ptr<channel_state>> drop(static_cast<std::shared_ptr<channel_state>*>(data));
  };
  // Each connection gets its own heap copy of the shared_ptr, released to the closure and freed by
  // destroy. The manager and the view may therefore go in either order.
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_script_message),
                        std::make_unique<std::shared_ptr<channel_state>>(channel).release(), destroy, GConnectFlags{});
  g_signal_connect_data(web_view, "load-changed", G_CALLBACK(on_load_changed),
                        std::make_unique<std::shared_ptr<channel_state>>(channel).release(), destroy, GConnectFlags{});
}

}  // namespace quillane::shell::gtk
