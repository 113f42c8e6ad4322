#pragma once
// Where the window opens: the size, position and maximised state it had when it was last
// closed, kept in a small file in the program's data folder. The file is read as untrusted
// text: anything that is not exactly a place on a connected monitor is ignored, and the window
// then opens as on the first start. Both shells hand in their monitors' work areas and the
// minimum size in their own units (logical pixels on Linux, physical on Windows) and carry out
// the answer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace quillane {

struct screen_rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const screen_rect&) const = default;
};

struct window_place {
  screen_rect normal;  // the rectangle of the restored (not maximised) window
  bool maximized = false;
  bool operator==(const window_place&) const = default;
};

struct window_extent {
  int width = 0;
  int height = 0;
};

// The file's name inside the data folder.
inline constexpr std::string_view window_place_file = "ventana.json";
// Larger files are not read at all.
inline constexpr std::size_t window_place_file_limit = 4096;
// Coordinates and lengths beyond this are no screen's.
inline constexpr int window_place_bound = 100000;

// The saved place, or nothing when the text is not one: not JSON, not an object, a member
// missing or of the wrong type, a number that is not a whole number within the bound, a length
// that is not positive.
std::optional<window_place> parse_window_place(std::string_view text);

// The text that parse_window_place reads back.
std::string window_place_json(const window_place& place);

// Where the window opens, given what was saved, the work areas of the connected monitors and
// the minimum size; nothing: the first start's size, centred. A place counts as on a monitor
// when enough of it to take hold of lies in one work area; it is then made no larger than that
// area and never smaller than the minimum.
std::optional<window_place> restore_window_place(const std::optional<window_place>& saved,
                                                 const std::vector<screen_rect>& work_areas, window_extent minimum);

// The file (a UTF-8 path) read and checked: nothing when it is missing, unreadable, too large
// or not a place.
std::optional<window_place> read_window_place(const std::string& file);

// Written whole or not at all (small_file.h): a crash or a full disk leaves the last good file.
// Makes the folder when it is missing.
result<success> write_window_place(const std::string& file, const window_place& place);

}  // namespace quillane
