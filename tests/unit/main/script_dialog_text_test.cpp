// The line that names the asking frame's origin above a page's alert, confirm or prompt.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "script_dialog_text.h"
#include "url.h"

namespace quillane {
namespace {

std::optional<std::string> line_for(const char* shown, const char* asking) {
  const auto s = parse_url(shown);
  const auto a = parse_url(asking);
  return script_dialog_site_line(s ? &*s : nullptr, a ? &*a : nullptr);
}

TEST(ScriptDialogSiteLine, NamesEveryOriginButTheWindowDocuments) {
  struct row {
    const char* asking;
    std::optional<std::string> line;
  };
  const row rows[] = {
      {"https://quillane.montavel.com/", std::nullopt},
      {"https://quillane.montavel.com:443/otra?x#y", std::nullopt},
      {"https://anuncios.example/marco", "Una página incrustada de https://anuncios.example dice:"},
      // Another host, scheme or port of the same site is still another origin.
      {"https://api.quillane.montavel.com/", "Una página incrustada de https://api.quillane.montavel.com dice:"},
      {"http://quillane.montavel.com/", "Una página incrustada de http://quillane.montavel.com dice:"},
      {"https://quillane.montavel.com:8443/", "Una página incrustada de https://quillane.montavel.com:8443 dice:"},
      // A look-alike host shows as the punycode the browser would use.
      {"https://quillаne.montavel.com/", "Una página incrustada de https://xn--quillne-6fg.montavel.com dice:"},
      // Documents with no origin to name: a frame of another site could have made them.
      {"about:blank", "Una página incrustada de origen desconocido dice:"},
      {"data:text/html,<script>alert(1)</script>", "Una página incrustada de origen desconocido dice:"},
      {"not a url", "Una página incrustada de origen desconocido dice:"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(line_for("https://quillane.montavel.com/notas/3", r.asking), r.line) << r.asking;
  }
}

TEST(ScriptDialogSiteLine, AnUnknownWindowDocumentNamesTheAsker) {
  EXPECT_EQ(line_for("not a url", "https://quillane.montavel.com/"),
            "Una página incrustada de https://quillane.montavel.com dice:");
  // An opaque window document is not the same origin as an opaque frame.
  EXPECT_EQ(line_for("about:blank", "about:blank"),
            "Una página incrustada de origen desconocido dice:");
}

}  // namespace
}  // namespace quillane
