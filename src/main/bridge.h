#pragma once
// The host side of the notification bridge: a quillane-notify address becomes a native notification.

#include <string>
#include <string_view>

#include "product.h"
#include "url.h"

namespace quillane {

inline constexpr std::string_view bridge_scheme = "quillane-notify";
inline constexpr std::string_view default_notification_title = product::title;
inline constexpr std::size_t max_title_code_points = 120;
inline constexpr std::size_t max_body_code_points = 400;

struct notification_request {
  std::string title;
  std::string body;
};

// Shows a notification with a title and a body; its outcome is not used.
class notification_service {
 public:
  virtual ~notification_service() = default;
  virtual void show(const notification_request& request) = 0;
};

// The query of a bridge address decoded into the notification to show: last occurrence wins,
// default title for a blank one, limits of 120 and 400 code points.
notification_request decode_bridge_request(const url& address);

// The same over the query text itself (without "?"); an address without a query reads as "".
notification_request decode_bridge_query(std::string_view query);

void bridge_request(const url& address, notification_service& notifications);

// True when the text is empty or holds only Unicode White_Space characters.
bool is_blank_text(std::string_view utf8);

// The first `limit` code points of a UTF-8 text; the cut never falls inside a code point and
// nothing is appended.
std::string_view truncate_code_points(std::string_view utf8, std::size_t limit);

}  // namespace quillane
