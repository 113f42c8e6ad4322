#pragma once
// The application's badge: the unread count a page sets with navigator.setAppBadge() and
// clears with navigator.clearAppBadge(), shown on the launcher entry on Linux and as an overlay
// on the taskbar button on Windows. Which requests count, whose requests count, how often the
// desktop hears of them and what it shows are decided here, for both shells.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "navigation.h"
#include "url.h"

namespace quillane {

struct app_badge {
  enum class kind { none, flag, count };
  kind shown = kind::none;
  std::uint64_t count = 0;  // only for kind::count, and then at least 1

  bool operator==(const app_badge&) const = default;
};

// The largest count the page's API passes on: its argument is a whole number the script
// language holds exactly (2^53 - 1); anything larger is refused in the page.
inline constexpr std::uint64_t largest_badge_count = (std::uint64_t{1} << 53) - 1;

// The page script's request, as it carries it to the shell: the count in decimal digits ("0"
// clears), or "marca" for a badge without a number (setAppBadge() with no argument). Nothing
// for any other text: a request the page script would never send is dropped, and the badge
// stays as it was.
std::optional<app_badge> read_badge_request(std::string_view text);

// Only the window's top document, on the application's own host, sets the badge: not a frame,
// not the API host's pages, not the program's local content.
bool may_set_badge(const url& document, const navigation_settings& settings);

// Where the shell hears the page by web messages only: what starts a badge message, followed by
// the run's secret and the request. A page's own message, without the secret, is nothing.
inline constexpr std::string_view badge_message_prefix = "quillane-insignia:";
std::optional<app_badge> read_badge_message(std::string_view text, std::string_view secret);

// A page that sets its badge in a loop must not keep the desktop busy: the desktop hears of a
// change at most once per spacing, and always of the last one. The shell passes each request,
// and calls wake() at the time a step asks for.
class badge_pacer {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr clock::duration spacing = std::chrono::milliseconds(250);

  struct step {
    std::optional<app_badge> show;            // tell the desktop this now
    std::optional<clock::time_point> wake_at;  // call wake() then (none is pending yet)
  };

  step request(const app_badge& wanted, clock::time_point now);
  step wake(clock::time_point now);

 private:
  app_badge m_shown;
  std::optional<app_badge> m_waiting;
  std::optional<clock::time_point> m_last;
  bool m_wake_pending = false;
};

// The number on the taskbar overlay: "1" to "99", "99+" above; empty for a badge without a
// number (a dot) and for none.
std::string badge_overlay_text(const app_badge& badge);

// What a screen reader says of the overlay, in Spanish, with the exact count.
std::string badge_description(const app_badge& badge);

// The launcher entry's two properties. Its count is a number only: a badge without one is not
// shown there.
struct launcher_count {
  std::int64_t count = 0;
  bool visible = false;

  bool operator==(const launcher_count&) const = default;
};
launcher_count launcher_entry_for(const app_badge& badge);

// src/main/app_badge.js as it stands: a function expression of one parameter, the shell's
// function that takes a request's text. Run in the top document before any script of the page.
std::string_view app_badge_template();

// src/main/web_message_badge.js as it stands: a function expression of three parameters, the
// badge script, the message prefix and the page's message channel.
std::string_view web_message_badge_template();

// The badge script over web messages, ready to run in the top document: each request goes over
// `channel` (a script expression giving the page's message channel, or a falsy value, and then
// the page has no badge) as the badge prefix, the secret and the request. The secret goes into a
// closure only.
std::string web_message_app_badge(std::string_view channel, std::string_view secret);

}  // namespace quillane
