#pragma once
// The Linux shell's counterpart is gtk/texts.h.
// Every Spanish text this shell shows the user, here to be read and corrected together. A
// marker in braces ({carpeta}, {direccion}) stands for what is put in its place when the text
// is shown. The page's own texts (its dialogs' messages, its notifications) come from the page;
// the badge's description and the offline page are the core's.

#include <string>
#include <string_view>

#include "product.h"

namespace quillane::shell::win32 {

// The title of every box and dialog of the program.
inline constexpr std::wstring_view dialog_title = product::title_wide;

// When the runtime is missing (application.cpp). Yes opens {direccion}, its download page.
inline constexpr std::wstring_view runtime_missing_question =
    L"Montavel Quillane necesita el entorno de ejecución Microsoft Edge WebView2, que no está instalado "
    L"en este equipo.\n\nPuede descargarlo desde su página oficial:\n{direccion}\n\n"
    L"¿Desea abrir ahora la página de descarga?";

// The first line of the box when the program has to end (fatal_failure.h), one for each way.
inline constexpr std::wstring_view start_failed = L"Quillane no se pudo iniciar.";
inline constexpr std::wstring_view window_failed = L"No se pudo abrir la ventana de Quillane.";
inline constexpr std::wstring_view web_view_keeps_closing = L"La vista web de Quillane se ha cerrado varias veces seguidas.";
inline constexpr std::wstring_view web_view_not_reopened = L"No se pudo volver a abrir la vista web de Quillane.";

// What the failure's code means for the user, the box's second paragraph; {carpeta} is the
// data folder.
inline constexpr std::wstring_view loader_missing =
    L"Falta el archivo WebView2Loader.dll junto a quillane.exe. Vuelva a instalar Quillane.";
inline constexpr std::wstring_view loader_damaged =
    L"El archivo WebView2Loader.dll que acompaña a quillane.exe está dañado. Vuelva a instalar Quillane.";
inline constexpr std::wstring_view data_folder_not_writable =
    L"No se puede escribir en la carpeta de datos de Quillane:\n{carpeta}\n"
    L"Compruebe que su usuario tiene permiso para escribir en ella.";
inline constexpr std::wstring_view disk_full = L"El disco que contiene la carpeta de datos de Quillane está lleno:\n{carpeta}";
inline constexpr std::wstring_view data_folder_not_made = L"La carpeta de datos de Quillane no se puede crear:\n{carpeta}";
inline constexpr std::wstring_view data_folder_in_use =
    L"Otro programa usa la carpeta de datos de Quillane con otra configuración:\n{carpeta}\n"
    L"Cierre Quillane por completo y vuelva a abrirlo.";
inline constexpr std::wstring_view runtime_closed_while_opening =
    L"El entorno de ejecución de WebView2 se cerró mientras se abría la ventana. Vuelva a abrir Quillane.";
inline constexpr std::wstring_view open_again = L"Vuelva a abrir Quillane. Si el problema continúa, reinstálelo.";
// Before the shell's own text of the failure, the box's last paragraph.
inline constexpr std::wstring_view failure_detail = L"Detalle: ";

// The page's dialogs and the questions before it is left (script_dialogs.h).
inline constexpr std::wstring_view leave_window_question = L"¿Salir de Quillane? Es posible que los cambios no se guarden.";
inline constexpr std::wstring_view leave_page_question = L"¿Salir de esta página? Es posible que los cambios no se guarden.";
inline constexpr std::wstring_view accept_button_text = L"Aceptar";
inline constexpr std::wstring_view cancel_button_text = L"Cancelar";
inline constexpr std::wstring_view leave_button_text = L"Salir";

// `text` with its `marker` replaced by `value`.
inline std::wstring filled(std::wstring_view text, std::wstring_view marker, std::wstring_view value) {
  std::wstring out(text);
  if (const auto at = out.find(marker); at != std::wstring::npos) {
    out.replace(at, marker.size(), value);
  }
  return out;
}

}  // namespace quillane::shell::win32
