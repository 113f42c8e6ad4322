#include "bootstrap.h"

#include <cstdlib>

namespace quillane {

std::string render_bootstrap_template(std::string_view template_text, std::string_view descriptor_json,
                                      std::string_view scheme) {
  const auto descriptor_at = template_text.find(bootstrap_descriptor_placeholder);
  const auto scheme_at = descriptor_at == std::string_view::npos
                             ? std::string_view::npos
                             : template_text.find(bootstrap_scheme_placeholder,
                                                  descriptor_at + bootstrap_descriptor_placeholder.size());
  // The template is compiled in and covered by the tests; a template without its insertion
  // points is a broken build, not a condition to carry on from.
  if (scheme_at == std::string_view::npos) std::abort();

  // The file ends with a line break like any source file; the rendered script does not.
  auto tail = template_text.substr(scheme_at + bootstrap_scheme_placeholder.size());
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.remove_suffix(1);

  std::string script;
  script.reserve(template_text.size() + descriptor_json.size() + scheme.size());
  script.append(template_text.substr(0, descriptor_at));
  script.append(descriptor_json);
  script.append(template_text.substr(descriptor_at + bootstrap_descriptor_placeholder.size(),
                                     scheme_at - descriptor_at - bootstrap_descriptor_placeholder.size()));
  script.append(scheme);
  script.append(tail);
  return script;
}

std::string render_bootstrap_script(std::string_view descriptor_json, std::string_view scheme) {
  return render_bootstrap_template(bootstrap_template(), descriptor_json, scheme);
}

std::string in_bridge_window(std::string_view script) {
  const std::string_view frame = bridge_window_template();
  const auto at = frame.find(bridge_window_placeholder);
  if (at == std::string_view::npos) std::abort();  // a broken build, as above
  auto tail = frame.substr(at + bridge_window_placeholder.size());
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.remove_suffix(1);

  std::string wrapped;
  wrapped.reserve(frame.size() + script.size() + 1);
  wrapped.append(frame.substr(0, at));
  wrapped.append(script);
  wrapped.append("\n");  // a page script ending in a line comment must not swallow the close
  wrapped.append(tail);
  return wrapped;
}

}  // namespace quillane
