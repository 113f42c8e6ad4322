#include "uploads.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "gobject_ptr.h"
#include "page_scripts.h"
#include "texts.h"

namespace quillane::shell::gtk {

namespace {

constexpr const char* handler_name = "quillaneUploads";

// The kind of chooser the input that is about to ask wants, while one is about to ask.
struct uploads_state {
  std::optional<bool> folder;
};

gboolean on_input_activated(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& state = *static_cast<uploads_state*>(data);
  if (jsc_value_is_boolean(value) != FALSE) {
    state.folder = jsc_value_to_boolean(value) != FALSE;
  } else {
    state.folder.reset();
  }
  auto nothing = gobject_ptr<JSCValue>::adopt(jsc_value_new_undefined(jsc_value_get_context(value)));
  webkit_script_message_reply_return_value(reply, nothing.get());
  return TRUE;
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
  auto& state = *static_cast<uploads_state*>(data);
  // An input that was not announced (a page's own way around the functions above) gets the
  // plain chooser: a folder given to a file input reaches the page as an empty file.
  const bool folder = std::exchange(state.folder, std::nullopt).value_or(false);
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request) != FALSE;
  // Owned by its own answer, below.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      folder ? texts::choose_folder_title : multiple ? texts::choose_files_title : texts::choose_file_title,
      GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))),
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, texts::choose_button, texts::cancel_button);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple && !folder ? TRUE : FALSE);
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request); filter != nullptr && !folder) {
    gtk_file_chooser_set_filter(chooser, filter);
  }
  // The dialog and the request stay until the user answers.
  g_object_set_data_full(G_OBJECT(dialog), "quillane-request", g_object_ref(request), g_object_unref);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer) {
                     auto* answered = WEBKIT_FILE_CHOOSER_REQUEST(g_object_get_data(G_OBJECT(d), "quillane-request"));
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // A folder is given as itself; the engine reads the files in it, with
                       // their paths inside it, as browsers do.
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       GPtrArray* names = g_ptr_array_new();
                       for (GSList* f = files; f != nullptr; f = f->next) g_ptr_array_add(names, f->data);
                       g_ptr_array_add(names, nullptr);
                       webkit_file_chooser_request_select_files(answered, reinterpret_cast<const gchar* const*>(names->pdata));
                       g_ptr_array_free(names, TRUE);
                       g_slist_free_full(files, g_free);
                     } else {
                       webkit_file_chooser_request_cancel(answered);
                     }
                     const auto drop = gobject_ptr<GtkNativeDialog>::adopt(d);
                   }),
                   nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

}  // namespace

void attach_uploads(WebKitWebView* web_view) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web_view);
  // In every frame, before its own scripts: it says which kind of chooser an input is about to
  // ask for (uploads_watch.js).
  const std::string watch(uploads_watch_template());
  WebKitUserScript* script = webkit_user_script_new(watch.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, nullptr);

  // Kept by the manager, which the web view holds: it outlives both its users.
  auto* state = std::make_unique<uploads_state>().release();
  g_object_set_data_full(G_OBJECT(manager), "quillane-uploads", state,
                         [](gpointer p) { std::unique_ptr<uploads_state> drop(static_cast<uploads_state*>(p)); });
  const std::string signal = std::string("script-message-with-reply-received::") + handler_name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_input_activated), state);
  g_signal_connect(web_view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), state);
}

}  // namespace quillane::shell::gtk
