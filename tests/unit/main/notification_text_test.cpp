#include "notification_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillane {
namespace {

using namespace std::string_literals;

struct row {
  std::string text;
  std::string expected;
};

TEST(notification_text, nul_becomes_the_replacement_character_and_nothing_else_changes) {
  const row rows[] = {
      {"", ""},
      {"sin nada", "sin nada"},
      {"a\0b"s, "a\uFFFDb"},
      {"\0"s, "\uFFFD"},
      {"\0\0"s, "\uFFFD\uFFFD"},
      {"\0a\0"s, "\uFFFDa\uFFFD"},
      // Multi-byte characters around it keep their bytes.
      {"\u00E9\0\U0001F600"s, "\u00E9\uFFFD\U0001F600"},
      // Other control characters are the service's to show.
      {"\x01\x1F\x7F", "\x01\x1F\x7F"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(replace_nul_characters(text), expected);
}

TEST(notification_text, markup_in_the_body_is_shown_as_text) {
  const row rows[] = {
      {"", ""},
      {"hola", "hola"},
      {"<b>negrita</b>", "&lt;b&gt;negrita&lt;/b&gt;"},
      {"<a href=\"https://x.example/\">enlace</a>", "&lt;a href=\"https://x.example/\"&gt;enlace&lt;/a&gt;"},
      {"<img src='https://x.example/i.png'/>", "&lt;img src='https://x.example/i.png'/&gt;"},
      // An entity the page wrote stays the text it was, not the character it names.
      {"&amp; &lt; &#60;", "&amp;amp; &amp;lt; &amp;#60;"},
      {"1 < 2 && 3 > 2", "1 &lt; 2 &amp;&amp; 3 &gt; 2"},
      {"\u00E9<\U0001F600>", "\u00E9&lt;\U0001F600&gt;"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(escape_body_markup(text), expected);
}

}  // namespace
}  // namespace quillane
