#pragma once
// The Linux shell's counterpart is gtk/remembered_place.h.
// The window opened where the user left it, and its place written to the data folder when it
// closes or the session ends (the rules are the core's, window_place.h).

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "window_place.h"

namespace quillane::shell::win32 {

// The work areas of the connected monitors, in screen coordinates.
std::vector<screen_rect> monitor_work_areas();

// The file the place is kept in: beside the web view's profile, in the same folder. UTF-8.
std::string place_file_in(const std::wstring& user_data_folder);

// The place to open the window at, from `file` and the monitors; nothing: the first start's.
// `minimum` is the window's least outer size, in pixels.
std::optional<window_place> restored_place(const std::string& file, window_extent minimum);

// Writes the window's restored rectangle and maximised state to `file`. A place that cannot be
// written costs only the place: the next start opens as the first.
void write_place(HWND window, const std::string& file);

}  // namespace quillane::shell::win32
