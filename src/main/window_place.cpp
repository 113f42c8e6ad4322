#include "window_place.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

#include "small_file.h"

namespace quillane {

namespace {

using json = nlohmann::json;

// How much of the window must lie on one monitor for the user to take hold of it and move it.
constexpr int grip_width = 100;
constexpr int grip_height = 40;

std::optional<int> whole_number(const json& object, const char* key, int low, int high) {
  const auto found = object.find(key);
  // Booleans and fractions are not whole numbers, though JSON's readers may convert them.
  if (found == object.end() || !found->is_number_integer()) {
    return std::nullopt;
  }
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(high) || (low > 0 && value < static_cast<std::uint64_t>(low))) {
      return std::nullopt;
    }
    return static_cast<int>(value);
  }
  const auto value = found->get<std::int64_t>();
  if (value < low || value > high) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

screen_rect intersection(const screen_rect& a, const screen_rect& b) {
  // In 64 bits: a rectangle at the bound plus its length stays exact.
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) {
    return {};
  }
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

// One length fitted into an area's: at least the minimum, at most the area's (unless the
// minimum is larger), and moved back inside when it was made smaller.
void fit(int& start, int& length, int area_start, int area_length, int minimum) {
  if (length > area_length) {
    length = area_length;
    start = area_start;
  }
  length = std::max(length, minimum);
}

}  // namespace

std::optional<window_place> parse_window_place(std::string_view text) {
  if (text.size() > window_place_file_limit) {
    return std::nullopt;
  }
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) {
    return std::nullopt;  // a failed parse is "discarded", not an object
  }
  const auto x = whole_number(document, "x", -window_place_bound, window_place_bound);
  const auto y = whole_number(document, "y", -window_place_bound, window_place_bound);
  const auto width = whole_number(document, "width", 1, window_place_bound);
  const auto height = whole_number(document, "height", 1, window_place_bound);
  const auto maximized = document.find("maximized");
  if (!x || !y || !width || !height || maximized == document.end() || !maximized->is_boolean()) {
    return std::nullopt;
  }
  return window_place{{*x, *y, *width, *height}, maximized->get<bool>()};
}

std::string window_place_json(const window_place& place) {
  const json document = {{"x", place.normal.x},
                         {"y", place.normal.y},
                         {"width", place.normal.width},
                         {"height", place.normal.height},
                         {"maximized", place.maximized}};
  return document.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<window_place> restore_window_place(const std::optional<window_place>& saved,
                                                 const std::vector<screen_rect>& work_areas, window_extent minimum) {
  if (!saved) {
    return std::nullopt;
  }
  // The monitor that holds most of the window.
  const screen_rect* best = nullptr;
  std::int64_t best_share = 0;
  for (const screen_rect& area : work_areas) {
    if (area.width <= 0 || area.height <= 0) {
      continue;
    }
    const screen_rect shared = intersection(saved->normal, area);
    const std::int64_t share = std::int64_t{shared.width} * shared.height;
    if (shared.width >= std::min(grip_width, saved->normal.width) &&
        shared.height >= std::min(grip_height, saved->normal.height) && share > best_share) {
      best = &area;
      best_share = share;
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  window_place place = *saved;
  fit(place.normal.x, place.normal.width, best->x, best->width, minimum.width);
  fit(place.normal.y, place.normal.height, best->y, best->height, minimum.height);
  return place;
}

std::optional<window_place> read_window_place(const std::string& file) {
  const std::optional<std::string> text = read_small_file(file, window_place_file_limit);
  if (!text) {
    return std::nullopt;
  }
  return parse_window_place(*text);
}

result<success> write_window_place(const std::string& file, const window_place& place) {
  return replace_small_file(file, window_place_json(place));
}

}  // namespace quillane
