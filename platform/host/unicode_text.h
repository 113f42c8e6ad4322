#pragma once
// Conversions between the UTF-16 that Windows hands out and the UTF-8 the program keeps.

#include <optional>
#include <string>
#include <string_view>

namespace quillane {

// Each unpaired surrogate becomes U+FFFD; nothing is dropped.
std::string utf16_to_utf8_lossy(std::u16string_view units);

// Absent when the units hold an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view units);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Each ill-formed sequence becomes U+FFFD.
std::u16string utf8_to_utf16_lossy(std::string_view bytes);

// The first `limit` UTF-16 units of a text, one fewer when the cut would part a surrogate pair:
// for fields of a fixed size in units, such as those of a notification balloon.
std::u16string_view truncate_utf16_units(std::u16string_view units, std::size_t limit);

// Code points one by one, for text that is looked at character by character; each ill-formed
// sequence becomes U+FFFD.
std::u32string utf8_to_code_points_lossy(std::string_view bytes);
std::string code_points_to_utf8(std::u32string_view code_points);

}  // namespace quillane
