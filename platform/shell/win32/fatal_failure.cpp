#include "fatal_failure.h"

#include <cwchar>

#include "wide_text.h"

namespace quillane::shell::win32 {

namespace {

constexpr const wchar_t* box_title = L"Montavel Quillane";

// What each code the loader and the runtime are documented to answer means to the user.
std::wstring meaning(HRESULT hr, std::wstring_view data_folder) {
  const std::wstring folder(data_folder);
  switch (hr) {
    case HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND):
      return L"Falta el archivo WebView2Loader.dll junto a quillane.exe. Vuelva a instalar Quillane.";
    case HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT):
    case HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND):
      return L"El archivo WebView2Loader.dll que acompaña a quillane.exe está dañado. Vuelva a instalar Quillane.";
    case E_ACCESSDENIED:
      return L"No se puede escribir en la carpeta de datos de Quillane:\n" + folder +
             L"\nCompruebe que su usuario tiene permiso para escribir en ella.";
    case HRESULT_FROM_WIN32(ERROR_DISK_FULL):
      return L"El disco que contiene la carpeta de datos de Quillane está lleno:\n" + folder;
    case HRESULT_FROM_WIN32(ERROR_FILE_EXISTS):
      return L"La carpeta de datos de Quillane no se puede crear:\n" + folder;
    case HRESULT_FROM_WIN32(ERROR_INVALID_STATE):
      return L"Otro programa usa la carpeta de datos de Quillane con otra configuración:\n" + folder +
             L"\nCierre Quillane por completo y vuelva a abrirlo.";
    case E_ABORT:
    case E_UNEXPECTED:
      return L"El entorno de ejecución de WebView2 se cerró mientras se abría la ventana. Vuelva a abrir Quillane.";
    default:
      return L"Vuelva a abrir Quillane. Si el problema continúa, reinstálelo.";
  }
}

// The system's own words for the code, in the user's language; nothing when it has none.
std::wstring system_description(HRESULT hr) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring description = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  ::LocalFree(text);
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
  text += meaning(code.value_or(S_OK), data_folder);
  text += L"\n\nDetalle: " + to_wide(error.message);
  if (code) {
    if (const std::wstring description = system_description(*code); !description.empty()) {
      text += L"\n" + description;
    }
  }
  return text;
}

void show_fatal_failure(std::wstring_view what, const failure& error, std::wstring_view data_folder) {
  const std::wstring text = fatal_failure_text(what, error, data_folder);
  ::MessageBoxW(nullptr, text.c_str(), box_title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace quillane::shell::win32
