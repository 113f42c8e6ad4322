// Reads and answers the message boxes of quillane.exe and the dialogs of its setup from inside
// the same Wine prefix (arguments in UTF-16, so titles outside ASCII arrive intact):
//   dialog_helper text <title> <timeout ms>           prints the text of the topmost message box
//                                                      with that title
//   dialog_helper press <title> <button> [timeout ms]  presses yes, no, ok, retry, cancel or next
//                                                      (a wizard's main button, once enabled) in
//                                                      the topmost dialog with that title
//   dialog_helper count <title>                       prints how many such dialogs are shown
//   dialog_helper list                                prints the visible top-level windows, for
//                                                      a failing test's report
//   dialog_helper gone <mutex> <timeout ms>           waits until no process holds that mutex
// Exits 1 when nothing is found (in time).

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int message_text = 0xFFFF;  // the static text of a message box

std::string narrow(const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

struct search {
  std::wstring title;
  bool boxes_only;
  std::vector<HWND> found;
};

// Visible dialogs with that title, from the top of the Z order: a message box comes before the
// wizard it belongs to.
std::vector<HWND> dialogs(const std::wstring& title, bool boxes_only) {
  search wanted{title, boxes_only, {}};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<search*>(data);
        wchar_t class_name[64] = {};
        wchar_t text[256] = {};
        ::GetClassNameW(window, class_name, 64);
        ::GetWindowTextW(window, text, 256);
        // The setup's wizard ends its title with a space.
        std::wstring_view shown(text);
        while (!shown.empty() && shown.back() == L' ') shown.remove_suffix(1);
        if (std::wcscmp(class_name, L"#32770") != 0 || s->title != shown || ::IsWindowVisible(window) == FALSE) {
          return TRUE;
        }
        if (!s->boxes_only || ::GetDlgItem(window, message_text) != nullptr) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&wanted));
  return wanted.found;
}

// A wizard's main button is disabled while the setup works.
bool ready(HWND dialog, bool needs_main_button) {
  if (!needs_main_button) return true;
  HWND button = ::GetDlgItem(dialog, IDOK);
  return button != nullptr && ::IsWindowEnabled(button) != FALSE && ::IsWindowVisible(button) != FALSE;
}

HWND wait_for(const std::wstring& title, bool boxes_only, DWORD timeout_ms, bool needs_main_button = false) {
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  while (true) {
    const auto found = dialogs(title, boxes_only);
    if (!found.empty() && ready(found.front(), needs_main_button)) return found.front();
    if (::GetTickCount64() >= deadline) return nullptr;
    ::Sleep(100);
  }
}

bool mutex_exists(const std::wstring& name) {
  HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex == nullptr) return false;
  ::CloseHandle(mutex);
  return true;
}

WPARAM button_id(const std::wstring& name) {
  if (name == L"yes") return IDYES;
  if (name == L"no") return IDNO;
  if (name == L"retry") return IDRETRY;
  if (name == L"cancel") return IDCANCEL;
  return IDOK;  // ok, and next: a wizard's main button has the same id
}

DWORD timeout(const wchar_t* text) { return static_cast<DWORD>(std::wcstoul(text, nullptr, 10)); }

int list_windows() {
  ::EnumWindows(
      [](HWND window, LPARAM) -> BOOL {
        if (::IsWindowVisible(window) == FALSE) return TRUE;
        wchar_t class_name[64] = {};
        wchar_t text[256] = {};
        ::GetClassNameW(window, class_name, 64);
        ::GetWindowTextW(window, text, 256);
        std::printf("%s\t%s\t%s\n", narrow(class_name).c_str(), narrow(text).c_str(),
                    ::GetDlgItem(window, message_text) != nullptr ? "box" : "");
        return TRUE;
      },
      0);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"list") return list_windows();
  if (command == L"count" && argc == 3) {
    std::printf("%zu\n", dialogs(argv[2], false).size());
    return 0;
  }
  if (command == L"text" && argc == 4) {
    HWND box = wait_for(argv[2], true, timeout(argv[3]));
    if (box == nullptr) return 1;
    wchar_t text[4096] = {};
    ::GetDlgItemTextW(box, message_text, text, 4096);
    std::fputs(narrow(text).c_str(), stdout);
    return 0;
  }
  if (command == L"press" && (argc == 4 || argc == 5)) {
    const bool next = std::wcscmp(argv[3], L"next") == 0;
    HWND dialog = wait_for(argv[2], false, argc == 5 ? timeout(argv[4]) : 1000, next);
    if (dialog == nullptr) return 1;
    ::PostMessageW(dialog, WM_COMMAND, button_id(argv[3]), 0);
    return 0;
  }
  if (command == L"gone" && argc == 4) {
    const ULONGLONG deadline = ::GetTickCount64() + timeout(argv[3]);
    while (mutex_exists(argv[2])) {
      if (::GetTickCount64() >= deadline) return 1;
      ::Sleep(100);
    }
    return 0;
  }
  std::fputs("usage: dialog_helper text|press|count|list|gone ...\n", stderr);
  return 2;
}
