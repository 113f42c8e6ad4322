#pragma once
// The user's close asks the page first, as a browser asks when a tab closes: a page that
// guards unsaved work (beforeunload) gets the program's own question, in Spanish; any other
// page closes at once. Leaving such a page for another asks the program's question too. The Windows shell's counterpart is in main_window.cpp.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillane::shell::gtk {

inline constexpr const char* leave_question = "¿Salir de Quillane? Es posible que los cambios no se guarden.";
// The same question when the page is left for another, as the Windows window asks it.
inline constexpr const char* leave_page_question = "¿Salir de esta página? Es posible que los cambios no se guarden.";
inline constexpr const char* leave_button = "Salir";
inline constexpr const char* stay_button = "Cancelar";

// `app` tells when the session ends: the window then closes without asking.
void ask_before_closing(GtkApplication* app, GtkWindow* window, WebKitWebView* web_view);

}  // namespace quillane::shell::gtk
