#include "url.h"

namespace quillane {

std::string url::href() const { return m_scheme + ":"; }

result<url> parse_url(std::string_view, const url*) { return make_error(error_code::invalid_url, "not implemented"); }

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view) { return {}; }

}  // namespace quillane
