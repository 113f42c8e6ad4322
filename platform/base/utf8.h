#pragma once
// The program's one UTF-8 decoder, for every place that reads UTF-8 byte by byte (the URL
// parser, the notification bridge, the diagnostic log, the conversions for Windows).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillane {

struct utf8_decoded {
  char32_t code_point = 0xFFFD;  // U+FFFD when ill-formed
  // The bytes read: the whole sequence, or, when it is ill-formed, its maximal part that could
  // still have begun a well-formed one (at least one byte), the unit one U+FFFD replaces.
  std::size_t length = 1;
  bool well_formed = false;
};

// The sequence at bytes[at] (at < bytes.size()). Well-formed means as Unicode defines it: no
// overlong form, no surrogate, nothing above U+10FFFF.
constexpr utf8_decoded decode_utf8(std::string_view bytes, std::size_t at) noexcept {
  const auto byte = [&bytes](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t needed = 0;
  char32_t code_point = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    code_point = lead & 0x0Fu;
    if (lead == 0xE0) lower = 0xA0;  // overlong
    if (lead == 0xED) upper = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    code_point = lead & 0x07u;
    if (lead == 0xF0) lower = 0x90;  // overlong
    if (lead == 0xF4) upper = 0x8F;  // above U+10FFFF
  } else {
    return {};
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    if (at + k >= bytes.size()) return {0xFFFD, k, false};
    const std::uint8_t next = byte(at + k);
    if (next < lower || next > upper) return {0xFFFD, k, false};
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  return {code_point, needed + 1, true};
}

}  // namespace quillane
