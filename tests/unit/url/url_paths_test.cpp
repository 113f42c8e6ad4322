// The parser's fast path: the addresses the program meets take it and come out as the state
// machine gives them; the inputs it cannot treat in one pass are left to the state machine. The
// conformance runner holds both paths to the same record on every conformance case, and the
// fuzz target fuzz_url_paths on any input.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "url.h"
#include "url_paths.h"

namespace quillane {
namespace {

// One address the fast path must accept, with the href expected of both paths. The name becomes
// part of the test's name, so it must be unique and made of letters, digits and underscores.
struct taken_case {
  const char* name;
  const char* input;
  const char* href;
};

// encoded_in_each_component shows that each part has its own set of characters to encode: braces
// and the double quote in the path, the apostrophe and angle brackets in the query, the backtick
// in the fragment. 1.2.3.x4 stays a domain because its last label is not a number.
const taken_case taken_cases[] = {
    {"app_address", "https://quillane.montavel.com/?qx_client=desktop",
     "https://quillane.montavel.com/?qx_client=desktop"},
    {"loopback_with_port", "http://127.0.0.1:27820/servidor?desde=escritorio#ancla",
     "http://127.0.0.1:27820/servidor?desde=escritorio#ancla"},
    {"no_path", "https://x.example", "https://x.example/"},
    {"no_path_before_query", "https://x.example?a", "https://x.example/?a"},
    {"upper_case_scheme_and_host", "HTTPS://Quillane.MONTAVEL.com/A", "https://quillane.montavel.com/A"},
    {"default_port_dropped", "wss://x.example:443/", "wss://x.example/"},
    {"empty_port", "ftp://x.example:/f", "ftp://x.example/f"},
    {"port_zero_kept", "http://x.example:0/", "http://x.example:0/"},
    {"empty_segments_kept", "http://x.example//a//", "http://x.example//a//"},
    {"encoded_in_each_component", "http://x.example/{a}\"?'<q>#`f`", "http://x.example/%7Ba%7D%22?%27%3Cq%3E#%60f%60"},
    {"percent_sequences_kept", "http://x.example/a%2Fb?c%zz", "http://x.example/a%2Fb?c%zz"},
    {"backslash_in_query_kept", "http://x.example/?a\\b#c\\d", "http://x.example/?a\\b#c\\d"},
    {"dots_inside_segments", "http://x.example/.a/a./...", "http://x.example/.a/a./..."},
    {"domain_ending_in_letters_after_digits", "http://1.2.3.x4/", "http://1.2.3.x4/"},
};

// GoogleTest finds this overload by the argument's type and prints the address instead of the
// struct's raw bytes.
void PrintTo(const taken_case& c, std::ostream* os) { *os << c.input; }

class url_fast_path_takes : public testing::TestWithParam<taken_case> {};

TEST_P(url_fast_path_takes, and_gives_the_state_machine_s_url) {
  const auto fast = url_paths::parse_fast(GetParam().input);
  // ASSERT, because the lines below dereference the result.
  ASSERT_TRUE(fast.has_value()) << GetParam().input;
  EXPECT_EQ(fast->href(), GetParam().href);
  // The state machine is called directly: parse_url may itself choose the fast path, and the
  // comparison would then prove nothing.
  const auto full = url_paths::parse_full(GetParam().input);
  ASSERT_TRUE(full.ok()) << full.error().message;
  EXPECT_EQ(full->href(), fast->href());
  // The components are compared as well as the href, since the serialised text does not show where
  // the record places their limits.
  EXPECT_EQ(full->host(), fast->host());
  EXPECT_EQ(full->port(), fast->port());
  EXPECT_EQ(full->pathname(), fast->pathname());
  EXPECT_EQ(full->query(), fast->query());
  EXPECT_EQ(full->has_query(), fast->has_query());
  EXPECT_EQ(full->fragment(), fast->fragment());
}

INSTANTIATE_TEST_SUITE_P(table, url_fast_path_takes, testing::ValuesIn(taken_cases),
                         [](const testing::TestParamInfo<taken_case>& param_info) { return std::string(param_info.param.name); });

// No expected URL is given, because the state machine's own answer serves as the reference.
struct declined_case {
  const char* name;
  const char* input;
};

// Each of these the state machine rewrites, refuses or reads in a way one pass does not.
const declined_case declined_cases[] = {
    {"credentials", "https://user:pw@x.example/"},
    {"at_sign_after_port", "https://x.example:1@y/"},
    {"backslash_in_path", "https://x.example/a\\b"},
    {"backslash_after_host", "https://x.example\\a"},
    {"third_slash", "https:///x.example/"},
    {"backslashes_for_slashes", "https:\\\\x.example/"},
    {"single_dot_segment", "https://x.example/a/./b"},
    {"double_dot_segment", "https://x.example/a/.."},
    {"encoded_dot_segment", "https://x.example/a/%2E%2e/b"},
    {"percent_in_host", "https://x%2Eexample/"},
    {"forbidden_in_host", "https://x<y.example/"},
    {"ipv6", "http://[::1]/"},
    {"ipv4_in_other_forms", "http://0x7f.1/"},
    {"ipv4_leading_zero", "http://127.0.0.01/"},
    {"ipv4_trailing_dot", "http://127.0.0.1./"},
    {"ipv4_out_of_range", "http://256.0.0.1/"},
    {"number_host", "http://2130706433/"},
    {"port_out_of_range", "http://x.example:65536/"},
    {"port_not_a_number", "http://x.example:8a/"},
    {"empty_host", "http://:80/"},
    {"space_inside", "https://x.example/a b"},
    {"leading_space", " https://x.example/"},
    {"tab_inside", "https://x.exa\tmple/"},
    {"non_ascii", "https://x.example/\xC3\xA9"},
    {"file_scheme", "file:///etc/hosts"},
    {"other_scheme", "quillane-notify://show?title=Hola"},
    {"no_slashes", "https:x.example"},
};

void PrintTo(const declined_case& c, std::ostream* os) { *os << c.input; }

class url_fast_path_declines : public testing::TestWithParam<declined_case> {};

TEST_P(url_fast_path_declines, and_leaves_it_to_the_state_machine) {
  EXPECT_FALSE(url_paths::parse_fast(GetParam().input).has_value()) << GetParam().input;
  // parse_url still gives the state machine's answer.
  const auto chosen = parse_url(GetParam().input);
  const auto full = url_paths::parse_full(GetParam().input);
  // Both must succeed or both must fail. ASSERT stops here on a difference, so the hrefs are read
  // only when each side holds a URL.
  ASSERT_EQ(chosen.ok(), full.ok());
  if (full.ok()) {
    EXPECT_EQ(chosen->href(), full->href());
  }
}

INSTANTIATE_TEST_SUITE_P(table, url_fast_path_declines, testing::ValuesIn(declined_cases),
                         [](const testing::TestParamInfo<declined_case>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quillane
