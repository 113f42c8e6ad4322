#include "script_dialog_text.h"

namespace quillane {

std::optional<std::string> script_dialog_site_line(const url* shown, const url* asking) {
  const std::string asking_origin = asking != nullptr ? asking->origin() : "null";
  if (asking_origin != "null" && shown != nullptr && shown->origin() == asking_origin) {
    return std::nullopt;
  }
  // The origin's ASCII form: a name in another script shows as its punycode, and no look-alike
  // passes for the service's host.
  if (asking_origin == "null") {
    return std::string("Una página incrustada de origen desconocido dice:");
  }
  return "Una página incrustada de " + asking_origin + " dice:";
}

}  // namespace quillane
