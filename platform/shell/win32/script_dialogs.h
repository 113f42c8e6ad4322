#pragma once
// The Linux shell's counterpart is gtk/script_dialogs.h.
// The page's dialogs (alert, confirm, prompt) and the question before it is left, asked of the
// user by the program in Spanish rather than by the runtime: the runtime's own dialogs are off,
// so that leaving a page that guards unsaved work asks the program's question.

#include <windows.h>

#include <string>

namespace quillane::shell::win32 {

struct script_dialog_request {
  enum class kind {
    alert,
    confirm,
    prompt,
    leave_window,  // the user closes the window and the page guards unsaved work
    leave_page,    // the page is left for another and guards unsaved work
  };
  kind what = kind::alert;
  std::wstring message;       // the page's text (none for the questions about leaving)
  std::wstring default_text;  // prompt's
  std::wstring site_line;     // above the page's text: the asking frame's origin, when another's
};

struct script_dialog_answer {
  bool accepted = false;  // OK, Aceptar, Salir
  std::wstring text;      // prompt's, when accepted
};

// Asks with a dialog owned by `owner` and returns when the user has answered.
script_dialog_answer ask_script_dialog(HWND owner, const script_dialog_request& request);

}  // namespace quillane::shell::win32
