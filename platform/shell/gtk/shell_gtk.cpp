// The window shell on GTK 3 and WebKitGTK: the application, its one window with the web view,
// notifications and the external opener. How the view's navigations reach the program's hook
// is in view_navigation.cpp and the web process extension beside it.

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "closing.h"
#include "default_application.h"
#include "desktop_notifications.h"
#include "gobject_ptr.h"
#include "launcher_badge.h"
#include "local_content.h"
#include "navigation.h"
#include "offline_view.h"
#include "remembered_place.h"
#include "shell.h"
#include "shell_hooks.h"
#include "spell_languages.h"
#include "view_navigation.h"
#include "web_extension_protocol.h"
#include "window_features.h"

namespace quillane::shell {

using gtk::gchar_ptr;
using gtk::gerror_ptr;
using gtk::gobject_ptr;

namespace {

constexpr int exit_setup_failed = 1;

struct bytes_deleter {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
using bytes_ptr = std::unique_ptr<GBytes, bytes_deleter>;

// The system's default handler for web addresses, launched asynchronously; never through a
// shell, never with anything but an http(s) address. Its outcome is not used. The launch waits
// for the loop's next idle moment, so the page's request that led here (a window.open, say,
// which the page waits for) is answered first: the hand-off never holds the page up.
class gio_external_opener final : public external_opener {
 public:
  void open(const std::string& href) override {
    const gchar_ptr scheme(g_uri_parse_scheme(href.c_str()));
    if (!scheme || !is_web_scheme(scheme.get())) {
      return;
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          launch(*static_cast<const std::string*>(data));
          return G_SOURCE_REMOVE;
        },
        std::make_unique<std::string>(href).release(),
        [](gpointer data) { const std::unique_ptr<std::string> drop(static_cast<std::string*>(data)); });
  }

 private:
  static void launch(const std::string& href) { gtk::open_with_default_application(href.c_str()); }
};

// The directory of the web process extension, beside the program in the same relative place
// in the build tree and in an installation.
std::optional<std::string> web_extension_directory() {
  const gchar_ptr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) {
    return std::nullopt;
  }
  const gchar_ptr dir(g_path_get_dirname(exe.get()));
  const gchar_ptr candidate(g_build_filename(dir.get(), QUILLANE_WEB_EXTENSION_RELATIVE_DIR, nullptr));
  const gchar_ptr module(g_build_filename(candidate.get(), QUILLANE_WEB_EXTENSION_FILE, nullptr));
  if (!g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) {
    return std::nullopt;
  }
  return std::string(candidate.get());
}

}  // namespace

struct application_builder::state {
  bool notifications_registered = false;
  setup_step setup;
  std::optional<ApplicationConfig> config;
  gobject_ptr<GtkApplication> app;
  gobject_ptr<WebKitWebContext> web_context;
  std::shared_ptr<gtk::desktop_notification_service> notifications;
  std::shared_ptr<external_opener> opener = std::make_shared<gio_external_opener>();
  std::string divert_token;
  diagnostic_log log;  // on standard error when QUILLANE_LOG=1
  int exit_code = 0;
};

namespace {

class running_gtk_application final : public running_application {
 public:
  explicit running_gtk_application(application_builder::state& state) : m_state(state) {}

  application_handle handle() override {
    std::shared_ptr<notification_service> notifications = m_state.notifications;
    if (!notifications) {
      // Without a registered service the bridge still has somewhere to go.
      struct nothing final : notification_service {
        void show(const notification_request&) override {}
      };
      notifications = std::make_shared<nothing>();
    }
    return application_handle(std::move(notifications), m_state.opener, m_state.log);
  }

  // Local content is served under the shell's scheme only (quillane://localhost/): a web host
  // under any name is another program's server.
  local_content_location local_content() const override { return {std::string(gtk::local_content_scheme), {}}; }

  result<window_handle> build_window(window_builder builder) override;

 private:
  result<WebKitWebContext*> web_context(const navigation_settings& settings, const std::string& page_script);

  application_builder::state& m_state;
};

void on_divert_request(WebKitURISchemeRequest* request, gpointer) {
  // Nothing commits; the failed load reports the original address to the hook.
  const gerror_ptr cancelled(g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "diverted"));
  webkit_uri_scheme_request_finish_error(request, cancelled.get());
}

// Text fields are checked in the user's languages, as the system web view does on Windows;
// the engine leaves out any language it has no dictionary for.
void set_up_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> locale_names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    locale_names.emplace_back(*name);
  }
  const std::vector<std::string> languages = spell_languages(locale_names);
  std::vector<const gchar*> list;
  for (const std::string& language : languages) {
    list.push_back(language.c_str());
  }
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

result<WebKitWebContext*> running_gtk_application::web_context(const navigation_settings& settings,
                                                               const std::string& page_script) {
  if (m_state.web_context) {
    return m_state.web_context.get();
  }
  const auto extensions = web_extension_directory();
  if (!extensions) {
    return make_error(error_code::shell_failure, "the web process extension is missing");
  }
  const ApplicationConfig& config = *m_state.config;
  // The profile (cookies, storage, cache) lives under a folder named by the identifier.
  const gchar_ptr data_dir(g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr));
  const gchar_ptr cache_dir(g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr));
  auto data_manager = gobject_ptr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  auto context = gobject_ptr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  const gchar_ptr cookies(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager.get()),
                                               cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  const gchar_ptr token(g_uuid_string_random());
  m_state.divert_token = token.get();
  webkit_web_context_set_web_extensions_directory(context.get(), extensions->c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context.get(),
      g_variant_new("(ssssssss)", settings.app_host.c_str(), settings.api_host.c_str(), settings.bridge_scheme.c_str(),
                    settings.local_scheme.c_str(), settings.local_host_suffix.c_str(),
                    std::string(divert_scheme).c_str(), m_state.divert_token.c_str(), page_script.c_str()));
  webkit_web_context_register_uri_scheme(context.get(), std::string(divert_scheme).c_str(), on_divert_request,
                                         nullptr, nullptr);
  set_up_spell_checking(context.get());
  gtk::on_web_context(context.get(), config);
  m_state.web_context = std::move(context);
  return m_state.web_context.get();
}

void place_centred(GtkWindow* window, int width, int height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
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
  if (icon.width == 0 || icon.pixels.size() != std::size_t{icon.width} * icon.height * 4) {
    return;
  }
  const bytes_ptr bytes(g_bytes_new(icon.pixels.data(), icon.pixels.size()));
  auto pixbuf = gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
      static_cast<int>(icon.width * 4)));
  gtk_window_set_icon(window, pixbuf.get());
}

result<window_handle> running_gtk_application::build_window(window_builder builder) {
  // The extension runs the page script in each top document, at its creation (see
  // web_extension.cpp).
  auto context = web_context(builder.navigation_policy_settings(), builder.initialization_script().value_or(""));
  if (!context) {
    return context.error();
  }
  const ApplicationConfig& config = *m_state.config;

  auto content = gobject_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  gtk::on_user_content_manager(content.get(), config);

  auto view = gobject_ptr<WebKitWebView>::ref_sink(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context, "user-content-manager", content.get(), nullptr)));
  if (!view) {
    return make_error(error_code::shell_failure, "the web view cannot be created");
  }
  gtk_widget_set_name(GTK_WIDGET(view.get()), builder.label().c_str());
  attach_navigation(view.get(), builder.take_navigation_hook(), builder.navigation_policy_settings(), builder.address(),
                    m_state.divert_token);
  // The desktop entry is installed under the identifier (packaging/linux/desktop.cmake).
  gtk::attach_launcher_badge(view.get(), g_application_get_dbus_connection(G_APPLICATION(m_state.app.get())),
                             builder.navigation_policy_settings(), config.identifier + ".desktop");
  gtk::attach_offline_page(view.get(), builder.navigation_policy_settings(), builder.address());

  // The application keeps its windows; this one lives until the user closes it.
  auto* window = GTK_WINDOW(gtk_application_window_new(m_state.app.get()));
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
    place = gtk::restored_place(window, file.get(), least);
    gtk::remember_place(window, file.get());
  }
  if (place) {
    gtk::apply_place(window, *place);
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
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_container_add(GTK_CONTAINER(window), gtk::add_window_features(window, view.get(), m_state.notifications));
  gtk::on_window(window, view.get(), builder.label(), config);
  gtk::ask_before_closing(m_state.app.get(), window, view.get());

  const std::string address = builder.address().href();
  webkit_web_view_load_uri(view.get(), address.c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  return window_handle{builder.label()};
}

void present_first_window(GtkApplication* app) {
  GtkWindow* window = gtk_application_get_active_window(app);
  if (window == nullptr) {
    GList* windows = gtk_application_get_windows(app);
    window = windows != nullptr ? GTK_WINDOW(windows->data) : nullptr;
  }
  if (window != nullptr) {
    gtk_window_present(window);
  }
}

void on_activate(GtkApplication* app, gpointer data) {
  auto& state = *static_cast<application_builder::state*>(data);
  if (state.notifications) {
    state.notifications->watch_server();
  }
  if (!state.setup) {
    // A later launch, or a click on a notification: bring the window forward.
    present_first_window(app);
    return;
  }
  setup_step step = std::exchange(state.setup, setup_step{});
  running_gtk_application running(state);
  const result<success> done = step(running);
  step = setup_step{};  // the setup state goes with the step
  if (!done) {
    std::fprintf(stderr, "no se pudo crear la ventana de Quillane: %s\n", done.error().message.c_str());
    state.exit_code = exit_setup_failed;
    for (GList* w = gtk_application_get_windows(app); w != nullptr; w = gtk_application_get_windows(app)) {
      gtk_widget_destroy(GTK_WIDGET(w->data));
    }
    g_application_quit(G_APPLICATION(app));
  }
}

// The configuration is made on a thread of its own with an 8 MiB stack, joined at once.
result<ApplicationConfig> materialise(const std::function<ApplicationConfig()>& make_config) {
  struct job {
    const std::function<ApplicationConfig()>* make;
    std::optional<ApplicationConfig> made;
  } work{&make_config, std::nullopt};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    return make_error(error_code::shell_failure, "cannot prepare the configuration thread");
  }
  pthread_attr_setstacksize(&attr, std::size_t{8} * 1024 * 1024);
  pthread_t thread{};
  const int started = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* w = static_cast<job*>(p);
        w->made = (*w->make)();
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    return make_error(error_code::shell_failure, "cannot start the configuration thread");
  }
  pthread_join(thread, nullptr);
  return std::move(*work.made);
}

}  // namespace

application_builder::application_builder() : m_state(std::make_unique<state>()) {}
application_builder::~application_builder() = default;
application_builder::application_builder(application_builder&&) noexcept = default;
application_builder& application_builder::operator=(application_builder&&) noexcept = default;

application_builder& application_builder::register_notification_service() {
  m_state->notifications_registered = true;
  return *this;
}

application_builder& application_builder::setup(setup_step step) {
  m_state->setup = std::move(step);
  return *this;
}

failure application_builder::build_and_run(std::function<ApplicationConfig()> make_config) && {
  int status = 0;
  {
    std::unique_ptr<state> owned = std::move(m_state);
    state& s = *owned;
    s.log = diagnostic_log_from_environment([] { return std::optional<log_sink>(standard_error_sink()); });
    auto config = materialise(make_config);
    if (!config) {
      return config.error();
    }
    s.config = std::move(*config);
    const std::string& id = s.config->identifier;
    if (!g_application_id_is_valid(id.c_str())) {
      return make_error(error_code::shell_failure, "invalid application identifier " + id);
    }
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
      return make_error(error_code::shell_failure, "cannot open the display");
    }
    g_set_prgname(id.c_str());
    g_set_application_name(s.config->display_name.c_str());

    s.app = gobject_ptr<GtkApplication>::adopt(gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    if (s.notifications_registered) {
      s.notifications =
          std::make_shared<gtk::desktop_notification_service>(G_APPLICATION(s.app.get()), s.config->display_name, s.log);
      auto raise = gobject_ptr<GSimpleAction>::adopt(g_simple_action_new("raise", nullptr));
      g_signal_connect_object(raise.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer app) {
                                present_first_window(GTK_APPLICATION(app));
                              }),
                              s.app.get(), GConnectFlags{});
      g_action_map_add_action(G_ACTION_MAP(s.app.get()), G_ACTION(raise.get()));
    }
    g_signal_connect(s.app.get(), "activate", G_CALLBACK(on_activate), &s);
    // Told when the session ends (query-end), so that the window never holds it up.
    g_object_set(s.app.get(), "register-session", TRUE, nullptr);

    // Registering is the toolkit's part of starting that can fail (the session bus refusing the
    // name, say); done here, its failure is reported in the program's words, not the toolkit's.
    GError* raw_error = nullptr;
    if (g_application_register(G_APPLICATION(s.app.get()), nullptr, &raw_error) == FALSE) {
      const gerror_ptr error(raw_error);
      return make_error(error_code::shell_failure,
                        error ? error->message : std::string("the application cannot be registered"));
    }
    // No arguments reach the application: the program takes none.
    status = g_application_run(G_APPLICATION(s.app.get()), 0, nullptr);
    if (status == 0) {
      status = s.exit_code;
    }
    s.web_context = {};
    s.app = {};
  }
  std::exit(status);
}

}  // namespace quillane::shell
