#include "offline_watch.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "gobject_ptr.h"
#include "local_content.h"
#include "offline_page.h"
#include "timer_wait.h"

namespace quillane::shell::gtk {

namespace {

using clock = offline_retry::clock;

// The page is shown with its document in the shell's own scheme: nothing the service serves
// can reach it, and the command channel sees an address that is not the shell's local content
// in the view (the failed one), so it grants the page nothing.
constexpr const char* page_base = "quillane://localhost/sin-conexion";

class offline_state {
 public:
  offline_state(WebKitWebView* view, navigation_settings settings, url address)
      : m_view(view),
        m_settings(std::move(settings)),
        m_address(std::move(address)),
        m_monitor(gobject_ptr<GNetworkMonitor>::ref(g_network_monitor_get_default())) {
    m_retry.network_changed(g_network_monitor_get_network_available(m_monitor.get()) != FALSE, clock::now());
    m_network_handler = g_signal_connect(m_monitor.get(), "network-changed", G_CALLBACK(on_network_changed), this);
  }
  ~offline_state() {
    stop_timer();
    stop_deadline_timer();
    g_signal_handler_disconnect(m_monitor.get(), m_network_handler);
  }
  offline_state(const offline_state&) = delete;
  offline_state& operator=(const offline_state&) = delete;

  void load_changed(WebKitLoadEvent event) {
    follow_answer(event);
    if (event == WEBKIT_LOAD_STARTED && !m_own_page) {
      m_retry.load_started();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      if (m_own_page) {
        m_own_page = false;
        m_showing = true;
      } else {
        m_showing = false;
        m_retry.reached();
      }
    }
    schedule();
  }

  bool load_failed(WebKitLoadEvent event, const char* uri, const GError* error) {
    const bool gave_up = std::exchange(m_gave_up, false);
    m_deadline.load_ended();
    stop_deadline_timer();
    const auto target = parse_url(uri != nullptr ? uri : "");
    if (!target) {
      return false;
    }
    // Stopped here for want of an answer: the engine says only that it was stopped.
    const load_error kind = gave_up ? load_error::timed_out : error_kind(error);
    const failed_load load{true, event == WEBKIT_LOAD_COMMITTED || answer_began(), kind};
    const failed_load_page page = page_for_failed_load(load, *target, m_settings);
    if (page == failed_load_page::none) {
      // A try from the page that failed some other way (cancelled by the next try, say) leaves
      // the page where it is, still trying.
      if (m_showing && !load.answered) {
        m_retry.unreachable(clock::now());
        schedule();
        return true;
      }
      return false;
    }
    if (page == failed_load_page::offline) {
      m_retry.unreachable(clock::now());
    } else {
      m_retry.refused_certificate();
    }
    show(page, kind, uri);
    return true;
  }

  void visibility(bool visible) {
    m_retry.set_visible(visible, clock::now());
    schedule();
  }

  // The main resource of a load that is not the window's own page, as it starts.
  void resource_started(WebKitWebResource* resource) {
    if (!m_own_page && resource == webkit_web_view_get_main_resource(m_view)) {
      m_load_resource = gobject_ptr<WebKitWebResource>::ref(resource);
    }
  }

 private:
  load_error error_kind(const GError* error) const {
    const load_error kind = read_error(error);
    const bool network_kind = kind == load_error::name_not_resolved || kind == load_error::timed_out ||
                              kind == load_error::connection_refused;
    // Without any network every one of these means the same; say the plain reason.
    if (network_kind && g_network_monitor_get_network_available(m_monitor.get()) == FALSE) {
      return load_error::no_network;
    }
    return kind;
  }

  // Whether the service's answer had begun, its status line and headers whole, before the load
  // failed: the engine has then given the failed load's resource its response. An answer cut in
  // its body is the service's; one cut before is a failure to reach it. A load that failed
  // before it had a resource of its own leaves the last document's in the view (the window's
  // page, under the same address), which says nothing of this one.
  bool answer_began() const {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(m_view);
    if (resource == nullptr || resource != m_load_resource.get()) {
      return false;
    }
    WebKitURIResponse* response = webkit_web_resource_get_response(resource);
    return response != nullptr && webkit_uri_response_get_status_code(response) != 0;
  }

  static load_error read_error(const GError* error) {
    if (error == nullptr) {
      return load_error::other;
    }
    // An answer that broke off in its status line or headers, or was none: what the network
    // passed on was not the service's (a proxy or a link that breaks every answer).
    if (error->domain == SOUP_SESSION_ERROR &&
        (error->code == SOUP_SESSION_ERROR_PARSING || error->code == SOUP_SESSION_ERROR_ENCODING)) {
      return load_error::connection_reset;
    }
    if (error->domain == WEBKIT_NETWORK_ERROR) {
      return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? load_error::cancelled : load_error::other;
    }
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR) {
      return load_error::refused;
    }
    if (error->domain == G_RESOLVER_ERROR) {
      return load_error::name_not_resolved;
    }
    if (error->domain == G_TLS_ERROR) {
      return load_error::certificate;
    }
    if (error->domain == G_IO_ERROR) {
      switch (error->code) {
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_HOST_UNREACHABLE:
          return load_error::no_network;
        case G_IO_ERROR_HOST_NOT_FOUND:
          return load_error::name_not_resolved;
        case G_IO_ERROR_CONNECTION_REFUSED:
          return load_error::connection_refused;
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_PARTIAL_INPUT:
          return load_error::connection_reset;
        case G_IO_ERROR_TIMED_OUT:
          return load_error::timed_out;
        case G_IO_ERROR_CANCELLED:
          return load_error::cancelled;
        default:
          return load_error::other;
      }
    }
    return load_error::other;
  }

  // Shown in place of the failed load: the engine keeps the failed address as the history
  // entry, so going back or forward to it loads that address again, never this page.
  void show(failed_load_page page, load_error kind, const char* failed_uri) {
    const std::string html = failed_load_page_html(page, kind, m_address);
    record_failed_load_page(m_settings.log, page, kind);
    m_own_page = true;
    webkit_web_view_load_alternate_html(m_view, html.c_str(), failed_uri, page_base);
    schedule();
  }

  // A load of the application address, the window's first, its tries and the button's, waits
  // so long for its answer and no longer, and so do its redirects (answer_deadline). A page of
  // the service the user went to keeps the engine's way: the page they came from is still there.
  void follow_answer(WebKitLoadEvent event) {
    const char* uri = webkit_web_view_get_uri(m_view);
    const auto target = parse_url(uri != nullptr ? uri : "");
    const bool own = event == WEBKIT_LOAD_STARTED && !m_own_page && target && target->href() == m_address.href();
    const bool redirected = event == WEBKIT_LOAD_REDIRECTED && m_deadline.give_up_at() && target;
    if (own || redirected) {
      m_gave_up = false;
      m_deadline.load_started(*target, m_settings, clock::now());
    } else if (event != WEBKIT_LOAD_FINISHED) {
      m_deadline.load_ended();
    }
    stop_deadline_timer();
    const auto give_up_at = m_deadline.give_up_at();
    if (!give_up_at) {
      return;
    }
    m_deadline_timer = g_timeout_add(milliseconds_until(*give_up_at), [](gpointer data) -> gboolean {
      auto& self = *static_cast<offline_state*>(data);
      self.m_deadline_timer = 0;
      if (self.m_deadline.expired(clock::now()) && !self.answer_began()) {
        self.m_gave_up = true;
        webkit_web_view_stop_loading(self.m_view);
      }
      return G_SOURCE_REMOVE;
    }, this);
  }

  void stop_deadline_timer() {
    if (m_deadline_timer != 0) {
      g_source_remove(m_deadline_timer);
      m_deadline_timer = 0;
    }
  }

  void try_again() {
    m_timer = 0;
    if (m_retry.due(clock::now())) {
      record_offline_try(m_settings.log);
      webkit_web_view_load_uri(m_view, m_address.href().c_str());
    } else {
      schedule();
    }
  }

  void schedule() {
    stop_timer();
    const auto next = m_retry.next_try();
    if (!next) {
      return;
    }
    m_timer = g_timeout_add(milliseconds_until(*next), [](gpointer self) -> gboolean {
      static_cast<offline_state*>(self)->try_again();
      return G_SOURCE_REMOVE;
    }, this);
  }

  void stop_timer() {
    if (m_timer != 0) {
      g_source_remove(m_timer);
      m_timer = 0;
    }
  }

  // The monitor says so at every change of the routes, even while the network stays up.
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
    auto& state = *static_cast<offline_state*>(self);
    state.m_retry.network_changed(available != FALSE, clock::now());
    state.schedule();
  }

  WebKitWebView* m_view;  // owns this
  navigation_settings m_settings;
  url m_address;
  gobject_ptr<GNetworkMonitor> m_monitor;
  gulong m_network_handler = 0;
  offline_retry m_retry;
  guint m_timer = 0;
  bool m_own_page = false;  // the page's own load is under way
  bool m_showing = false;   // the page is what the window shows
  answer_deadline m_deadline;
  gobject_ptr<WebKitWebResource> m_load_resource;
  guint m_deadline_timer = 0;
  bool m_gave_up = false;  // the load was stopped for want of an answer
};

offline_state& state_of(gpointer data) { return *static_cast<offline_state*>(data); }

}  // namespace

void attach_offline_page(WebKitWebView* view, navigation_settings settings, url address) {
  auto owned = std::make_unique<offline_state>(view, std::move(settings), std::move(address));
  offline_state* state = owned.get();
  g_object_set_data_full(G_OBJECT(view), "quillane-offline-page", owned.release(),
                         [](gpointer p) { const std::unique_ptr<offline_state> drop(static_cast<offline_state*>(p)); });
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     state_of(data).load_changed(event);
                   }),
                   state);
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
                     return state_of(data).load_failed(event, uri, error) ? TRUE : FALSE;
                   }),
                   state);
  g_signal_connect(view, "resource-load-started",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer data) {
                     state_of(data).resource_started(resource);
                   }),
                   state);
  // A certificate the engine does not trust is never accepted here: the page says so and
  // offers no way past it.
  g_signal_connect(view, "load-failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
                     const gerror_ptr error(g_error_new_literal(G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, "certificate"));
                     return state_of(data).load_failed(WEBKIT_LOAD_STARTED, uri, error.get()) ? TRUE : FALSE;
                   }),
                   state);
  g_signal_connect(view, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) { state_of(data).visibility(true); }), state);
  g_signal_connect(view, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) { state_of(data).visibility(false); }),
                   state);
}

}  // namespace quillane::shell::gtk
