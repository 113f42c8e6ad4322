#pragma once
// The window opened where the user left it and followed until it closes, when its place is
// written to the data folder (the rules are the core's, window_place.h). The Windows shell's
// counterpart is win32/remembered_place.h.

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "window_place.h"

namespace quillane::shell::gtk {

// The place to open `window` at, from `file` and the display's monitors; nothing: the first
// start's size, centred.
std::optional<window_place> restored_place(GtkWindow* window, const std::string& file,
                                           window_extent minimum);

// Puts the window at `place` before it is shown.
void apply_place(GtkWindow* window, const window_place& place);

// Follows the window's restored rectangle and maximised state; writes them to `file` when the
// window goes, or earlier through save_place_now.
void remember_place(GtkWindow* window, std::string file);
void save_place_now(GtkWindow* window);

}  // namespace quillane::shell::gtk
