#include "bridge.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "utf8.h"

namespace quillane {

namespace {

bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// Decodes the code point at `at` and moves past it; nullopt for a malformed sequence.
std::optional<std::uint32_t> next_code_point(std::string_view text, std::size_t& at) {
  const utf8_decoded sequence = decode_utf8(text, at);
  at += sequence.length;
  if (!sequence.well_formed) return std::nullopt;
  return sequence.code_point;
}

// Unicode's White_Space property, the whole list.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_blank_text(std::string_view utf8) {
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto c = next_code_point(utf8, at);
    if (!c || !is_white_space(*c)) return false;
  }
  return true;
}

std::string_view truncate_code_points(std::string_view utf8, std::size_t limit) {
  // Counting lead bytes is enough: the form-urlencoded decoder only ever gives valid UTF-8.
  std::size_t count = 0;
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    if (is_continuation_byte(static_cast<unsigned char>(utf8[at]))) continue;
    if (count == limit) return utf8.substr(0, at);
    ++count;
  }
  return utf8;
}

notification_request decode_bridge_query(std::string_view query) {
  notification_request request;
  for (auto& [name, value] : parse_form_urlencoded(query)) {
    if (name == "title") {
      request.title = std::move(value);
    } else if (name == "body") {
      request.body = std::move(value);
    }
  }
  // Only the test looks past the white space: a title with a letter keeps its spaces. It looks at
  // what is shown, after the cut, so 120 spaces before a letter still give the default title.
  request.title = std::string(truncate_code_points(request.title, max_title_code_points));
  if (is_blank_text(request.title)) request.title = default_notification_title;
  request.body = std::string(truncate_code_points(request.body, max_body_code_points));
  return request;
}

notification_request decode_bridge_request(const url& address) {
  return decode_bridge_query(address.has_query() ? std::string_view(address.query()) : std::string_view());
}

void bridge_request(const url& address, notification_service& notifications) {
  notifications.show(decode_bridge_request(address));
}

}  // namespace quillane
