#include "notification_text.h"

namespace quillane {

std::string replace_nul_characters(std::string_view utf8) {
  // A zero byte is always U+0000 in UTF-8: no other character's form contains one.
  std::string text;
  text.reserve(utf8.size());
  for (const char c : utf8) {
    if (c == '\0') {
      text += "\xEF\xBF\xBD";
    } else {
      text += c;
    }
  }
  return text;
}

std::string escape_body_markup(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&':
        text += "&amp;";
        break;
      case '<':
        text += "&lt;";
        break;
      case '>':
        text += "&gt;";
        break;
      default:
        text += c;
    }
  }
  return text;
}

}  // namespace quillane
