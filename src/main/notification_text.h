#pragma once
// The title and body of a notification as a desktop notification service can carry them. The
// bridge gives valid UTF-8 of any content; these rules keep every character the page wrote
// readable as the plain text it was.

#include <string>
#include <string_view>

namespace quillane {

// U+0000 cannot travel in a D-Bus string (nor in XML): each one becomes U+FFFD, the rest stays.
std::string replace_nul_characters(std::string_view utf8);

// For a service that reads markup in the body: "&", "<" and ">" as entities, so the page's text
// shows as written and never becomes a link, an image or formatting.
std::string escape_body_markup(std::string_view utf8);

}  // namespace quillane
