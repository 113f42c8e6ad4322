#pragma once
// The top document's watch over its own navigations (navigation_watch.js), shared by both shells:
// a navigation the policy does not plainly allow is cancelled inside the document, before the
// page is asked whether it may be left and before its request leaves, and its address goes to
// the shell. The Linux shell's web process extension answers the watch's question with the
// policy itself; the Windows shell hears the page only through web messages, so the question is
// answered in the page by a pattern rendered here from the same settings.

#include <optional>
#include <string>
#include <string_view>

#include "navigation.h"

namespace quillane {

// src/main/navigation_watch.js as it stands: a function expression of two parameters,
// `permitida(address)` and `salir(address, in_gesture, user_initiated)`.
std::string_view navigation_watch_template();

// src/main/web_message_watch.js as it stands: a function expression of four parameters, the
// watch, the pattern, the message prefix and the page's message channel.
std::string_view web_message_watch_template();

// A regular expression (ECMAScript) matching exactly the serialised addresses for which
// decide_navigation answers allow under these settings. Serialised addresses are normalised
// (lower-case scheme and host, ASCII hosts), so the match is over those forms.
std::string plainly_allowed_pattern(const navigation_settings& settings);

// A regular expression (ECMAScript) matching exactly the serialised addresses that are sign-in
// pages under these settings (is_sign_in_page); one that matches nothing when there are none.
std::string sign_in_page_pattern(const navigation_settings& settings);

// A script of the service's pages (the page global, the bridge, the badge) made to run in no
// sign-in page: the Windows runtime runs its document scripts in every top document, and the
// script itself tells where it is. Unchanged without sign-in hosts.
std::string for_service_pages(std::string script, const navigation_settings& settings);

// What starts a leave message of the watch over web messages; the watch's secret follows it.
inline constexpr std::string_view leave_message_prefix = "quillane-salir:";

struct leave_request {
  std::string address;
  bool in_gesture = false;
};

// The address and gesture of a leave message carrying this secret; nothing when the text is not
// one (a page's own message, without the secret, included). An empty secret takes nothing.
std::optional<leave_request> read_leave_message(std::string_view text, std::string_view secret);

// The watch over web messages, ready to call in the top document: `channel` is the script
// expression that gives the page's message channel (or a falsy value when there is none);
// `secret` goes into the watch's closure and each of its messages, never where the page can
// read it.
std::string web_message_navigation_watch(const navigation_settings& settings, std::string_view channel,
                                         std::string_view secret);

}  // namespace quillane
