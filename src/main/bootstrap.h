#pragma once
// The page bootstrap script, rendered once at startup.

#include <string>
#include <string_view>

namespace quillane {

// Fills the template's two insertions in order: the descriptor JSON, then the bridge scheme.
std::string render_bootstrap_script(std::string_view descriptor_json, std::string_view scheme);

}  // namespace quillane
