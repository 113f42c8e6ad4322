#include "bootstrap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace quillane {
namespace {

constexpr std::string_view sample_json =
    R"({"clientVersion":"1.0.0","deviceFingerprint":"desktop-1a2b","deviceName":"PUESTO-7","installId":"9f8e",)"
    R"("machineGuidHash":"ab","osVersion":"Microsoft Windows NT","windowsUser":"lucia"})";

TEST(bootstrap_script, starts_with_the_strict_iife_and_both_insertions) {
  const auto script = render_bootstrap_script(sample_json, "quillane-notify");
  const auto prefix = std::string("(function () {\n  \"use strict\";\n  var DATOS = ") + std::string(sample_json) +
                      ";\n  var ESQUEMA = 'quillane-notify';\n";
  EXPECT_EQ(script.substr(0, prefix.size()), prefix);
}

TEST(bootstrap_script, ends_with_the_call_and_no_line_break) {
  const auto script = render_bootstrap_script(sample_json, "quillane-notify");
  ASSERT_GE(script.size(), 5U);
  EXPECT_EQ(script.substr(script.size() - 5), "})();");
  // Exactly one IIFE: the closing call appears once.
  EXPECT_EQ(script.find("})();"), script.size() - 5);
}

TEST(bootstrap_script, placeholder_text_inside_the_descriptor_stays_as_it_is) {
  // A device or user name may hold anything; neither insertion point may be found inside it.
  const std::string json_text = R"({"deviceName":"@ESQUEMA@ /*@DATOS@*/{} '","windowsUser":"@ESQUEMA@"})";
  const auto script = render_bootstrap_script(json_text, "quillane-notify");
  EXPECT_NE(script.find("var DATOS = " + json_text + ";\n  var ESQUEMA = 'quillane-notify';"), std::string::npos);
  // Nothing of the template's markers is left outside the descriptor.
  const auto after = script.substr(script.find(json_text) + json_text.size());
  EXPECT_EQ(after.find("@ESQUEMA@"), std::string::npos);
  EXPECT_EQ(after.find("@DATOS@"), std::string::npos);
}

TEST(bootstrap_script, splices_any_template_in_order) {
  struct row {
    std::string_view template_text;
    std::string_view expected;
  };
  const row rows[] = {
      {"A/*@DATOS@*/{}B'@ESQUEMA@'C\n", "A{\"x\":\"@ESQUEMA@\"}B'quillane-notify'C"},
      {"/*@DATOS@*/{}@ESQUEMA@})();\r\n\n", "{\"x\":\"@ESQUEMA@\"}quillane-notify})();"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(render_bootstrap_template(r.template_text, R"({"x":"@ESQUEMA@"})", "quillane-notify"), r.expected)
        << r.template_text;
  }
}

TEST(bootstrap_script, the_compiled_in_template_is_the_file_in_the_tree) {
#ifdef _WIN32
  GTEST_SKIP() << "the source tree is read from the Linux build";
#else
  std::ifstream file(QUILLANE_BOOTSTRAP_TEMPLATE_PATH, std::ios::binary);
  ASSERT_TRUE(file) << QUILLANE_BOOTSTRAP_TEMPLATE_PATH;
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_EQ(bootstrap_template(), text.str());
#endif
}

}  // namespace
}  // namespace quillane
