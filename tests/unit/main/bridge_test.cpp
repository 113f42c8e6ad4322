#include "bridge.h"
#include "recording_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillane {
namespace {

using fakes::recording_notifications;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Every character of Unicode's White_Space property, in UTF-8.
const std::vector<std::string> white_space = {
    "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
    "\u3000"};

TEST(bridge_text, every_white_space_character_is_blank) {
  EXPECT_TRUE(is_blank_text(""));
  std::string all;
  for (const auto& c : white_space) {
    EXPECT_TRUE(is_blank_text(c)) << c;
    all += c;
  }
  EXPECT_TRUE(is_blank_text(all));
}

TEST(bridge_text, near_white_space_is_not_blank) {
  // Invisible or space-like characters outside the property, and one letter among spaces.
  const std::string_view texts[] = {"\u200B", "\uFEFF", "\u180E", "\u00AD", "\u3164", "\x1F",
                                    " a ",    "\u3000.", "\xFF",   "\xE2\x80",
                                    // Overlong forms of a space and of U+3000.
                                    "\xC0\xA0", "\xE0\x80\xA0", "\xF0\x83\x80\x80"};
  for (const auto text : texts) EXPECT_FALSE(is_blank_text(text)) << text;
}

TEST(bridge_text, truncation_cuts_between_code_points) {
  struct row {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const row rows[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"ab\u00E9", 3, "ab\u00E9"},
      {"ab\u00E9\u00E9", 3, "ab\u00E9"},
      {"a\u20AC\U0001F600z", 3, "a\u20AC\U0001F600"},
      {"\U0001F600\U0001F600", 1, "\U0001F600"},
      // A combining mark counts on its own, even if that splits what a reader sees as one letter.
      {"e\u0301e\u0301", 3, "e\u0301e"},
      {"abc", 0, ""},
  };
  for (const auto& r : rows) EXPECT_EQ(truncate_code_points(r.text, r.limit), r.expected) << r.text;
}

TEST(bridge_query, fields_and_defaults) {
  struct row {
    std::string_view query;
    std::string title;
    std::string body;
  };
  const std::string def(default_notification_title);
  const row rows[] = {
      {"", def, ""},
      {"title=Hola&body=Nuevo%20mensaje", "Hola", "Nuevo mensaje"},
      {"body=solo", def, "solo"},
      // Blank titles: plus signs, encoded spaces, other white space.
      {"title=+++", def, ""},
      {"title=%20%20", def, ""},
      {"title=%09%0A%0D%C2%85%C2%A0%E3%80%80%E2%80%A8", def, ""},
      {"title=", def, ""},
      {"title", def, ""},
      // A title with a letter keeps its surrounding spaces.
      {"title=++a%20", "  a ", ""},
      {"title=%E2%80%8B", "\u200B", ""},
      // Last occurrence wins; names are compared after decoding, case-sensitively.
      {"title=a&title=b", "b", ""},
      {"Title=a", def, ""},
      {"TITLE=a&BODY=b", def, ""},
      {"%74itle=x&%62ody=y", "x", "y"},
      {"title=x&title", def, ""},
      {"body=x&body", def, ""},
      {"=x&title=t", "t", ""},
      {"&&title=t&&&body=b&", "t", "b"},
      {"title=a=b", "a=b", ""},
      // Plus and percent rules.
      {"title=a+b", "a b", ""},
      {"title=a%2Bb", "a+b", ""},
      {"title=a%2bb", "a+b", ""},
      {"title=100%", "100%", ""},
      {"title=%zz1%4&body=%4g%", "%zz1%4", "%4g%"},
      {"title=%C3%A9%c3%a9", "\u00E9\u00E9", ""},
      // Bytes that are not UTF-8 become U+FFFD.
      {"title=%FF", "\uFFFD", ""},
      {"title=%E2%82x", "\uFFFDx", ""},
      {"body=%C3", def, "\uFFFD"},
      // Query text that came in raw (not percent-encoded) is read as UTF-8 too.
      {"title=ma\xC3\xB1" "ana", "ma\u00F1ana", ""},
  };
  for (const auto& r : rows) {
    const auto request = decode_bridge_query(r.query);
    EXPECT_EQ(request.title, r.title) << r.query;
    EXPECT_EQ(request.body, r.body) << r.query;
  }
}

TEST(bridge_query, limits_of_120_and_400_code_points) {
  struct row {
    std::string title_in;
    std::string body_in;
    std::string title;
    std::string body;
  };
  const std::string emoji = "%F0%9F%98%80";  // U+1F600, outside the BMP
  const row rows[] = {
      {repeat("a", 121), "", repeat("a", 120), ""},
      {repeat("a", 120), "", repeat("a", 120), ""},
      {"", repeat("b", 401), std::string(default_notification_title), repeat("b", 400)},
      {"", repeat("b", 400), std::string(default_notification_title), repeat("b", 400)},
      {repeat(emoji, 121), repeat(emoji, 401), repeat("\U0001F600", 120), repeat("\U0001F600", 400)},
      {repeat("a", 119) + "%C3%A9%C3%A9", "", repeat("a", 119) + "\u00E9", ""},
      {repeat("e%CC%81", 60) + "x", "", repeat("e\u0301", 60), ""},
      // A long run of white space gives the default title.
      {repeat("+", 500), "", std::string(default_notification_title), ""},
      // Nor is a title left blank by the cut: white space up to the limit, the letter past it.
      {repeat("+", 120) + "Z", "", std::string(default_notification_title), ""},
      {repeat("%E2%80%83", 119) + "Z", "", repeat("\u2003", 119) + "Z", ""},
  };
  for (const auto& r : rows) {
    const auto request = decode_bridge_query("title=" + r.title_in + "&body=" + r.body_in);
    EXPECT_EQ(request.title, r.title) << r.title_in;
    EXPECT_EQ(request.body, r.body) << r.body_in;
  }
  EXPECT_EQ(decode_bridge_query("title=" + repeat(emoji, 121)).title.size(), 480U);
}

TEST(bridge_request, reads_the_query_of_any_bridge_address) {
  struct row {
    std::string_view address;
    std::string title;
    std::string body;
  };
  const std::string def(default_notification_title);
  const row rows[] = {
      {"quillane-notify://show?title=Hola&body=Nuevo%20mensaje", "Hola", "Nuevo mensaje"},
      {"quillane-notify://show", def, ""},
      {"quillane-notify://show?", def, ""},
      // The fragment is not part of the query.
      {"quillane-notify://show?title=a#b", "a", ""},
      {"quillane-notify://show?title=a#&title=b&body=c", "a", ""},
      // Host and path are not looked at.
      {"quillane-notify://otro/ruta/larga?title=a&body=b", "a", "b"},
      {"quillane-notify:?title=a", "a", ""},
      {"quillane-notify:///x?body=b", def, "b"},
      {"QUILLANE-NOTIFY://SHOW?title=A", "A", ""},
      // The parser percent-encodes raw text in the query; the bridge decodes it back.
      {"quillane-notify://show?title=ma\xC3\xB1" "ana b&body=\"<x>\"", "ma\u00F1ana b", "\"<x>\""},
      {"quillane-notify://show?title=%74itle", "title", ""},
  };
  for (const auto& r : rows) {
    const auto address = parse_url(r.address);
    ASSERT_TRUE(address.ok()) << r.address;
    const auto request = decode_bridge_request(*address);
    EXPECT_EQ(request.title, r.title) << r.address;
    EXPECT_EQ(request.body, r.body) << r.address;
  }
}

TEST(bridge_request, shows_one_notification_with_title_and_body) {
  recording_notifications notifications;
  const auto address = parse_url("quillane-notify://show?title=&body=" + repeat("x", 450));
  ASSERT_TRUE(address.ok());
  bridge_request(*address, notifications);
  ASSERT_EQ(notifications.shown.size(), 1U);
  EXPECT_EQ(notifications.shown[0].title, default_notification_title);
  EXPECT_EQ(notifications.shown[0].body, repeat("x", 400));
}

}  // namespace
}  // namespace quillane
