#pragma once
// Pieces of the page scripts that the program renders from its embedded .js files.

#include <string>
#include <string_view>

namespace quillane {

// A text as a script's string literal, whatever it holds: quotes and backslashes escaped, and
// every control or non-ASCII byte as \u00XX, so that no text can end the literal or the line.
std::string script_string(std::string_view text);

// An embedded script without the line breaks its file ends with, ready to be called in place.
std::string_view without_line_breaks_at_end(std::string_view text);

}  // namespace quillane
