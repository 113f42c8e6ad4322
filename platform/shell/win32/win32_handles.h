#pragma once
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

// Text that COM allocated and handed over (CoTaskMemAlloc).
struct co_task_closer {
  void operator()(wchar_t* text) const noexcept { ::CoTaskMemFree(text); }
};
using co_task_string = std::unique_ptr<wchar_t, co_task_closer>;

// Takes the out-parameter of a call that hands over a CoTaskMem string.
class co_task_out {
 public:
  explicit co_task_out(co_task_string& owner) : m_owner(owner) {}
  co_task_out(const co_task_out&) = delete;
  co_task_out& operator=(const co_task_out&) = delete;
  ~co_task_out() { m_owner.reset(m_raw); }
  operator LPWSTR*() noexcept { return &m_raw; }  // NOLINT: the point of the type

 private:
  co_task_string& m_owner;
  LPWSTR m_raw = nullptr;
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
