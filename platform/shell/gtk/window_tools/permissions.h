#pragma once
// What a page may use of the machine: camera, microphone, screen, location, clipboard, mouse
// pointer, protected media. The user is asked over the page, with the site named, and the
// answer holds for that site until the program ends. Nothing is granted or refused without
// the user; one request is asked at a time, the others wait their turn, and a page has one
// request of each kind waiting at most (the page's own guard, media_requests.js, counts the
// camera, microphone and screen for the whole window, and hears here when each is settled). The prompt takes no input the user may have aimed at the
// page (see permission_prompt.h).
// Linux only: the Windows runtime asks for permissions by itself.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "gobject_ptr.h"
#include "permission_prompt.h"

namespace quillane::shell::gtk {

class permission_prompts {
 public:
  permission_prompts(GtkWindow* window, WebKitWebView* web_view);
  permission_prompts(const permission_prompts&) = delete;
  permission_prompts& operator=(const permission_prompts&) = delete;
  ~permission_prompts();

  // The prompt, to be placed over the page; folded away while nothing is asked.
  GtkWidget* widget() const { return m_revealer; }

  // A question of the window's own, in its turn, in the same card (markup, its values escaped).
  // answered gets the user's answer, or nothing when the question went with its document.
  void ask(std::string text, std::function<void(std::optional<bool>)> answered);

 private:
  struct question {
    gobject_ptr<WebKitPermissionRequest> request;
    unsigned kinds = 0;
    std::string site;
    // A question of the window's own has these instead of a request.
    std::string text = {};
    std::function<void(std::optional<bool>)> answered = {};
  };

  bool on_request(WebKitPermissionRequest* request);
  bool on_query(WebKitPermissionStateQuery* query);
  void answer(bool allow);
  // Settles what the user has already answered for, then shows the next question or folds.
  void next();
  // The questions of a document that is gone are refused, and the prompt folds.
  void forget_questions();
  // A view that is going away is told nothing more.
  void refuse_all(bool tell_page = true);
  // Whether the user has answered for all these kinds on the site: allowed, refused, or not yet.
  std::optional<bool> remembered(const std::string& site, unsigned kinds) const;

  GtkWindow* m_window;        /* unowned, weak: whether it has the focus */
  gulong m_focus = 0;
  WebKitWebView* m_web_view;  /* unowned: the prompts live inside its window */
  GtkWidget* m_text;          /* unowned: owned by the widget tree */
  GtkWidget* m_revealer = nullptr;  /* unowned */
  std::deque<question> m_questions;  // the first is the one shown
  std::map<std::string, unsigned> m_allowed;
  std::map<std::string, unsigned> m_refused;
  pending_permissions m_pending;  // of the document on the window
  prompt_input_gate m_gate;
};

}  // namespace quillane::shell::gtk
