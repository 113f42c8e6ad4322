/*
 * Puts a page's dialogs and the leaving questions to the user, blocking until one is closed.
 * ask_script_dialog picks the form by the request's kind: task dialogs through ask, except for
 * prompt, which assembles a dialog template in memory and lets prompt_procedure fill and read its
 * field. The request and the prompt's state are only borrowed while the modal call runs. A dialog
 * that is cancelled or cannot be shown gives the same unaccepted answer.
 */
#include "script_dialogs.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "texts.h"

namespace quillane::shell::win32 {

namespace {

// The accepting button of every task dialog, not just of the leaving questions; 100 and 101 stay
// clear of IDOK (1) and IDCANCEL (2).
constexpr int leave_button = 100;
constexpr int field_id = 101;

// A task dialog with the program's own buttons, in Spanish whatever the system's language;
// the last button is the one Escape and the close box choose.
// Without `no`, the dialog has the one button. `site_line`, when given, heads it.
bool ask(HWND owner, std::wstring_view text, std::wstring_view yes, std::wstring_view no, PCWSTR icon,
         const std::wstring& site_line = {}) {
  // A view need not end in a null, which the task dialog's strings must; these copies have to live
  // until TaskDialogIndirect returns.
  const std::wstring yes_text(yes);
  const std::wstring no_text(no);
  const TASKDIALOG_BUTTON buttons[] = {{leave_button, yes_text.c_str()}, {IDCANCEL, no_text.c_str()}};
  const std::wstring content(text);
  const std::wstring title(dialog_title);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = icon;
  config.pszContent = content.c_str();
  config.pszMainInstruction = site_line.empty() ? nullptr : site_line.c_str();
  // The array always holds two buttons; a count of 1 keeps the empty-titled second one from being
  // shown.
  config.cButtons = no.empty() ? 1 : 2;
  config.pButtons = buttons;
  // With two buttons, Enter declines unless the user moves to the other one.
  config.nDefaultButton = no.empty() ? leave_button : IDCANCEL;
  int pressed = IDCANCEL;
  if (FAILED(::TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
    return false;
  }
  return pressed == leave_button;
}

// prompt(): a small dialog made in memory, the page's text above a field with its default.
struct prompt_state {
  const script_dialog_request* request;
  std::wstring text;
};

// Lays out a DLGTEMPLATE and its items as a run of WORDs, in the exact order of the calls.
class dialog_template {
 public:
  void word(WORD value) { m_words.push_back(value); }
  // Low word first, as a DWORD lies in memory: 0x00020001 is stored as 0x0001, 0x0002.
  void dword(DWORD value) {
    word(LOWORD(value));
    word(HIWORD(value));
  }
  void text(std::wstring_view value) {
    for (const wchar_t c : value) word(static_cast<WORD>(c));
    word(0);
  }
  void align() {
    if (m_words.size() % 2 != 0) word(0);  // items start on a DWORD
  }
  // One control of a predefined class (0x0080 button, 0x0081 edit, 0x0082 static).
  void item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom, std::wstring_view title) {
    align();
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);
    for (const short v : {x, y, cx, cy}) word(static_cast<WORD>(v));
    word(id);
    // 0xFFFF says that a predefined class's atom follows instead of a class name.
    word(0xFFFF);
    word(atom);
    text(title);
    word(0);  // no creation data
  }
  // Points into the vector, so a later append may invalidate it: take it after the last item.
  [[nodiscard]] const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

 private:
  std::vector<WORD> m_words;
};

INT_PTR CALLBACK prompt_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    const auto* state = reinterpret_cast<const prompt_state*>(lparam);
    ::SetDlgItemTextW(dialog, field_id, state->request->default_text.c_str());
    // TRUE lets the system give the focus to the first tab stop, the field.
    return TRUE;
  }
  // Escape and the close box arrive here as IDCANCEL too, and leave the state's text empty.
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    auto* state = reinterpret_cast<prompt_state*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    if (LOWORD(wparam) == IDOK && state != nullptr) {
      const int length = ::GetWindowTextLengthW(::GetDlgItem(dialog, field_id));
      // One more for the null the call writes, then cut to the count it returns: "hola" has length
      // 4, takes a buffer of 5 and ends as 4.
      state->text.assign(static_cast<std::size_t>(length) + 1, L'\0');
      state->text.resize(static_cast<std::size_t>(::GetDlgItemTextW(dialog, field_id, state->text.data(), length + 1)));
    }
    ::EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

script_dialog_answer prompt(HWND owner, const script_dialog_request& request) {
  dialog_template t;
  t.dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  t.dword(0);
  // Must equal the number of item calls below.
  t.word(4);  // controls
  for (const WORD v : {WORD{0}, WORD{0}, WORD{260}, WORD{100}}) t.word(v);
  t.word(0);  // no menu
  t.word(0);  // the standard dialog class
  t.text(dialog_title);
  // DS_SETFONT makes the point size and the typeface follow the title.
  t.word(9);
  t.text(L"Segoe UI");
  const std::wstring text = request.site_line.empty() ? request.message : request.site_line + L"\r\n" + request.message;
  t.item(SS_LEFT | SS_NOPREFIX, 8, 8, 244, 40, 0xFFFF, 0x0082, text);
  t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 52, 244, 14, field_id, 0x0081, L"");
  t.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 146, 76, 50, 16, IDOK, 0x0080, accept_button_text);
  t.item(BS_PUSHBUTTON | WS_TABSTOP, 202, 76, 50, 16, IDCANCEL, 0x0080, cancel_button_text);
  prompt_state state{&request, {}};
  const INT_PTR pressed = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), t.get(), owner, prompt_procedure,
                                                    reinterpret_cast<LPARAM>(&state));
  // A dialog that could not be created returns 0 or -1, which also ends here.
  if (pressed != IDOK) {
    return {};
  }
  return {true, std::move(state.text)};
}

}  // namespace

script_dialog_answer ask_script_dialog(HWND owner, const script_dialog_request& request) {
  using kind = script_dialog_request::kind;
  switch (request.what) {
    case kind::alert:
      // An alert has nothing to decide, so its result is dropped and the answer is never accepted.
      ask(owner, request.message, accept_button_text, {}, TD_INFORMATION_ICON, request.site_line);
      return {};
    case kind::confirm:
      return {ask(owner, request.message, accept_button_text, cancel_button_text, nullptr, request.site_line), {}};
    case kind::prompt:
      return prompt(owner, request);
    case kind::leave_window:
      return {ask(owner, leave_window_question, leave_button_text, cancel_button_text, TD_WARNING_ICON), {}};
    case kind::leave_page:
      return {ask(owner, leave_page_question, leave_button_text, cancel_button_text, TD_WARNING_ICON), {}};
  }
  return {};
}

}  // namespace quillane::shell::win32
