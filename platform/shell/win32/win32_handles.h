#pragma once
// Windows only: the Linux shell's owners are those of gtk/gobject_ptr.h.
// Owners for the Win32 and COM resources the shell holds: each closes its resource with the
// call that matches how it was obtained.

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quillane::shell::win32 {

// A kernel handle (thread, event, mutex); the empty value is null.
struct handle_closer {
  void operator()(HANDLE h) const noexcept { ::CloseHandle(h); }
};
using unique_handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, handle_closer>;

struct library_closer {
  void operator()(HMODULE m) const noexcept { ::FreeLibrary(m); }
};
using unique_library = std::unique_ptr<std::remove_pointer_t<HMODULE>, library_closer>;

struct icon_closer {
  void operator()(HICON icon) const noexcept { ::DestroyIcon(icon); }
};
using unique_icon = std::unique_ptr<std::remove_pointer_t<HICON>, icon_closer>;

struct window_closer {
  void operator()(HWND window) const noexcept { ::DestroyWindow(window); }
};
using unique_window = std::unique_ptr<std::remove_pointer_t<HWND>, window_closer>;

// Text that COM allocated and handed over (CoTaskMemAlloc), taken through put() from the call
// that fills it.
class co_task_string {
 public:
  co_task_string() = default;
  co_task_string(const co_task_string&) = delete;
  co_task_string& operator=(const co_task_string&) = delete;
  ~co_task_string() { ::CoTaskMemFree(m_text); }

  LPWSTR* put() noexcept {
    ::CoTaskMemFree(m_text);
    m_text = nullptr;
    return &m_text;
  }
  [[nodiscard]] const wchar_t* get() const noexcept { return m_text; }
  explicit operator bool() const noexcept { return m_text != nullptr; }

 private:
  LPWSTR m_text = nullptr;
};

// COM for the calling thread, single-threaded apartment, for as long as the guard lives.
class com_apartment {
 public:
  com_apartment() : m_result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  com_apartment(const com_apartment&) = delete;
  com_apartment& operator=(const com_apartment&) = delete;
  ~com_apartment() {
    if (SUCCEEDED(m_result)) ::CoUninitialize();
  }
  [[nodiscard]] HRESULT result() const noexcept { return m_result; }

 private:
  HRESULT m_result;
};

}  // namespace quillane::shell::win32
