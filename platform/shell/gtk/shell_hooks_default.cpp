// Built only when no other piece supplies the hooks.
#include "shell_hooks.h"

namespace quillane::gtk {

void on_web_context(WebKitWebContext*, const ApplicationConfig&) {}
void on_user_content_manager(WebKitUserContentManager*, const ApplicationConfig&) {}
void on_window(GtkWindow*, WebKitWebView*, const std::string&, const ApplicationConfig&) {}

}  // namespace quillane::gtk
