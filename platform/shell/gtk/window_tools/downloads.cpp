#include "downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include "desktop_services.h"
#include "download_name.h"
#include "download_policy.h"
#include "overlay_card.h"
#include "texts.h"
#include "url.h"
#include "user_presses.h"

namespace quillane::shell::gtk {

namespace {

// The desktop is told of downloads at most this often; the first ending is told at once.
constexpr guint told_every_ms = 2000;

// The engine writes next to the file it is given, under this suffix, and moves its file over
// ours when the transfer is complete.
constexpr const char* engine_suffix = ".wkdownload";

// The user's Downloads folder (XDG), made when missing; without one configured, "Downloads"
// in the home folder, as browsers do, so nothing is ever written loose in the home folder.
std::optional<std::string> downloads_folder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const gchar_ptr fallback(configured == nullptr ? g_build_filename(g_get_home_dir(), "Downloads", nullptr) : nullptr);
  const char* folder = configured != nullptr ? configured : fallback.get();
  if (g_mkdir_with_parents(folder, 0755) != 0) {
    return std::nullopt;
  }
  return std::string(folder);
}

// Rows beyond a few scroll inside the list: a flood of downloads never covers the page.
GtkWidget* scrolling(GtkWidget* rows) {
  constexpr int most_height = 200;
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  auto* window = GTK_SCROLLED_WINDOW(scrolled);
  gtk_scrolled_window_set_policy(window, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(window, TRUE);
  gtk_scrolled_window_set_propagate_natural_height(window, TRUE);
  gtk_scrolled_window_set_max_content_height(window, most_height);
  gtk_container_add(GTK_CONTAINER(scrolled), rows);
  return scrolled;
}

// Moves the file to a name only if nothing has that name.
placement move_if_free(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return placement::placed;
  }
  if (errno == EEXIST) {
    return placement::name_taken;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return placement::failed;
  }
  // A filesystem that cannot refuse to replace: claim the name with a file of our own first,
  // then replace only that.
  const int claimed = g_open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (claimed < 0) {
    return errno == EEXIST ? placement::name_taken : placement::failed;
  }
  close(claimed);
  if (g_rename(from.c_str(), to.c_str()) != 0) {
    g_unlink(to.c_str());
    return placement::failed;
  }
  return placement::placed;
}

std::string origin_of(const char* address) {
  if (address == nullptr) {
    return {};
  }
  const auto parsed = parse_url(address);
  return parsed ? parsed->origin() : std::string();
}

// Who started a download: the engine names the document that did in the request's referrer,
// which a page can leave out (then it cannot be told) but not forge. Whether the user's
// activation was behind it, the engine said when it asked about the navigation that became it.
download_start facts_of(WebKitDownload* download, WebKitWebView* web_view,
                        const std::deque<std::pair<std::string, bool>>& navigations) {
  download_start start;
  start.top = origin_of(webkit_web_view_get_uri(web_view));
  WebKitURIRequest* request = webkit_download_get_request(download);
  if (request == nullptr) {
    return start;
  }
  const char* uri = webkit_uri_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    start.initiator = origin_of(soup_message_headers_get_one(headers, "Referer"));
  }
  // A blob's address, which carries no referrer, names the origin that made it.
  if (start.initiator.empty() && uri != nullptr && std::string_view(uri).starts_with("blob:")) {
    start.initiator = origin_of(uri);
  }
  if (uri != nullptr) {
    const auto asked = std::find_if(navigations.rbegin(), navigations.rend(),
                                    [uri](const auto& navigation) { return navigation.first == uri; });
    if (asked != navigations.rend()) {
      start.engine_gesture = asked->second;
    }
  }
  return start;
}

// The site as the question names it: its host, and its port when not the scheme's own.
std::string site_name(const std::string& origin) {
  const auto parsed = parse_url(origin);
  if (!parsed || parsed->host().empty()) {
    return texts::this_page;
  }
  std::string name = parsed->host();
  if (const auto port = parsed->port()) {
    name += ':';
    name += std::to_string(*port);
  }
  return name;
}

}  // namespace

struct downloads::job {
  downloads* owner;  /* unowned: owns this */
  gobject_ptr<WebKitDownload> download;
  std::vector<gulong> handlers;
  std::string folder;
  std::string temporary;  // reserved by us before the engine writes
  std::string name;       // the page's suggestion made safe
  bool failed = false;
  bool cancelled = false;  // by the user, who needs no word about it
  // While set, the site whose question it waits for; it gets no destination, and so no byte,
  // before the answer. What the engine suggested meanwhile is kept for then.
  std::string waiting_for;
  std::optional<std::string> deferred;
  GtkWidget* row = nullptr;       /* unowned: owned by the list */
  GtkWidget* progress = nullptr;  /* unowned */

  // The temporary file and the engine's own beside it; neither is ever the user's.
  void discard_files() {
    if (!temporary.empty()) {
      g_unlink(temporary.c_str());
      g_unlink((temporary + engine_suffix).c_str());
      temporary.clear();
    }
  }

  void disconnect() {
    for (const gulong id : std::exchange(handlers, {})) {
      g_signal_handler_disconnect(download.get(), id);
    }
  }

  bool decide_destination(const char* suggested) {
    if (!waiting_for.empty()) {
      deferred = suggested != nullptr ? suggested : "";
      return true;
    }
    const auto place = downloads_folder();
    if (!place) {
      webkit_download_cancel(download.get());
      return true;
    }
    folder = *place;
    name = safe_download_name(suggested != nullptr ? suggested : "");
    gchar_ptr reserved_path(g_build_filename(folder.c_str(), ".quillane-XXXXXX.part", nullptr));
    const int reserved = g_mkstemp_full(reserved_path.get(), O_RDWR | O_CLOEXEC, 0644);
    if (reserved < 0) {
      webkit_download_cancel(download.get());
      return true;
    }
    close(reserved);
    temporary = reserved_path.get();
    // The file is ours: the engine may replace it, and nothing else.
    webkit_download_set_allow_overwrite(download.get(), TRUE);
    webkit_download_set_destination(download.get(), temporary.c_str());
    gtk_widget_set_tooltip_text(row, name.c_str());
    show_text(name);
    return true;
  }

  // On the bar, and for screen readers, which do not read a bar's text.
  void show_text(const std::string& text) {
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(progress), text.c_str());
    atk_object_set_name(gtk_widget_get_accessible(progress), text.c_str());
  }

  // The engine ends some transfers cut short as if they were complete; what is in the file is
  // held against what the answer announced.
  bool arrived_whole() const {
    GStatBuf saved{};
    if (g_stat(temporary.c_str(), &saved) != 0) {
      return false;
    }
    WebKitURIResponse* response = webkit_download_get_response(download.get());
    SoupMessageHeaders* headers = response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
    const auto header = [headers](const char* field) -> std::optional<std::string_view> {
      const char* value = headers != nullptr ? soup_message_headers_get_list(headers, field) : nullptr;
      return value != nullptr ? std::optional<std::string_view>(value) : std::nullopt;
    };
    return download_arrived_whole(header("Content-Length"), header("Content-Encoding"),
                                  static_cast<std::uint64_t>(saved.st_size));
  }

  void show_progress() {
    WebKitURIResponse* response = webkit_download_get_response(download.get());
    const guint64 received = webkit_download_get_received_data_length(download.get());
    const gchar_ptr size(g_format_size(received));
    show_text(name + " — " + size.get());
    if (response != nullptr && webkit_uri_response_get_content_length(response) > 0) {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), webkit_download_get_estimated_progress(download.get()));
    } else {
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress));
    }
  }
};

downloads::downloads(WebKitWebView* web_view, std::shared_ptr<desktop_notification_service> notifications)
    : m_web_view(web_view),
      m_context(gobject_ptr<WebKitWebContext>::ref(webkit_web_view_get_context(web_view))),
      m_notifications(std::move(notifications)),
      m_rows(gtk_box_new(GTK_ORIENTATION_VERTICAL, 6)),
      m_card(overlay_card({scrolling(m_rows)}, GTK_ALIGN_START, GTK_ALIGN_END)) {
  m_started = g_signal_connect_swapped(
      m_context.get(), "download-started",
      G_CALLBACK(+[](downloads* self, WebKitDownload* download) { self->start(download); }), this);
  connect_presses(GTK_WIDGET(web_view), G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
                    if (is_press(event)) static_cast<downloads*>(self)->m_gate.user_gesture();
                    return FALSE;
                  }),
                  this);
  // Every navigation, a frame's too, is asked about before it can become a download.
  g_signal_connect_swapped(web_view, "decide-policy",
                           G_CALLBACK(+[](downloads* self, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) -> gboolean {
                             if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                               self->remember(webkit_navigation_policy_decision_get_navigation_action(
                                   WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
                             }
                             return FALSE;
                           }),
                           this);
  // A closed window cancels what it still downloads and takes the files with it.
  g_signal_connect_swapped(web_view, "destroy", G_CALLBACK(+[](downloads* self) { self->abandon_all(); }), this);
}

downloads::~downloads() {
  g_signal_handler_disconnect(m_context.get(), m_started);
  abandon_all();
  if (m_holding != 0) {
    g_source_remove(m_holding);
  }
  // What ended just before the window closed is still told.
  tell();
}

void downloads::abandon_all() {
  for (auto& running : std::exchange(m_jobs, {})) {
    running->disconnect();
    running->discard_files();
    webkit_download_cancel(running->download.get());
  }
}

void downloads::start(WebKitDownload* download) {
  WebKitWebView* owner = webkit_download_get_web_view(download);
  if (owner == nullptr) {
    // No page of any window asked for it.
    webkit_download_cancel(download);
    return;
  }
  if (owner != m_web_view) {
    return;
  }
  const download_start started = facts_of(download, m_web_view, m_navigations);
  const download_verdict verdict = m_gate.decide(started);
  if (verdict == download_verdict::refuse) {
    webkit_download_cancel(download);
    return;
  }
  auto made = std::make_unique<job>();
  job& j = *made;
  j.owner = this;
  j.download = gobject_ptr<WebKitDownload>::ref(download);
  j.progress = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(j.progress), TRUE);
  gtk_progress_bar_set_ellipsize(GTK_PROGRESS_BAR(j.progress), PANGO_ELLIPSIZE_MIDDLE);
  gtk_widget_set_size_request(j.progress, 320, -1);
  gtk_widget_set_valign(j.progress, GTK_ALIGN_CENTER);
  GtkWidget* cancel = gtk_button_new_from_icon_name("process-stop-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(cancel, texts::cancel_download);
  atk_object_set_name(gtk_widget_get_accessible(cancel), texts::cancel_download);
  gtk_button_set_relief(GTK_BUTTON(cancel), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(cancel, FALSE);
  j.row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(j.row), j.progress, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(j.row), cancel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(m_rows), j.row, FALSE, FALSE, 0);
  gtk_widget_show_all(j.row);
  reveal(m_card, true);
  g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(+[](job* self) {
                             self->cancelled = true;
                             webkit_download_cancel(self->download.get());
                           }),
                           &j);

  const auto on = [&j](const char* signal, GCallback callback) {
    j.handlers.push_back(g_signal_connect_swapped(j.download.get(), signal, callback, &j));
  };
  on("decide-destination", G_CALLBACK(+[](job* self, const char* suggested) -> gboolean {
       return self->decide_destination(suggested) ? TRUE : FALSE;
     }));
  on("received-data", G_CALLBACK(+[](job* self) { self->show_progress(); }));
  on("failed", G_CALLBACK(+[](job* self) { self->failed = true; }));
  // Emitted after "failed" too; the engine has removed its own files by then.
  on("finished", G_CALLBACK(+[](job* self) { self->owner->finish(*self); }));
  if (verdict == download_verdict::ask || verdict == download_verdict::hold) {
    j.waiting_for = started.top;
    j.show_text(texts::waiting_for_permission);
  }
  m_jobs.push_back(std::move(made));
  if (verdict == download_verdict::ask) {
    ask_about(started.top);
  }
}

void downloads::remember(WebKitNavigationAction* action) {
  constexpr std::size_t kept = 64;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr) {
    return;
  }
  if (m_navigations.size() == kept) {
    m_navigations.pop_front();
  }
  m_navigations.emplace_back(uri, webkit_navigation_action_is_user_gesture(action) != FALSE);
}

void downloads::ask_about(const std::string& site) {
  if (!m_ask) {
    answered(site, false);
    return;
  }
  const gchar_ptr text(
      g_markup_printf_escaped(texts::allow_many_downloads, site_name(site).c_str()));
  m_ask(text.get(), [this, site](std::optional<bool> allowed) { answered(site, allowed); });
}

void downloads::answered(const std::string& site, std::optional<bool> allowed) {
  if (allowed) {
    m_gate.answer(site, *allowed);
  } else {
    m_gate.withdraw(site);
  }
  // Settling a job can end it at once, which takes it from the list: they are gathered first.
  std::vector<job*> released;
  std::vector<gobject_ptr<WebKitDownload>> refused;
  for (const auto& waiting : m_jobs) {
    if (waiting->waiting_for != site) {
      continue;
    }
    waiting->waiting_for.clear();
    if (allowed.value_or(false)) {
      released.push_back(waiting.get());
    } else {
      // The user said no, or the page went: nothing to tell.
      waiting->cancelled = true;
      refused.push_back(waiting->download);
    }
  }
  for (job* going : released) {
    if (going->deferred) {
      going->decide_destination(going->deferred->c_str());
    }
  }
  for (const auto& download : refused) {
    webkit_download_cancel(download.get());
  }
}

void downloads::finish(job& done) {
  done.disconnect();
  std::optional<std::string> saved;
  if (!done.failed && !done.temporary.empty() && done.arrived_whole()) {
    const auto placed = place_under_free_name(done.name, [&done](const std::string& candidate) {
      const gchar_ptr target(g_build_filename(done.folder.c_str(), candidate.c_str(), nullptr));
      return move_if_free(done.temporary, target.get());
    });
    if (placed) {
      const gchar_ptr path(g_build_filename(done.folder.c_str(), placed->c_str(), nullptr));
      saved = path.get();
      done.temporary.clear();
    }
  }
  done.discard_files();
  if (saved) {
    m_saved.push_back(std::move(*saved));
  } else if (!done.cancelled) {
    // Cancelled by the user, who needs no word about it.
    m_failed.push_back(done.name.empty() ? texts::unnamed_file : done.name);
  }
  if (m_holding == 0 && tell()) {
    hold();
  }
  gtk_widget_destroy(done.row);
  std::erase_if(m_jobs, [&done](const auto& j) { return j.get() == &done; });
  if (m_jobs.empty()) {
    reveal(m_card, false);
  }
}

bool downloads::tell() {
  if (m_saved.empty() && m_failed.empty()) {
    return false;
  }
  if (m_notifications && !m_saved.empty()) {
    std::vector<std::string> names;
    for (const std::string& path : m_saved) {
      const gchar_ptr name(g_path_get_basename(path.c_str()));
      names.emplace_back(name.get());
    }
    // A click opens the file, or the folder when there are several.
    const gchar_ptr folder(g_path_get_dirname(m_saved.back().c_str()));
    const gchar_ptr uri(g_filename_to_uri(m_saved.size() == 1 ? m_saved.front().c_str() : folder.get(), nullptr, nullptr));
    m_notifications->show(saved_downloads_notice(names), [uri = std::string(uri ? uri.get() : "")] {
      if (!uri.empty()) {
        open_with_default_application(uri.c_str());
      }
    });
  }
  if (m_notifications && !m_failed.empty()) {
    m_notifications->show(failed_downloads_notice(m_failed));
  }
  m_saved.clear();
  m_failed.clear();
  return true;
}

void downloads::hold() {
  m_holding = g_timeout_add(told_every_ms, +[](gpointer data) -> gboolean {
    auto* self = static_cast<downloads*>(data);
    self->m_holding = 0;
    if (self->tell()) {
      self->hold();
    }
    return G_SOURCE_REMOVE;
  }, this);
}

}  // namespace quillane::shell::gtk
