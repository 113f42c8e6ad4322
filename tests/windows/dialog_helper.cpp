// Reads and answers the program's message boxes from inside the same Wine prefix, for the
// tests that run the real quillane.exe:
//   dialog_helper text <title> <timeout ms>   prints the text of the first box with that title
//   dialog_helper press <title> yes|no|ok     presses one of its buttons
//   dialog_helper count <title>               prints how many such boxes exist
// Exits 1 when no box is found (in time).

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int text_control = 0xFFFF;  // the static text of a message box

std::wstring widen(const char* text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  out.resize(out.size() - 1);
  return out;
}

std::string narrow(const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

struct search {
  std::wstring title;
  std::vector<HWND> found;
};

std::vector<HWND> boxes(const std::wstring& title) {
  search s{title, {}};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* wanted = reinterpret_cast<search*>(data);
        wchar_t class_name[64] = {};
        wchar_t text[256] = {};
        ::GetClassNameW(window, class_name, 64);
        ::GetWindowTextW(window, text, 256);
        if (std::wcscmp(class_name, L"#32770") == 0 && wanted->title == text && ::IsWindowVisible(window) != FALSE) {
          wanted->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND wait_for_box(const std::wstring& title, DWORD timeout_ms) {
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  while (true) {
    const auto found = boxes(title);
    if (!found.empty()) return found.front();
    if (::GetTickCount64() >= deadline) return nullptr;
    ::Sleep(100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: dialog_helper text|press|count <title> [...]\n", stderr);
    return 2;
  }
  const std::string command = argv[1];
  const std::wstring title = widen(argv[2]);
  if (command == "count") {
    std::printf("%zu\n", boxes(title).size());
    return 0;
  }
  if (command == "text" && argc == 4) {
    HWND box = wait_for_box(title, static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
    if (box == nullptr) return 1;
    wchar_t text[4096] = {};
    ::GetDlgItemTextW(box, text_control, text, 4096);
    std::fputs(narrow(text).c_str(), stdout);
    return 0;
  }
  if (command == "press" && argc == 4) {
    HWND box = wait_for_box(title, 1000);
    if (box == nullptr) return 1;
    const std::string button = argv[3];
    const WPARAM id = button == "yes" ? IDYES : button == "no" ? IDNO : IDOK;
    ::PostMessageW(box, WM_COMMAND, id, 0);
    return 0;
  }
  std::fputs("dialog_helper: unknown command\n", stderr);
  return 2;
}
