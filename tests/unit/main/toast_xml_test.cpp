/*
 * Checks how a notification's title and body become toast XML. xml_character_data escapes a single
 * string; toast_xml does the same to both texts, cuts them to their limits and places them in the
 * document. The expected document is put together by document(), which escapes nothing, so the
 * rows state the escaped text themselves.
 */
#include "toast_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace quillane {
namespace {

using namespace std::string_literals;

std::string document(const std::string& title, const std::string& body) {
  return R"(<toast><visual><binding template="ToastGeneric"><text>)" + title + "</text><text>" + body +
         "</text></binding></visual></toast>";
}

// Takes a string because one character may need several: "&amp;" is five, and U+FFFD is three
// bytes in UTF-8.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(toast_xml, a_toast_generic_document_with_the_title_then_the_body) {
  EXPECT_EQ(toast_xml("Hola", "Nuevo mensaje"), document("Hola", "Nuevo mensaje"));
  EXPECT_EQ(toast_xml("Montavel Quillane", ""), document("Montavel Quillane", ""));
}

TEST(toast_xml, every_character_reaches_the_parser_as_the_text_it_was) {
  struct row {
    const char* name;
    std::string text;
    std::string expected;
  };
  // The s suffix keeps the text after the NUL, where a plain literal would end. "\xFF" "b" is
  // split because a hexadecimal escape would take the b as another digit. Malformed UTF-8 gives
  // one U+FFFD for each byte that cannot continue a sequence: the three bytes of the encoded
  // surrogate give three.
  const row rows[] = {
      {"plain", "Nuevo mensaje", "Nuevo mensaje"},
      {"markup", "<b>negrita</b>", "&lt;b&gt;negrita&lt;/b&gt;"},
      {"closing the text element", "</text><image src=\"https://x.example/i.png\"/>",
       "&lt;/text&gt;&lt;image src=\"https://x.example/i.png\"/&gt;"},
      {"an entity the page wrote", "&amp; &#60; &lt;", "&amp;amp; &amp;#60; &amp;lt;"},
      {"end of a CDATA section", "]]>", "]]&gt;"},
      {"quotes need nothing in character data", "\"'", "\"'"},
      {"tab and line feed are characters of XML", "a\tb\nc", "a\tb\nc"},
      {"carriage return kept by reference", "a\r\nb", "a&#xD;\nb"},
      {"U+0000", "a\0b"s, "a\uFFFDb"},
      {"C0 controls", "\x01\x08\x0B\x0C\x0E\x1F", repeat("\uFFFD", 6)},
      {"DEL and C1 controls are XML 1.0 characters", "\x7F\u0085\u009F", "\x7F\u0085\u009F"},
      {"noncharacters U+FFFE and U+FFFF", "\uFFFE\uFFFF", "\uFFFD\uFFFD"},
      {"the edges that stay", "\uD7FF\uE000\uFFFD\U00010000\U0010FFFF", "\uD7FF\uE000\uFFFD\U00010000\U0010FFFF"},
      {"outside the Basic Multilingual Plane", "\U0001F600", "\U0001F600"},
      {"a byte that is never UTF-8", "a\xFF" "b", "a\uFFFDb"},
      {"a sequence cut short", "a\xC3", "a\uFFFD"},
      {"an overlong \"<\" is no \"<\"", "\xC0\xBC", "\uFFFD\uFFFD"},
      {"a surrogate in UTF-8 form", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"combining marks stay", "e\u0301", "e\u0301"},
  };
  // The same text goes in as title and as body, so both places are held to the same escaping.
  for (const auto& r : rows) {
    EXPECT_EQ(xml_character_data(r.text), r.expected) << r.name;
    EXPECT_EQ(toast_xml(r.text, r.text), document(r.expected, r.expected)) << r.name;
  }
}

TEST(toast_xml, the_bridge_limits_count_characters_before_escaping) {
  struct row {
    const char* name;
    std::string title;
    std::string body;
    std::string expected_title;
    std::string expected_body;
  };
  // The title stops at 120 characters and the body at 400, counted as code points of the input. So
  // 121 "<" leave 120 "&lt;", which is 480 characters of output; cutting after escaping would
  // leave 30 of them, or split an entity.
  const row rows[] = {
      {"at the limits", std::string(120, 't'), std::string(400, 'b'), std::string(120, 't'), std::string(400, 'b')},
      {"one past them", std::string(121, 't'), std::string(401, 'b'), std::string(120, 't'), std::string(400, 'b')},
      {"entities count as their character", repeat("<", 121), repeat("&", 401), repeat("&lt;", 120),
       repeat("&amp;", 400)},
      {"a character outside the BMP counts once", repeat("\U0001F600", 121), repeat("\U0001F600", 401),
       repeat("\U0001F600", 120), repeat("\U0001F600", 400)},
      {"a replaced control counts once", repeat("\x01", 121), "", repeat("\uFFFD", 120), ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(toast_xml(r.title, r.body), document(r.expected_title, r.expected_body)) << r.name;
  }
}

}  // namespace
}  // namespace quillane
