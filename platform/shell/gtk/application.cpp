// The window shell on GTK 3 and WebKitGTK: the application, its event loop and its start, and
// the web context its window's view lives in. The window is built in main_window.cpp; how the
// view's navigations reach the program's hook is in view_navigation.cpp and the web process
// extension beside it. The Windows shell's counterpart is win32/application.cpp.

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application_builder.h"
#include "desktop_services.h"
#include "diagnostic_log.h"
#include "gobject_ptr.h"
#include "local_content.h"
#include "main_window.h"
#include "navigation.h"
#include "shell.h"
#include "spell_languages.h"
#include "texts.h"
#include "web_extension_protocol.h"

namespace quillane::shell {

using gtk::gchar_ptr;
using gtk::gerror_ptr;
using gtk::gobject_ptr;

namespace {

constexpr int exit_setup_failed = 1;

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

// The application as this shell builds and runs it.
struct application_state {
  setup_step setup;
  std::optional<ApplicationConfig> config;
  gobject_ptr<GtkApplication> app;
  gobject_ptr<WebKitWebContext> web_context;
  std::shared_ptr<gtk::desktop_notification_service> notifications;
  std::shared_ptr<external_opener> opener = std::make_shared<gtk::default_application_opener>();
  std::string divert_token;
  diagnostic_log log;  // on standard error when QUILLANE_LOG=1
  int exit_code = 0;
};

class running_gtk_application final : public running_application {
 public:
  explicit running_gtk_application(application_state& state) : m_state(state) {}

  application_handle handle() override { return application_handle(m_state.notifications, m_state.opener, m_state.log); }

  // Local content is served under the shell's scheme only (quillane://localhost/): a web host
  // under any name is another program's server.
  local_content_location local_content() const override { return {std::string(gtk::local_content_scheme), {}}; }

  result<window_handle> build_window(window_builder builder) override;

 private:
  result<WebKitWebContext*> web_context(const navigation_settings& settings, const std::string& page_script);

  application_state& m_state;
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

// Spell checking starts when the extension reports the first editable field with the focus:
// the engine loads the dictionaries as soon as it is on, and a window that is only read never
// needs them.
gboolean on_context_message(WebKitWebContext* context, WebKitUserMessage* message, gpointer) {
  if (std::string_view(webkit_user_message_get_name(message)) != gtk::editing_message) {
    return FALSE;
  }
  if (webkit_web_context_get_spell_checking_enabled(context) == FALSE) {
    set_up_spell_checking(context);
  }
  return TRUE;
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
      g_variant_new("(sssssssss)", settings.app_host.c_str(), settings.api_host.c_str(), settings.bridge_scheme.c_str(),
                    settings.local_scheme.c_str(), settings.local_host_suffix.c_str(),
                    std::string(gtk::divert_scheme).c_str(), m_state.divert_token.c_str(), page_script.c_str(),
                    joined_host_list(settings.sign_in_hosts).c_str()));
  webkit_web_context_register_uri_scheme(context.get(), std::string(gtk::divert_scheme).c_str(), on_divert_request,
                                         nullptr, nullptr);
  g_signal_connect(context.get(), "user-message-received", G_CALLBACK(on_context_message), nullptr);
  gtk::register_local_content(context.get(), config);
  m_state.web_context = std::move(context);
  return m_state.web_context.get();
}

result<window_handle> running_gtk_application::build_window(window_builder builder) {
  // The extension runs the page script in each top document, at its creation (see
  // web_extension.cpp).
  auto context = web_context(builder.navigation_policy_settings(), builder.initialization_script().value_or(""));
  if (!context) {
    return context.error();
  }
  return gtk::build_main_window(std::move(builder), {m_state.app.get(), *context, *m_state.config,
                                                     m_state.divert_token, m_state.notifications});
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
  auto& state = *static_cast<application_state*>(data);
  if (state.notifications) {
    state.notifications->watch_server();
  }
  if (!state.setup) {
    // A later launch, or a click on a notification: bring the window forward.
    present_first_window(app);
    return;
  }
  running_gtk_application running(state);
  if (!run_setup_step(state.setup, running)) {
    state.exit_code = exit_setup_failed;
    for (GList* w = gtk_application_get_windows(app); w != nullptr; w = gtk_application_get_windows(app)) {
      gtk_widget_destroy(GTK_WIDGET(w->data));
    }
    g_application_quit(G_APPLICATION(app));
  }
}

}  // namespace

failure run_application(application_settings settings, result<ApplicationConfig> config) {
  if (!config) {
    return config.error();
  }
  int status = 0;
  {
    auto owned = std::make_unique<application_state>();
    application_state& s = *owned;
    s.setup = std::move(settings.setup);
    s.log = diagnostic_log_from_environment([] { return std::optional<log_sink>(standard_error_sink()); });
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
    if (settings.notification_service) {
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
