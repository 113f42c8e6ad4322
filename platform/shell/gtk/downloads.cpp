#include "downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download_name.h"
#include "gobject_ptr.h"

namespace quillane::gtk {

namespace {

// The engine writes next to the file it is given, under this suffix, and moves its file over
// ours when the transfer is complete.
constexpr const char* engine_suffix = ".wkdownload";

// One download of the window's pages, kept on the download object itself.
struct download_job {
  std::string folder;
  std::string temporary;  // reserved by us before the engine writes
  std::string name;       // the page's suggestion made safe
  bool failed = false;
};

download_job* job_of(WebKitDownload* download) {
  return static_cast<download_job*>(g_object_get_data(G_OBJECT(download), "quillane-download"));
}

// The downloads still running, so that closing the window leaves none of their files behind.
struct view_downloads {
  std::vector<gobject_ptr<WebKitDownload>> running;

  void forget(WebKitDownload* download) {
    std::erase_if(running, [download](const auto& d) { return d.get() == download; });
  }
};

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

void discard_files(const download_job& job) {
  if (!job.temporary.empty()) {
    g_unlink(job.temporary.c_str());
    g_unlink((job.temporary + engine_suffix).c_str());
  }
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

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  download_job* job = job_of(download);
  const auto folder = downloads_folder();
  if (job == nullptr || !folder) {
    webkit_download_cancel(download);
    return TRUE;
  }
  job->folder = *folder;
  job->name = safe_download_name(suggested != nullptr ? suggested : "");
  gchar_ptr temporary(g_build_filename(folder->c_str(), ".quillane-XXXXXX.part", nullptr));
  const int reserved = g_mkstemp_full(temporary.get(), O_RDWR | O_CLOEXEC, 0644);
  if (reserved < 0) {
    webkit_download_cancel(download);
    return TRUE;
  }
  close(reserved);
  job->temporary = temporary.get();
  // The file is ours: the engine may replace it, and nothing else.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, job->temporary.c_str());
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  if (download_job* job = job_of(download)) {
    job->failed = true;
  }
}

// Emitted after "failed" too; the engine has removed its own files by then.
void on_finished(WebKitDownload* download, gpointer data) {
  auto& downloads = *static_cast<view_downloads*>(data);
  download_job* job = job_of(download);
  if (job != nullptr && !job->failed && !job->temporary.empty()) {
    const auto placed = place_under_free_name(job->name, [job](const std::string& candidate) {
      const gchar_ptr target(g_build_filename(job->folder.c_str(), candidate.c_str(), nullptr));
      return move_if_free(job->temporary, target.get());
    });
    if (placed) {
      job->temporary.clear();
    }
  }
  if (job != nullptr) {
    discard_files(*job);
  }
  downloads.forget(download);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  WebKitWebView* owner = webkit_download_get_web_view(download);
  if (owner == nullptr) {
    // No page of any window asked for it.
    webkit_download_cancel(download);
    return;
  }
  if (owner != view) {
    return;
  }
  auto& downloads = *static_cast<view_downloads*>(g_object_get_data(G_OBJECT(view), "quillane-downloads"));
  g_object_set_data_full(G_OBJECT(download), "quillane-download", std::make_unique<download_job>().release(),
                         [](gpointer p) { std::unique_ptr<download_job> drop(static_cast<download_job*>(p)); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), &downloads);
  downloads.running.push_back(gobject_ptr<WebKitDownload>::ref(download));
}

}  // namespace

void attach_downloads(WebKitWebView* web_view) {
  auto* downloads = std::make_unique<view_downloads>().release();  // the web view owns it from here
  g_object_set_data_full(G_OBJECT(web_view), "quillane-downloads", downloads,
                         [](gpointer p) { std::unique_ptr<view_downloads> drop(static_cast<view_downloads*>(p)); });
  g_signal_connect_object(webkit_web_view_get_context(web_view), "download-started", G_CALLBACK(on_download_started),
                          web_view, GConnectFlags{});
  // A closed window cancels what it still downloads and takes the files with it.
  g_signal_connect(web_view, "destroy", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto& d = *static_cast<view_downloads*>(data);
                     for (auto running = std::move(d.running); auto& download : running) {
                       g_signal_handlers_disconnect_by_data(download.get(), data);
                       if (download_job* job = job_of(download.get())) {
                         job->failed = true;
                         discard_files(*job);
                       }
                       webkit_download_cancel(download.get());
                     }
                   }),
                   downloads);
}

}  // namespace quillane::gtk
