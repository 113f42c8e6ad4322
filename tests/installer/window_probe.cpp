// Reads and answers the dialogs of the setup and of the program from inside the same Wine
// prefix (arguments in UTF-16, so titles outside ASCII arrive intact):
//   window_probe text <title> <timeout ms>           prints the text of the topmost message box
//                                                     with that title
//   window_probe press <title> <button> [timeout ms]  presses yes, no, ok, retry, cancel or next
//                                                     (the wizard's main button) in the topmost
//                                                     dialog with that title
//   window_probe list                                 prints the visible top-level windows, for
//                                                     a failing test's report
//   window_probe gone <mutex> <timeout ms>            waits until no process holds that mutex:
//                                                     the setup's ends with its process
// Exits 1 when no such dialog appears in time.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  HWND found;
};

// Windows are enumerated from the top of the Z order: a message box comes before the wizard it
// belongs to.
HWND topmost_dialog(const std::wstring& title, bool boxes_only) {
  search wanted{title, boxes_only, nullptr};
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
        if (s->boxes_only && ::GetDlgItem(window, message_text) == nullptr) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&wanted));
  return wanted.found;
}

// The wizard's main button is disabled while the setup works.
bool ready(HWND dialog, bool needs_main_button) {
  if (!needs_main_button) return true;
  HWND button = ::GetDlgItem(dialog, IDOK);
  return button != nullptr && ::IsWindowEnabled(button) != FALSE && ::IsWindowVisible(button) != FALSE;
}

HWND wait_for(const std::wstring& title, bool boxes_only, DWORD timeout_ms, bool needs_main_button = false) {
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  while (true) {
    HWND found = topmost_dialog(title, boxes_only);
    if (found != nullptr && ready(found, needs_main_button)) return found;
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
  return IDOK;  // ok, and next: the wizard's main button has the same id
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
  if (argc == 2 && std::wcscmp(argv[1], L"list") == 0) return list_windows();
  if (argc < 4) {
    std::fputs("usage: window_probe text <title> <timeout ms> | press <title> <button> [timeout ms]\n", stderr);
    return 2;
  }
  const std::wstring command = argv[1];
  const std::wstring title = argv[2];
  if (command == L"text") {
    HWND box = wait_for(title, true, timeout(argv[3]));
    if (box == nullptr) return 1;
    wchar_t text[4096] = {};
    ::GetDlgItemTextW(box, message_text, text, 4096);
    std::fputs(narrow(text).c_str(), stdout);
    return 0;
  }
  if (command == L"gone") {
    const ULONGLONG deadline = ::GetTickCount64() + timeout(argv[3]);
    while (mutex_exists(title)) {
      if (::GetTickCount64() >= deadline) return 1;
      ::Sleep(100);
    }
    return 0;
  }
  if (command == L"press") {
    const bool next = std::wcscmp(argv[3], L"next") == 0;
    HWND dialog = wait_for(title, false, argc > 4 ? timeout(argv[4]) : 1000, next);
    if (dialog == nullptr) return 1;
    ::PostMessageW(dialog, WM_COMMAND, button_id(argv[3]), 0);
    return 0;
  }
  std::fputs("window_probe: unknown command\n", stderr);
  return 2;
}
