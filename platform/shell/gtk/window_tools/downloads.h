#pragma once
// Downloads that the window's pages start, saved in the user's Downloads folder. The engine
// writes into a file of ours under a hidden temporary name; only a complete download is moved
// to its real name, and never over an existing file. A failed or cancelled one leaves nothing.
// While they run they are listed over the page with their progress and a way to cancel them;
// when one ends, a desktop notification says so, and a click on it opens the file. Those that
// end while the desktop was told of another only moments ago are told together a little later.
// A page downloads without the user's click only as a browser lets it (see download_policy.h):
// a frame of another origin never, the site the window shows once (and once more after each
// press on the page), and beyond that once the user has said so; a transfer that ends short of
// the length its answer announced has failed.
// Linux only: the Windows runtime downloads, and lists its downloads, by itself.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop_services.h"
#include "download_policy.h"
#include "gobject_ptr.h"

namespace quillane::shell::gtk {

class downloads {
 public:
  // Takes the downloads whose web view is this one; one that no page started is cancelled.
  // Without a notification service they end without a word.
  downloads(WebKitWebView* web_view, std::shared_ptr<desktop_notification_service> notifications);
  downloads(const downloads&) = delete;
  downloads& operator=(const downloads&) = delete;
  ~downloads();

  // The list of running downloads, to be placed over the page; folded away while none runs.
  GtkWidget* widget() const { return m_card; }

  // How the user is asked whether a site may go on downloading: the question's markup, and
  // what to do with the answer (nothing when the question went unanswered).
  using asker = std::function<void(std::string text, std::function<void(std::optional<bool>)> answered)>;
  void ask_with(asker ask) { m_ask = std::move(ask); }

  struct job;  // one download, with its files and its row in the list

 private:
  void start(WebKitDownload* download);
  // What the page may download without a click; see download_gate.
  download_verdict admit(WebKitDownload* download);
  // What the engine said of a navigation's user gesture, for the download it may become.
  void remember(WebKitNavigationAction* action);
  void ask_about(const std::string& site);
  void answered(const std::string& site, std::optional<bool> allowed);
  void finish(job& done);
  // Tells the desktop of the downloads that ended since it was last told; false with none.
  bool tell();
  // Holds what ends next back for a moment, then tells it.
  void hold();
  // Cancels every download still running and removes its files: the window is going.
  void abandon_all();

  WebKitWebView* m_web_view;  /* unowned: the downloads live inside its window */
  gobject_ptr<WebKitWebContext> m_context;
  std::shared_ptr<desktop_notification_service> m_notifications;
  GtkWidget* m_rows;  /* unowned: owned by the widget tree */
  GtkWidget* m_card;  /* unowned */
  gulong m_started = 0;
  std::vector<std::unique_ptr<job>> m_jobs;
  std::vector<std::string> m_saved;   // paths, not yet told
  std::vector<std::string> m_failed;  // names, not yet told
  guint m_holding = 0;                // while set, endings wait for it to tell them
  download_gate m_gate;
  std::deque<std::pair<std::string, bool>> m_navigations;  // the latest, by address
  asker m_ask;
};

}  // namespace quillane::shell::gtk
