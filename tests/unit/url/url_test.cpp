// What the navigation policy, the notification bridge and startup read of a parsed URL, and
// the application/x-www-form-urlencoded parser the bridge decodes its query with. The
// Standard's own cases run through the conformance runner beside this file.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "url.h"

namespace quillane {
namespace {

struct read_case {
  const char* name;
  const char* input;
  const char* scheme;
  const char* host;
  bool has_host;
  const char* query;
  bool has_query;
  const char* href;
};

// The four readings the policy and the bridge depend on.
const read_case read_cases[] = {
    {"app_address", "https://quillane.montavel.com/?qx_client=desktop", "https", "quillane.montavel.com", true,
     "qx_client=desktop", true, "https://quillane.montavel.com/?qx_client=desktop"},
    {"scheme_and_host_lower_case", "HTTPS://Quillane.MONTAVEL.com:8443/A?B#C", "https", "quillane.montavel.com", true,
     "B", true, "https://quillane.montavel.com:8443/A?B#C"},
    {"default_port_dropped", "http://example.com:80/", "http", "example.com", true, "", false,
     "http://example.com/"},
    {"trailing_dot_kept", "https://quillane.montavel.com./", "https", "quillane.montavel.com.", true, "", false,
     "https://quillane.montavel.com./"},
    {"international_host_in_ascii", "https://B\xC3\xBC" "cher.example/", "https", "xn--bcher-kva.example", true, "",
     false, "https://xn--bcher-kva.example/"},
    {"ipv4_normalised", "http://0x7f.1/", "http", "127.0.0.1", true, "", false, "http://127.0.0.1/"},
    {"ipv4_octal_and_short_form", "http://0300.0250.1/", "http", "192.168.0.1", true, "", false,
     "http://192.168.0.1/"},
    {"ipv4_single_number", "http://4294967295/", "http", "255.255.255.255", true, "", false,
     "http://255.255.255.255/"},
    {"ipv6_longest_zero_run_compressed", "http://[1:0:0:2:0:0:0:3]/", "http", "[1:0:0:2::3]", true, "", false,
     "http://[1:0:0:2::3]/"},
    {"ipv6_first_of_equal_runs_compressed", "http://[1:0:0:2:0:0:3:4]/", "http", "[1::2:0:0:3:4]", true, "", false,
     "http://[1::2:0:0:3:4]/"},
    {"ipv6_in_brackets", "http://[0:0:0:0:0:0:0:1]:8080/x", "http", "[::1]", true, "", false,
     "http://[::1]:8080/x"},
    {"ipv6_embedded_ipv4", "https://[::FFFF:192.168.0.1]/", "https", "[::ffff:c0a8:1]", true, "", false,
     "https://[::ffff:c0a8:1]/"},
    {"bridge_address", "quillane-notify://show?title=Hola&body=Nuevo%20mensaje", "quillane-notify", "show", true,
     "title=Hola&body=Nuevo%20mensaje", true, "quillane-notify://show?title=Hola&body=Nuevo%20mensaje"},
    {"bridge_without_query", "quillane-notify://show", "quillane-notify", "show", true, "", false,
     "quillane-notify://show"},
    {"bridge_empty_query", "quillane-notify://show?", "quillane-notify", "show", true, "", true,
     "quillane-notify://show?"},
    {"query_stops_at_fragment", "quillane-notify://show?title=a#b", "quillane-notify", "show", true, "title=a", true,
     "quillane-notify://show?title=a#b"},
    {"opaque_host_keeps_case", "Quillane-Notify://SHOW/", "quillane-notify", "SHOW", true, "", false,
     "quillane-notify://SHOW/"},
    {"bridge_without_host", "quillane-notify:show?title=x", "quillane-notify", "", false, "title=x", true,
     "quillane-notify:show?title=x"},
    {"about_blank", "about:blank", "about", "", false, "", false, "about:blank"},
    {"mailto", "mailto:someone@example.com", "mailto", "", false, "", false, "mailto:someone@example.com"},
    {"file", "file:///C:/x", "file", "", true, "", false, "file:///C:/x"},
    {"local_content", "quillane://localhost/index.html", "quillane", "localhost", true, "", false,
     "quillane://localhost/index.html"},
    {"surrounding_space_and_tabs", "  ht\ttps://exa\nmple.com/  ", "https", "example.com", true, "", false,
     "https://example.com/"},
};

// Inputs printed with control and non-ASCII bytes escaped, so test names stay on one line.
void print_input(const char* input, std::ostream* os) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // Stops at the terminating NUL, so an input in these tables cannot carry one inside.
  for (const char* p = input; *p != '\0'; ++p) {
    // Where char is signed, a byte such as 0xC3 is negative: it would compare as below 0x20 by
    // accident and give a negative index into the digits.
    const auto byte = static_cast<unsigned char>(*p);
    // Escapes the control bytes, DEL (0x7F) and everything above it. For 0xC3 the high half is 12
    // and the low half 3, which prints \xC3.
    if (byte < 0x20 || byte >= 0x7F) {
      *os << "\\x" << hex[byte >> 4] << hex[byte & 0x0F];
    } else {
      *os << *p;
    }
  }
}

void PrintTo(const read_case& c, std::ostream* os) { print_input(c.input, os); }

// Adds nothing to the base class; it exists to give this table a suite of its own.
class url_reads : public testing::TestWithParam<read_case> {};

TEST_P(url_reads, scheme_host_query_and_href) {
  const read_case& c = GetParam();
  const auto parsed = parse_url(c.input);
  // The values below are read through the result, so a failed parse has to end the test here. The
  // message is evaluated only in that case.
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed->scheme(), c.scheme);
  EXPECT_EQ(parsed->host(), c.host);
  EXPECT_EQ(parsed->has_host(), c.has_host);
  EXPECT_EQ(parsed->query(), c.query);
  EXPECT_EQ(parsed->has_query(), c.has_query);
  EXPECT_EQ(parsed->href(), c.href);
}

INSTANTIATE_TEST_SUITE_P(table, url_reads, testing::ValuesIn(read_cases),
                         [](const testing::TestParamInfo<read_case>& param_info) { return std::string(param_info.param.name); });

struct failure_case {
  const char* name;
  const char* input;
};

const failure_case failure_cases[] = {
    {"empty", ""},
    {"no_scheme", "quillane.montavel.com/"},
    {"empty_host", "https:///"},
    {"space_in_host", "https://quillane montavel.com/"},
    {"port_out_of_range", "https://quillane.montavel.com:65536/"},
    {"port_not_a_number", "https://quillane.montavel.com:44x/"},
    {"ipv4_out_of_range", "http://256.256.256.256/"},
    {"unclosed_ipv6", "http://[::1/"},
    {"bad_idna", "https://xn--a.\xC3\x9F/"},
    {"credentials_without_host", "https://user@/"},
};

void PrintTo(const failure_case& c, std::ostream* os) { print_input(c.input, os); }

class url_failures : public testing::TestWithParam<failure_case> {};

TEST_P(url_failures, give_an_invalid_url_error_with_a_description) {
  const auto parsed = parse_url(GetParam().input);
  // If the input parses after all, the href printed shows what it was taken for.
  ASSERT_FALSE(parsed.ok()) << parsed->href();
  // All these failures share one code, whatever the cause; only the message can tell them apart,
  // and its wording is left free.
  EXPECT_EQ(parsed.error().code, error_code::invalid_url);
  EXPECT_FALSE(parsed.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(table, url_failures, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<failure_case>& param_info) { return std::string(param_info.param.name); });

TEST(url_parse, invalid_utf8_is_read_with_replacement_characters) {
  // The literal is split after \xFF because a hex escape takes every hex digit that follows, and b
  // is one. The \xC3 at the end opens a two-byte character that never comes.
  const auto parsed = parse_url("https://example.com/a\xFF" "b?\xC3");
  ASSERT_TRUE(parsed.ok());
  // Each bad byte becomes U+FFFD, whose UTF-8 form EF BF BD is then percent-encoded, in the path
  // and in the query alike.
  EXPECT_EQ(parsed->href(), "https://example.com/a%EF%BF%BDb?%EF%BF%BD");
}

TEST(url_parse, relative_reference_against_a_base) {
  const auto base = parse_url("https://quillane.montavel.com/a/b?q#f");
  ASSERT_TRUE(base.ok());
  // From /a/b the last segment is dropped, the two dots go up from /a/ to the root, and c is added
  // there, giving /c. The base's query and fragment do not carry over.
  const auto parsed = parse_url("../c?x", &base.value());
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->href(), "https://quillane.montavel.com/c?x");
}

// --- application/x-www-form-urlencoded ---------------------------------------------------

using pairs = std::vector<std::pair<std::string, std::string>>;

// The expected pairs are a list and not a map, since order and repeated names are part of the
// result.
struct form_case {
  const char* name;
  const char* input;
  pairs expected;
};

// Pieces are split at & and = before anything is decoded, so %26 and %3D end up inside a value.
// Plus signs turn into spaces before percent decoding, which is why %2B remains a plus. Bad UTF-8
// is replaced by the longest valid beginning: E2 82 is a cut-off character and gives one
// replacement, while in ED A0 80 the A0 may not follow ED, so each of the three bytes gives its
// own.
const form_case form_cases[] = {
    {"empty", "", {}},
    {"empty_pieces_skipped", "&&a=1&&", {{"a", "1"}}},
    {"order_and_repeats_kept", "title=a&body=b&title=c", {{"title", "a"}, {"body", "b"}, {"title", "c"}}},
    {"no_equals_gives_empty_value", "body", {{"body", ""}}},
    {"split_at_first_equals", "a==b=c", {{"a", "=b=c"}}},
    {"empty_name", "=x", {{"", "x"}}},
    {"plus_is_space", "title=a+b", {{"title", "a b"}}},
    {"encoded_plus_stays_plus", "title=a%2Bb", {{"title", "a+b"}}},
    {"lone_percent_stays", "title=100%", {{"title", "100%"}}},
    {"percent_before_non_hex_stays", "title=%zz%4", {{"title", "%zz%4"}}},
    {"hex_either_case", "t=%c3%A9", {{"t", "\xC3\xA9"}}},
    {"invalid_utf8_becomes_replacement", "title=%FF", {{"title", "\xEF\xBF\xBD"}}},
    {"truncated_sequence_becomes_one_replacement", "t=%E2%82x", {{"t", "\xEF\xBF\xBDx"}}},
    {"encoded_surrogate_is_three_invalid_bytes", "t=%ED%A0%80", {{"t", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},
    {"overlong_form_rejected", "t=%C0%AF", {{"t", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
    {"encoded_name", "%74itle=x", {{"title", "x"}}},
    {"encoded_ampersand_and_equals", "a=%26%3D", {{"a", "&="}}},
    {"four_byte_character", "t=%F0%9F%98%80", {{"t", "\xF0\x9F\x98\x80"}}},
};

void PrintTo(const form_case& c, std::ostream* os) { print_input(c.input, os); }

class form_urlencoded : public testing::TestWithParam<form_case> {};

TEST_P(form_urlencoded, parses_to_pairs) { EXPECT_EQ(parse_form_urlencoded(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(table, form_urlencoded, testing::ValuesIn(form_cases),
                         [](const testing::TestParamInfo<form_case>& param_info) { return std::string(param_info.param.name); });

TEST(form_urlencoded_serializer, round_trips_through_the_parser) {
  // The values hold the characters that have a meaning in the format, and the last pair is empty
  // on both sides.
  const pairs original = {{"title", "a b+c&d=e"}, {"body", "\xC3\xA9~*"}, {"", ""}};
  const std::string text = serialize_form_urlencoded(original);
  // A space is written as a plus and a real plus as %2B; the tilde is encoded and the asterisk is
  // not. The empty pair is written as a lone equals sign, which keeps it from being skipped as an
  // empty piece when read back.
  EXPECT_EQ(text, "title=a+b%2Bc%26d%3De&body=%C3%A9%7E*&=");
  EXPECT_EQ(parse_form_urlencoded(text), original);
}

// The rest of the record's state: a fragment that is empty but present, an opaque path, the
// special schemes (which decide how a URL is parsed and serialised).
TEST(url_record, fragment_opaque_path_and_special_scheme) {
  struct row {
    const char* input;
    bool has_fragment;
    bool has_opaque_path;
    bool special;
  };
  const row rows[] = {
      {"https://a.example/", false, false, true},
      {"https://a.example/#", true, false, true},
      {"https://a.example/#x", true, false, true},
      {"HTTP://a.example/", false, false, true},
      {"ws://a.example/", false, false, true},
      {"wss://a.example/", false, false, true},
      {"ftp://a.example/", false, false, true},
      {"file:///tmp/x", false, false, true},
      {"mailto:someone@example.net", false, true, false},
      {"javascript:alert(1)#", true, true, false},
      {"quillane://localhost/", false, false, false},
      {"blob:https://a.example/0f6c1d6e", false, true, false},
  };
  for (const row& r : rows) {
    const auto parsed = parse_url(r.input);
    // An input that does not parse ends the whole test, while a wrong flag below only marks its
    // row.
    ASSERT_TRUE(parsed.ok()) << r.input;
    EXPECT_EQ(parsed->has_fragment(), r.has_fragment) << r.input;
    EXPECT_EQ(parsed->has_opaque_path(), r.has_opaque_path) << r.input;
    EXPECT_EQ(parsed->is_special(), r.special) << r.input;
  }
}

// The host parser on its own, as for a special URL: domains to ASCII, IPv4 in every form the
// Standard reads, IPv6 compressed; an empty, forbidden or out-of-range host fails.
TEST(parse_host, serialises_domains_and_addresses_and_refuses_bad_hosts) {
  // 4294967295 is 2^32 - 1, the largest address. %31%32%37 decodes to 127 before the host is
  // examined, so the result is read as IPv4. The second literal is split because the a after \xB1
  // would count as another hex digit.
  const std::pair<const char*, const char*> good[] = {
      {"EXAMPLE.com", "example.com"},
      {"ma\xC3\xB1" "ana.example", "xn--maana-pta.example"},
      {"0x7f.1", "127.0.0.1"},
      {"4294967295", "255.255.255.255"},
      {"%31%32%37.0.0.1", "127.0.0.1"},
      {"[0:0:0:0:0:0:0:1]", "[::1]"},
  };
  for (const auto& [input, host] : good) {
    const auto parsed = parse_host(input);
    ASSERT_TRUE(parsed.ok()) << input << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, host) << input;
  }
  for (const char* input : {"", "a b", "a<b", "4294967296", "1.2.3.256", "[::1", "%zz"}) {
    EXPECT_FALSE(parse_host(input).ok()) << input;
  }
}

}  // namespace
}  // namespace quillane
