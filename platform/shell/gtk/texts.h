#pragma once
// Every sentence, label and title the Linux shell shows its user, in Spanish, in one place so
// that they can be read and corrected together. A text marked markup is Pango markup, and what
// fills its %s is escaped first; an underscore marks a button's mnemonic. The sentences the
// program's own page shows (the offline page, the notices of finished downloads) are the core's.
// The Windows shell's counterpart is win32/texts.h.

#include <string>
#include <string_view>

namespace quillane::shell::gtk::texts {

// --- the closing question (script_dialogs.cpp) -------------------------------------------
inline constexpr const char* leave_title = "Salir de Quillane";
inline constexpr const char* leave_question = "¿Salir de Quillane? Es posible que los cambios no se guarden.";
// The same question when the page is left for another, as the Windows window asks it.
inline constexpr const char* leave_page_question = "¿Salir de esta página? Es posible que los cambios no se guarden.";
inline constexpr const char* leave_button = "Salir";
inline constexpr const char* stay_button = "Cancelar";

// A site with no host to name it by (a download's or a permission's asker).
inline constexpr const char* this_page = "esta página";

// --- downloads ---------------------------------------------------------------------------
inline constexpr const char* cancel_download = "Cancelar la descarga";
inline constexpr const char* waiting_for_permission = "Esperando tu permiso…";
// Markup; %s is the site.
inline constexpr const char* allow_many_downloads = "¿Permitir que <b>%s</b> descargue varios archivos?";
// A failed download that had no name yet.
inline constexpr const char* unnamed_file = "el archivo";

// --- find in page ------------------------------------------------------------------------
inline constexpr const char* find_in_page = "Buscar en la página";
inline constexpr const char* find_previous = "Anterior";
inline constexpr const char* find_previous_tip = "Coincidencia anterior (Mayús+Intro)";
inline constexpr const char* find_next = "Siguiente";
inline constexpr const char* find_next_tip = "Coincidencia siguiente (Intro)";
inline constexpr const char* find_close = "Cerrar";
inline constexpr const char* find_close_tip = "Cerrar la búsqueda (Esc)";

// The number of matches beside the field; `most` is as many as are counted.
inline std::string matches_found(unsigned matches, unsigned most) {
  if (matches == 0) {
    return "Sin resultados";
  }
  if (matches == 1) {
    return "1 coincidencia";
  }
  if (matches > most) {
    return "Más de " + std::to_string(most) + " coincidencias";
  }
  return std::to_string(matches) + " coincidencias";
}

// --- zoom --------------------------------------------------------------------------------
inline std::string zoom_level(int percent) { return std::to_string(percent) + " %"; }

// --- permission prompts ------------------------------------------------------------------
inline constexpr const char* block_button = "_Bloquear";
inline constexpr const char* allow_button = "_Permitir";
// What a site asks for, as markup, after "<site> quiere".
inline constexpr const char* use_camera = "usar tu cámara";
inline constexpr const char* use_microphone = "usar tu micrófono";
inline constexpr const char* use_camera_and_microphone = "usar tu cámara y tu micrófono";
inline constexpr const char* share_screen = "ver y compartir tu pantalla";
inline constexpr const char* know_location = "conocer tu ubicación";
inline constexpr const char* read_clipboard = "leer lo que has copiado en el portapapeles";
// The way out stays in one piece when the text wraps.
inline constexpr const char* hold_pointer =
    "ocultar y retener el puntero del ratón <span allow_breaks=\"false\">(Esc lo libera)</span>";
inline constexpr const char* play_protected_media = "reproducir contenido protegido contra copia";
inline constexpr const char* use_other_devices = "usar funciones de tu equipo";
// The prompt's sentence, as markup: `site` is markup already, `what` one of the above.
inline std::string site_wants(std::string_view site, std::string_view what) {
  std::string text(site);
  text += " quiere ";
  text += what;
  text += '.';
  return text;
}

// --- the file chooser of <input type=file> -----------------------------------------------
inline constexpr const char* choose_folder_title = "Elegir una carpeta";
inline constexpr const char* choose_files_title = "Elegir archivos";
inline constexpr const char* choose_file_title = "Elegir un archivo";
inline constexpr const char* choose_button = "_Elegir";
inline constexpr const char* cancel_button = "_Cancelar";

}  // namespace quillane::shell::gtk::texts
