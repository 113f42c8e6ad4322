#pragma once
// The page bootstrap script, rendered once at startup.

#include <string>
#include <string_view>

namespace quillane {

// The two insertion points of the template. Each keeps the template valid JavaScript as it
// stands: an empty object literal behind a marker comment, and a marker inside the quotes.
inline constexpr std::string_view bootstrap_descriptor_placeholder = "/*@DATOS@*/{}";
inline constexpr std::string_view bootstrap_scheme_placeholder = "@ESQUEMA@";

// The template exactly as src/main/bootstrap.js holds it, compiled in at build time.
std::string_view bootstrap_template();

// Fills the template's two insertions in order: the descriptor JSON, then the bridge scheme.
// The JSON stands as an object literal, unquoted; the scheme goes between single quotes as it
// is, so it must hold no quote, backslash or line break (the bridge scheme holds none).
// The result ends with "})();" and no line break.
std::string render_bootstrap_script(std::string_view descriptor_json, std::string_view scheme);

// The same rendering over any template text; both insertion points are located before
// anything is filled in, so text inside the JSON is never taken for the second insertion.
std::string render_bootstrap_template(std::string_view template_text, std::string_view descriptor_json,
                                      std::string_view scheme);

}  // namespace quillane
