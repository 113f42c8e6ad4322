#pragma once
// Modifier keys as shortcuts read them: Control and Shift held or not, whatever Num Lock and
// Caps Lock are doing.
// Linux only: the window tools' shortcuts (find, zoom, print), which the Windows runtime
// answers by itself.

#include <gtk/gtk.h>

namespace quillane::shell::gtk {

inline constexpr guint control_key = GDK_CONTROL_MASK;
inline constexpr guint shift_key = GDK_SHIFT_MASK;

inline guint shortcut_modifiers(guint state) {
  return state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
}

}  // namespace quillane::shell::gtk
