#include "toast_xml.h"

#include "bridge.h"
#include "unicode_text.h"

namespace quillane {

namespace {

constexpr char32_t replacement_character = U'\uFFFD';

// XML 1.0's Char production: #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF].
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::string xml_character_data(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  // Ill-formed sequences arrive here already as U+FFFD.
  for (const char32_t c : utf8_to_code_points_lossy(utf8)) {
    switch (c) {
      case U'&':
        text += "&amp;";
        break;
      case U'<':
        text += "&lt;";
        break;
      case U'>':
        text += "&gt;";
        break;
      case U'\r':
        // A literal one would be read as a line feed.
        text += "&#xD;";
        break;
      default: {
        const char32_t kept = is_xml_char(c) ? c : replacement_character;
        text += code_points_to_utf8(std::u32string_view(&kept, 1));
      }
    }
  }
  return text;
}

std::string toast_xml(std::string_view title, std::string_view body) {
  std::string xml = R"(<toast><visual><binding template="ToastGeneric"><text>)";
  xml += xml_character_data(truncate_code_points(title, max_title_code_points));
  xml += "</text><text>";
  xml += xml_character_data(truncate_code_points(body, max_body_code_points));
  xml += "</text></binding></visual></toast>";
  return xml;
}

}  // namespace quillane
