/*
 * Turns a failure into the text of a message box and shows it. The HRESULT is not passed along
 * separately: it is read back from the end of the error message, then used twice, to choose an
 * explanation of what it means here and to fetch the system's wording. Both steps allow for a
 * message without a code, so the box has text in that case too.
 */
#include "fatal_failure.h"

#include <cwchar>

#include "product.h"
#include "wide_text.h"

namespace quillane::shell::win32 {

namespace {

// What each code the loader and the runtime are documented to answer means to the user.
std::wstring meaning(HRESULT hr, std::wstring_view data_folder) {
  // Only the sentences that name the data folder go through this; it puts the path where {carpeta}
  // stands.
  const auto in_folder = [data_folder](std::wstring_view text) { return filled(text, L"{carpeta}", data_folder); };
  switch (hr) {
    case HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND):
      return std::wstring(loader_missing);
    case HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT):
    case HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND):
      return std::wstring(loader_damaged);
    // E_ACCESSDENIED has the same value as the wrapped Win32 ERROR_ACCESS_DENIED, 0x80070005, so
    // one case covers both.
    case E_ACCESSDENIED:
      return in_folder(data_folder_not_writable);
    case HRESULT_FROM_WIN32(ERROR_DISK_FULL):
      return in_folder(disk_full);
    case HRESULT_FROM_WIN32(ERROR_FILE_EXISTS):
      return in_folder(data_folder_not_made);
    case HRESULT_FROM_WIN32(ERROR_INVALID_STATE):
      return in_folder(data_folder_in_use);
    case E_ABORT:
    case E_UNEXPECTED:
      return std::wstring(runtime_closed_while_opening);
    default:
      return std::wstring(open_again);
  }
}

// The system's own words for the code, in the user's language; nothing when it has none.
std::wstring system_description(HRESULT hr) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and stores its address in
  // `text`, hence the cast of a pointer to a pointer. The buffer is copied before LocalFree, which
  // accepts null when the call failed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring description = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  ::LocalFree(text);
  // System messages usually end in a line break, which would leave blank space at the foot of the
  // box.
  while (!description.empty() && (description.back() == L'\n' || description.back() == L'\r' || description.back() == L' ')) {
    description.pop_back();
  }
  return description;
}

}  // namespace

bool means_runtime_missing(HRESULT hr) {
  // Not installed, or its installation removed while its registration remains.
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

std::wstring fatal_failure_text(std::wstring_view what, const failure& error, std::wstring_view data_folder) {
  const std::optional<HRESULT> code = hresult_in(error.message);
  std::wstring text(what);
  text += L"\n\n";
  // S_OK stands in for "no code found" and matches none of the cases, so meaning() falls to its
  // general advice.
  text += meaning(code.value_or(S_OK), data_folder);
  text += L"\n\n";
  text += failure_detail;
  text += to_wide(error.message);
  if (code) {
    if (const std::wstring description = system_description(*code); !description.empty()) {
      text += L"\n" + description;
    }
  }
  return text;
}

// The box has no owner window, so it can appear before the main window exists or after it has
// gone.
void show_fatal_failure(std::wstring_view what, const failure& error, std::wstring_view data_folder) {
  const std::wstring text = fatal_failure_text(what, error, data_folder);
  ::MessageBoxW(nullptr, text.c_str(), std::wstring(dialog_title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace quillane::shell::win32
