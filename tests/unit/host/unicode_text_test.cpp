// UTF-16 from Windows and UTF-8 from Linux, well-formed or not.

#include <gtest/gtest.h>

#include "unicode_text.h"
#include "utf8.h"

namespace quillane {
namespace {

// Drives the UTF-16 and UTF-8 conversions through tables of well-formed and broken input, then
// checks the cutting of UTF-16 text to a limit. The conversion tables hold a strict verdict beside
// a lossy result, so a row shows both whether the input is refused and where U+FFFD lands. UTF-8
// is also taken through code points and back, which must lead to the same UTF-16.
TEST(Utf16ToUtf8, StrictRejectsUnpairedSurrogatesLossyReplacesThem) {
  struct row {
    const char* name;
    std::u16string input;
    std::optional<std::string> strict;
    std::string lossy;
  };
  // A high surrogate that finds no partner must not swallow the unit after it. In D800 D800 DC00
  // the first is replaced, and the second still joins DC00 to make U+10000, the bytes F0 90 80 80.
  const row rows[] = {
      {"empty", u"", "", ""},
      {"ascii", u"PC-01", "PC-01", "PC-01"},
      {"two_byte", u"ñ", "\xC3\xB1", "\xC3\xB1"},
      {"three_byte", u"\u65E5\uFFFF", "\xE6\x97\xA5\xEF\xBF\xBF", "\xE6\x97\xA5\xEF\xBF\xBF"},
      {"pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"nul", std::u16string(u"a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
      {"lone_high", u"a\xD800" "b", std::nullopt, "a\xEF\xBF\xBD" "b"},
      {"lone_low", u"\xDFFF", std::nullopt, "\xEF\xBF\xBD"},
      {"high_at_end", u"ab\xDBFF", std::nullopt, "ab\xEF\xBF\xBD"},
      {"two_highs_then_low", u"\xD800\xD800\xDC00", std::nullopt, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(utf16_to_utf8_strict(r.input), r.strict) << r.name;
    EXPECT_EQ(utf16_to_utf8_lossy(r.input), r.lossy) << r.name;
  }
}

TEST(Utf8, ValidityAndConversionToUtf16) {
  struct row {
    const char* name;
    std::string input;
    bool valid;
    std::u16string utf16;
  };
  // The number of replacements matters. A sequence that is correct as far as it goes but cut short
  // counts as one, so E6 97 at the end gives a single U+FFFD. Where the second byte is not allowed
  // after the lead, each byte counts alone: A0 cannot follow ED, so ED A0 80 gives three.
  const row rows[] = {
      {"empty", "", true, u""},
      {"ascii", "abc", true, u"abc"},
      {"nul", std::string("a\0", 2), true, std::u16string(u"a\0", 2)},
      {"multi_byte", "\xC3\xB1\xE6\x97\xA5\xF0\x9F\x98\x80", true, u"ñ\u65E5\U0001F600"},
      {"largest", "\xF4\x8F\xBF\xBF", true, u"\U0010FFFF"},
      {"latin1_byte", "caf\xE9", false, u"caf\uFFFD"},
      {"lone_continuation", "\x80" "a", false, u"\uFFFDa"},
      {"overlong_slash", "\xC0\xAF", false, u"\uFFFD\uFFFD"},
      {"overlong_three_byte", "\xE0\x80\xAF", false, u"\uFFFD\uFFFD\uFFFD"},
      {"encoded_surrogate", "\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD"},
      {"above_max", "\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"f5_lead", "\xF5\x80", false, u"\uFFFD\uFFFD"},
      {"truncated_at_end", "a\xE6\x97", false, u"a\uFFFD"},
      {"truncated_before_ascii", "\xF0\x9F\x98" "b", false, u"\uFFFDb"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(is_valid_utf8(r.input), r.valid) << r.name;
    EXPECT_EQ(utf8_to_utf16_lossy(r.input), r.utf16) << r.name;
    // Code point by code point, the same replacements.
    EXPECT_EQ(utf8_to_utf16_lossy(code_points_to_utf8(utf8_to_code_points_lossy(r.input))), r.utf16) << r.name;
  }
}

}  // namespace
// The one decoder the URL parser, the bridge, the log and these conversions share: each edge of
// well-formedness, and how much of an ill-formed sequence one U+FFFD stands for.
TEST(Utf8Decoder, EdgesOfWellFormedness) {
  struct row {
    const char* name;
    std::string input;
    char32_t code_point;
    std::size_t length;
    bool well_formed;
  };
  const row rows[] = {
      {"ascii", "a\x80", U'a', 1, true},
      {"c1_overlong", "\xC1\xBF", 0xFFFD, 1, false},
      {"smallest_two_byte", "\xC2\x80", 0x80, 2, true},
      {"e0_overlong", "\xE0\x9F\xBF", 0xFFFD, 1, false},
      {"smallest_three_byte", "\xE0\xA0\x80", 0x800, 3, true},
      {"below_surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
      {"surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
      {"f0_overlong", "\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},
      {"smallest_four_byte", "\xF0\x90\x80\x80", 0x10000, 4, true},
      {"largest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"above_largest", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
      {"f5_lead", "\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"lone_continuation", "\x80", 0xFFFD, 1, false},
      {"cut_by_the_end", "\xF0\x9F\x98", 0xFFFD, 3, false},
      {"cut_by_ascii", "\xE2\x82" "A", 0xFFFD, 2, false},
      {"third_byte_not_continuation", "\xF0\x9F\xC3\xB1", 0xFFFD, 2, false},
  };
  for (const row& r : rows) {
    const utf8_decoded got = decode_utf8(r.input, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(got.code_point), static_cast<std::uint32_t>(r.code_point)) << r.name;
    EXPECT_EQ(got.length, r.length) << r.name;
    EXPECT_EQ(got.well_formed, r.well_formed) << r.name;
  }
}

TEST(Utf16Truncation, CutsAtCodePointBoundaries) {
  const std::u16string astral = u"\U0001F600";  // one code point, two units
  struct cut {
    std::u16string text;
    std::size_t limit;
    std::u16string expected;
  };
  // The limit counts UTF-16 units. Cutting "ab" plus the pair at 3 would keep a, b and D83D, so
  // the stray half goes as well and two units remain, fewer than the limit. The cut steps back
  // only when the units on both sides of it form a pair, which is why a lone surrogate just before
  // it stays.
  const cut cases[] = {
      {u"", 5, u""},
      {u"abc", 3, u"abc"},                                 // at the limit: unchanged
      {u"abcd", 3, u"abc"},
      {u"ab" + astral, 3, u"ab"},                          // the pair would be parted: both go
      {u"ab" + astral, 4, u"ab" + astral},
      {u"abc" + astral, 4, u"abc"},                        // the pair starts past the cut
      {astral + astral, 1, u""},
      {u"ab\xDC00" u"cd", 3, u"ab\xDC00"},                 // a lone low surrogate is just a unit
      {u"ab\xD800" u"cd", 3, u"ab\xD800"},                 // a lone high one too: no pair is parted
      {std::u16string(300, u'x'), 255, std::u16string(255, u'x')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate_utf16_units(c.text, c.limit), c.expected) << c.limit;
  }
}

}  // namespace quillane
