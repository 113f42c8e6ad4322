#include "script_dialogs.h"

#include <memory>
#include <utility>

#include "gobject_ptr.h"
#include "remembered_place.h"
#include "texts.h"

namespace quillane::shell::gtk {

namespace {

constexpr const char* data_key = "quillane-closing";

// A page that does not answer within this time (its process hangs in the handler, say) does not
// keep the window open.
constexpr guint answer_wait_ms = 5000;

struct script_dialog_deleter {
  void operator()(WebKitScriptDialog* dialog) const noexcept { webkit_script_dialog_unref(dialog); }
};
using script_dialog_ptr = std::unique_ptr<WebKitScriptDialog, script_dialog_deleter>;

struct closing {
  GtkWindow* window;        /* unowned: owns this */
  WebKitWebView* web_view;  /* unowned: inside the window */
  bool asking = false;      // the page has been asked and has not answered
  bool closing_now = false;
  bool session_ending = false;
  bool unloading = false;  // the page is being left for the close
  guint wait_source = 0;
  GtkWidget* question = nullptr;  // the open question, owned by GTK as a toplevel
  bool for_close = false;         // it asks about the user's close, not the page left for another
  script_dialog_ptr page_dialog;  // the page's pending beforeunload, answered by the question

  ~closing() {
    stop_waiting();
    if (question != nullptr) {
      gtk_widget_destroy(question);
    }
  }

  void stop_waiting() {
    if (wait_source != 0) {
      g_source_remove(wait_source);
      wait_source = 0;
    }
  }

  void wait_for_answer() {
    stop_waiting();
    wait_source = g_timeout_add(answer_wait_ms, [](gpointer data) -> gboolean {
      auto* self = static_cast<closing*>(data);
      self->wait_source = 0;
      self->close_now();
      return G_SOURCE_REMOVE;
    }, this);
  }

  // The page has let the window go. Destroying the view would take the page without the
  // visibilitychange, pagehide and unload that a closed browser tab's page gets, and may keep
  // its last edits on: the window hides, the page is left for a blank one, and the window goes
  // once that has loaded, or when the wait runs out. The Windows program does the same.
  void let_page_unload() {
    if (unloading) {
      return;
    }
    unloading = true;
    wait_for_answer();
    save_place_now(window);  // as it is on the screen
    gtk_widget_hide(GTK_WIDGET(window));
    // Kept for going back, the page would get pagehide and never its unload, as a browser's
    // closed tab's does.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(web_view), FALSE);
    webkit_web_view_load_uri(web_view, "about:blank");
  }

  void close_now() {
    closing_now = true;
    stop_waiting();
    if (question != nullptr) {
      answer(false);
    }
    gtk_widget_destroy(GTK_WIDGET(window));  // this goes with it
  }

  // The question's answer goes back to the page; leaving, the engine then reports the close.
  void answer(bool leave) {
    GtkWidget* dialog = std::exchange(question, nullptr);
    if (dialog != nullptr) {
      gtk_widget_destroy(dialog);
    }
    if (page_dialog) {
      webkit_script_dialog_confirm_set_confirmed(page_dialog.get(), leave ? TRUE : FALSE);
      webkit_script_dialog_close(page_dialog.get());
      page_dialog.reset();
    }
    if (!for_close) {
      return;  // the page goes on to the next, or stays
    }
    if (leave) {
      wait_for_answer();
    } else {
      asking = false;
    }
  }

  // For the user's close, or for the page left for another.
  void ask_user(WebKitScriptDialog* dialog, bool close) {
    stop_waiting();
    for_close = close;
    page_dialog.reset(webkit_script_dialog_ref(dialog));
    question = gtk_message_dialog_new(window, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                      close ? texts::leave_question : texts::leave_page_question);
    gtk_window_set_title(GTK_WINDOW(question), texts::leave_title);
    gtk_dialog_add_button(GTK_DIALOG(question), texts::stay_button, GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(question), texts::leave_button, GTK_RESPONSE_ACCEPT);
    // Enter or Escape keep the work: leaving is the choice that loses something.
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
    g_signal_connect(question, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                       static_cast<closing*>(data)->answer(response == GTK_RESPONSE_ACCEPT);
                     }),
                     this);
    gtk_widget_show(question);
  }
};

closing* state_of(GtkWindow* window) { return static_cast<closing*>(g_object_get_data(G_OBJECT(window), data_key)); }

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  closing* c = state_of(GTK_WINDOW(widget));
  if (c == nullptr || c->closing_now || c->session_ending) {
    return FALSE;
  }
  if (!c->asking && c->question == nullptr) {
    // Once per close: the engine runs the page's handler and either reports the close or
    // hands over its question.
    c->asking = true;
    c->wait_for_answer();
    webkit_web_view_try_close(c->web_view);
  }
  return TRUE;
}

}  // namespace

void ask_before_closing(GtkApplication* app, GtkWindow* window, WebKitWebView* web_view) {
  auto owned = std::make_unique<closing>();
  owned->window = window;
  owned->web_view = web_view;
  g_object_set_data_full(G_OBJECT(window), data_key, owned.release(),
                         [](gpointer p) { const std::unique_ptr<closing> drop(static_cast<closing*>(p)); });
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);

  // Only a close the window asked for closes it: the page's own window.close() does nothing.
  g_signal_connect_object(web_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                            closing* c = state_of(GTK_WINDOW(data));
                            if (c != nullptr && c->asking && c->question == nullptr) {
                              c->let_page_unload();
                            }
                          }),
                          window, GConnectFlags{});
  g_signal_connect_object(web_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                            closing* c = state_of(GTK_WINDOW(data));
                            if (c != nullptr && c->unloading && !c->closing_now && event == WEBKIT_LOAD_FINISHED) {
                              c->close_now();
                            }
                          }),
                          window, GConnectFlags{});
  g_signal_connect_object(web_view, "script-dialog",
                          G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) -> gboolean {
                            closing* c = state_of(GTK_WINDOW(data));
                            if (c == nullptr || c->question != nullptr ||
                                webkit_script_dialog_get_dialog_type(dialog) !=
                                    WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
                              return FALSE;  // the engine's own dialog
                            }
                            if (c->unloading) {
                              // Asked already for this close: the page said it may go.
                              webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
                              return TRUE;
                            }
                            c->ask_user(dialog, c->asking);
                            return TRUE;
                          }),
                          window, GConnectFlags{});

  // The session ending waits for nobody (the application registers with the session for this):
  // the place is kept now, and a question still open, or a close after this, closes the window
  // without asking.
  g_signal_connect_object(app, "query-end", G_CALLBACK(+[](GtkApplication*, gpointer data) {
                            auto* w = GTK_WINDOW(data);
                            save_place_now(w);
                            if (closing* c = state_of(w)) {
                              c->session_ending = true;
                              if (c->asking) c->close_now();
                            }
                          }),
                          window, GConnectFlags{});
}

}  // namespace quillane::shell::gtk
