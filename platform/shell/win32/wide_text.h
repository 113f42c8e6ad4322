#pragma once
// Windows only: the system's and the runtime's interfaces speak UTF-16; GTK's speak UTF-8.
// UTF-8 (the program's texts) to and from the UTF-16 of the Windows and web view interfaces.

#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <string>
#include <string_view>

#include "unicode_text.h"

namespace quillane::shell::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring to_wide(std::string_view utf8) {
  const std::u16string units = utf8_to_utf16_lossy(utf8);
  return std::wstring(units.begin(), units.end());
}

inline std::string to_utf8(std::wstring_view wide) {
  return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

inline std::string to_utf8(const wchar_t* wide) { return wide == nullptr ? std::string() : to_utf8(std::wstring_view(wide)); }

// A CoTaskMem copy for an out-parameter of the web view's interfaces, which the caller frees.
inline HRESULT co_task_copy(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(*out, text.data(), text.size() * sizeof(wchar_t));
  (*out)[text.size()] = L'\0';
  return S_OK;
}

}  // namespace quillane::shell::win32
