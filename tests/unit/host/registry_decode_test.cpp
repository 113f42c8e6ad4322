// Registry values decoded from the raw bytes Windows hands back.

#include <gtest/gtest.h>

#include "fake_host_reads.h"
#include "host_reads.h"

namespace quillane {
namespace {

using testing::typed;
using testing::utf16le_bytes;

// Feeds hand-built registry values, a type number with raw bytes, to the two decoders and compares
// the results with tables. The text decoder accepts the string types and gives nullopt for the
// other types tried, while the number decoder accepts four-byte dwords in either byte order and
// otherwise gives 0. No registry is involved, so odd lengths, broken surrogates and unknown type
// numbers can be tried without Windows.
struct text_case {
  const char* name;
  registry_value value;
  std::optional<std::string> expected;
};

// Takes the bytes by value and returns the extended copy, so a row can append a single byte, which
// whole UTF-16 units could not produce.
std::vector<std::uint8_t> plus(std::vector<std::uint8_t> bytes, std::initializer_list<std::uint8_t> more) {
  bytes.insert(bytes.end(), more);
  return bytes;
}

// Broken UTF-16 does not cost the rest of the text: a surrogate without its partner becomes
// U+FFFD, the bytes EF BF BD. In the reversed pair the units are DE00 and then D83D, which cannot
// join in that order, so two replacements come out.
TEST(RegistryText, DecodesEveryCase) {
  // Strings with inner NULs are given an explicit length, since a bare literal would end at the
  // first one. Trailing NULs are dropped for all the string types, while an inner NUL stays in sz
  // and becomes a line feed in multi_sz: the six units of "a\0\0b\0\0" lose the last two and give
  // "a\n\nb".
  const text_case cases[] = {
      {"sz", typed(reg_type::sz, utf16le_bytes(u"19045")), "19045"},
      {"sz_stored_with_its_terminating_nul", typed(reg_type::sz, utf16le_bytes(std::u16string(u"19045\0", 6))), "19045"},
      {"sz_many_trailing_nuls", typed(reg_type::sz, utf16le_bytes(std::u16string(u"ab\0\0\0", 5))), "ab"},
      {"sz_inner_nul_kept", typed(reg_type::sz, utf16le_bytes(std::u16string(u"a\0b\0", 4))), std::string("a\0b", 3)},
      {"sz_only_nuls_is_empty", typed(reg_type::sz, utf16le_bytes(std::u16string(u"\0\0", 2))), ""},
      {"sz_no_bytes_is_empty", typed(reg_type::sz, {}), ""},
      {"sz_odd_trailing_byte_ignored", typed(reg_type::sz, plus(utf16le_bytes(u"ab"), {0x63})), "ab"},
      {"sz_single_byte_is_empty", typed(reg_type::sz, {0x41}), ""},
      {"sz_non_ascii", typed(reg_type::sz, utf16le_bytes(u"ñandú 日本")), "ñandú 日本"},
      {"sz_surrogate_pair", typed(reg_type::sz, utf16le_bytes(u"\U0001F600")), "\xF0\x9F\x98\x80"},
      {"sz_lone_high_surrogate", typed(reg_type::sz, {0x41, 0x00, 0x00, 0xD8, 0x42, 0x00}), "A\xEF\xBF\xBD" "B"},
      {"sz_lone_low_surrogate", typed(reg_type::sz, {0x00, 0xDC}), "\xEF\xBF\xBD"},
      {"sz_high_surrogate_at_end", typed(reg_type::sz, {0x41, 0x00, 0x3D, 0xD8}), "A\xEF\xBF\xBD"},
      {"sz_reversed_pair_is_two_replacements", typed(reg_type::sz, {0x00, 0xDE, 0x3D, 0xD8}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"sz_surrogate_then_nul_trimmed", typed(reg_type::sz, {0x00, 0xD8, 0x00, 0x00}), "\xEF\xBF\xBD"},
      {"expand_sz_not_expanded", typed(reg_type::expand_sz, utf16le_bytes(std::u16string(u"%SystemRoot%\\x\0", 15))),
       "%SystemRoot%\\x"},
      {"multi_sz_two_strings", typed(reg_type::multi_sz, utf16le_bytes(std::u16string(u"guid-a\0guid-b\0\0", 15))),
       "guid-a\nguid-b"},
      {"multi_sz_empty_inner_string", typed(reg_type::multi_sz, utf16le_bytes(std::u16string(u"a\0\0b\0\0", 6))), "a\n\nb"},
      {"multi_sz_one_string", typed(reg_type::multi_sz, utf16le_bytes(std::u16string(u"a\0\0", 3))), "a"},
      {"none", typed(reg_type::none, utf16le_bytes(u"x")), std::nullopt},
      {"binary", typed(reg_type::binary, utf16le_bytes(u"x")), std::nullopt},
      {"dword", typed(reg_type::dword, {0x31, 0x00, 0x32, 0x00}), std::nullopt},
      {"dword_big_endian", typed(reg_type::dword_big_endian, {0, 0, 0, 1}), std::nullopt},
      {"link", typed(reg_type::link, utf16le_bytes(u"x")), std::nullopt},
      {"qword", typed(reg_type::qword, {1, 0, 0, 0, 0, 0, 0, 0}), std::nullopt},
      {"unknown_type_number", registry_value{0xFFFF0001u, utf16le_bytes(u"x")}, std::nullopt},
  };
  for (const text_case& c : cases) {
    // Empty text and nullopt are different answers. A string type with no bytes gives "", but a
    // type that is not a string gives nullopt even when its bytes would read as text, as 31 00 32
    // 00 would read "12".
    EXPECT_EQ(decode_registry_text(c.value), c.expected) << c.name;
  }
}

TEST(RegistryText, LongValueDecodedWhole) {
  // 100000 units are more than a 16-bit count can hold, so a length cut to that size would show.
  const std::u16string long_text(100000, u'x');
  EXPECT_EQ(decode_registry_text(typed(reg_type::sz, utf16le_bytes(long_text))), std::string(100000, 'x'));
}

// The expected number is not optional: a malformed value and a stored zero both decode to 0, and a
// caller cannot tell them apart.
struct dword_case {
  const char* name;
  registry_value value;
  std::uint32_t expected;
};

TEST(RegistryDword, DecodesEveryCase) {
  // Four different bytes fix the place of each one: 01 02 03 04 is 0x04030201 as dword and
  // 0x01020304 as dword_big_endian. The length must be exactly four, so longer data is not cut
  // down to fit, and the type must match too: DB 0E 00 00 is 3803 as a dword but 0 as binary or
  // none.
  const dword_case cases[] = {
      {"little_endian", typed(reg_type::dword, {0xDB, 0x0E, 0x00, 0x00}), 3803},
      {"big_endian", typed(reg_type::dword_big_endian, {0x00, 0x00, 0x0E, 0xDB}), 3803},
      {"little_endian_all_bytes", typed(reg_type::dword, {0x01, 0x02, 0x03, 0x04}), 0x04030201},
      {"big_endian_all_bytes", typed(reg_type::dword_big_endian, {0x01, 0x02, 0x03, 0x04}), 0x01020304},
      {"largest", typed(reg_type::dword, {0xFF, 0xFF, 0xFF, 0xFF}), 4294967295u},
      {"high_bit", typed(reg_type::dword, {0x00, 0x00, 0x00, 0x80}), 0x80000000u},
      {"dword_three_bytes", typed(reg_type::dword, {0xDB, 0x0E, 0x00}), 0},
      {"dword_five_bytes", typed(reg_type::dword, {0xDB, 0x0E, 0x00, 0x00, 0x00}), 0},
      {"dword_eight_bytes", typed(reg_type::dword, {0xDB, 0x0E, 0, 0, 0, 0, 0, 0}), 0},
      {"dword_empty", typed(reg_type::dword, {}), 0},
      {"big_endian_two_bytes", typed(reg_type::dword_big_endian, {0x0E, 0xDB}), 0},
      {"qword", typed(reg_type::qword, {0xDB, 0x0E, 0, 0, 0, 0, 0, 0}), 0},
      {"binary_four_bytes", typed(reg_type::binary, {0xDB, 0x0E, 0x00, 0x00}), 0},
      {"binary_three_bytes", typed(reg_type::binary, {0xDB, 0x0E, 0x00}), 0},
      {"sz_of_a_number", typed(reg_type::sz, utf16le_bytes(u"38")), 0},
      {"none_four_bytes", typed(reg_type::none, {0xDB, 0x0E, 0x00, 0x00}), 0},
  };
  for (const dword_case& c : cases) {
    EXPECT_EQ(decode_registry_dword(c.value), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quillane
