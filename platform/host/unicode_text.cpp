/*
 * Converts text between UTF-8, UTF-16 and single code points. UTF-16 input goes through one walker
 * that joins surrogate pairs and reports strays, leaving each caller to replace or refuse them;
 * UTF-8 input goes through decode_utf8, one sequence at a time. Both ways back to UTF-8 share one
 * encoder. The functions keep no state between calls.
 */
#include "unicode_text.h"

#include <cstdint>

#include "utf8.h"

namespace quillane {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Encodes whatever it is given, without checking for surrogates or values above U+10FFFF; callers
// filter those first. U+20AC takes the three-byte branch: E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
  auto byte = [&out](std::uint32_t value) { out.push_back(static_cast<char>(static_cast<std::uint8_t>(value))); };
  const auto cp = static_cast<std::uint32_t>(code_point);
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
}

// Walks UTF-16 code units; unpaired surrogates come out as nullopt.
template <class Sink>
void for_each_utf16_code_point(std::u16string_view units, Sink&& sink) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      const char32_t high = unit - 0xD800u;
      const char32_t low = units[i + 1] - 0xDC00u;
      // Each half carries 10 bits, counted from 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200
      // = U+1F600.
      sink(std::optional<char32_t>(0x10000 + (high << 10) + low));
      // The low half is used up; without this step it would be reported again as unpaired.
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      sink(std::optional<char32_t>());
    } else {
      sink(std::optional<char32_t>(unit));
    }
  }
}

}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for_each_utf16_code_point(units, [&out](std::optional<char32_t> cp) {
    append_utf8(out, cp.value_or(replacement_character));
  });
  return out;
}

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  bool valid = true;
  for_each_utf16_code_point(units, [&out, &valid](std::optional<char32_t> cp) {
    if (cp) {
      append_utf8(out, *cp);
    } else {
      valid = false;
    }
  });
  // The walk does not stop at a stray surrogate, so what was gathered around it is dropped here.
  if (!valid) return std::nullopt;
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const utf8_decoded sequence = decode_utf8(bytes, i);
    if (!sequence.well_formed) return false;
    // The loop advances by the decoder's length alone, so that must be at least 1. Empty input is
    // valid.
    i += sequence.length;
  }
  return true;
}

std::u16string utf8_to_utf16_lossy(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const utf8_decoded sequence = decode_utf8(bytes, i);
    const char32_t cp = sequence.code_point;
    i += sequence.length;
    if (cp >= 0x10000) {
      // The reverse of the joining above: U+1F600 less 0x10000 is 0xF600, whose top bits 0x3D give
      // D83D and low ten bits 0x200 give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::u16string_view truncate_utf16_units(std::u16string_view units, std::size_t limit) {
  if (units.size() <= limit) {
    return units;
  }
  // Reading units[limit] is in range because the text is longer than the limit here, and a limit
  // of 0 has no unit before the cut. For "a" and a pair, a limit of 2 gives just "a".
  const bool parts_pair = limit > 0 && units[limit - 1] >= 0xD800 && units[limit - 1] <= 0xDBFF &&
                          units[limit] >= 0xDC00 && units[limit] <= 0xDFFF;
  return units.substr(0, parts_pair ? limit - 1 : limit);
}

std::u32string utf8_to_code_points_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const utf8_decoded sequence = decode_utf8(bytes, i);
    out.push_back(sequence.code_point);
    i += sequence.length;
  }
  return out;
}

std::string code_points_to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (const char32_t cp : code_points) {
    // Surrogates and values past the Unicode range have no UTF-8 form: 0xD800 and 0x110000 both
    // come out as U+FFFD.
    const bool valid = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    append_utf8(out, valid ? cp : replacement_character);
  }
  return out;
}

}  // namespace quillane
