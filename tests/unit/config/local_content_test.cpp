/*
 * Checks the built-in page on its way from the compressed asset table to a response. AssetTable
 * finds a page by its exact key and brotli_decode unpacks it; prepare_local_response then answers
 * any path with that page, puts a new nonce in place of the placeholder and writes the same nonce
 * into the policy. The tests follow those steps, first the stored page and the decoder, then whole
 * responses, and finally policy_with_sources on its own with a fixed nonce.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app_config.h"
#include "asset_table.h"
#include "local_response.h"

namespace quillane {
namespace {

// This test program links the fallback page built for the host "quillane.example".
constexpr std::string_view test_host = "quillane.example";

// Splits at a semicolon followed by one space, so "a; b" gives a and b. An empty policy gives one
// empty string, and a separator at the end leaves an empty last element, so stray separators show
// up in a comparison.
std::vector<std::string> directives_of(const std::string& policy) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    const std::size_t end = policy.find("; ", start);
    out.push_back(policy.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 2;
  }
  return out;
}

// Reads the nonce of the first style element, from after the opening quote up to the next one. It
// is empty when there is no such element, which callers must check before they use it.
std::string nonce_in_body(const std::string& body) {
  const std::string marker = "<style nonce=\"";
  const std::size_t at = body.find(marker);
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t begin = at + marker.size();
  return body.substr(begin, body.find('"', begin) - begin);
}

TEST(FallbackPage, ReadsAsDescribed) {
  const AssetTable table(embedded_assets());
  const auto page = table.lookup("/index.html");
  ASSERT_TRUE(page);
  const std::string& text = *page;
  // In document order.
  const std::string in_order[] = {
      "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n",
      "<meta charset=\"utf-8\">",
      "<title>Montavel Quillane</title>",
      "<style nonce=\"" + std::string(style_nonce_placeholder) + "\">",
      "html, body { height: 100%; margin: 0; }",
      "body { display: grid; place-items: center; background: #0B1220; color: #E8EEF7; "
      "font: 15px/1.5 Inter, \"Segoe UI\", system-ui, sans-serif; text-align: center; }",
      "h1 { font-size: 18px; font-weight: 600; margin: 0 0 8px; }",
      "p { margin: 0; color: #94A6BF; }",
      "</style>\n</head>\n<body>\n<main>\n",
      "<h1>Montavel Quillane</h1>",
      "<p>Conectando con " + std::string(test_host) + "\u2026</p>",
      "</main>\n</body>\n</html>",
  };
  // Each search starts where the last piece ended, so the pieces must come in this order without
  // overlapping. Text between two pieces would go unnoticed, but not after the last: at must then
  // equal the page's length.
  std::size_t at = 0;
  for (const auto& piece : in_order) {
    const std::size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
    at = found + piece.size();
  }
  EXPECT_EQ(at, text.size()) << "nothing after </html>, not even a line feed";
  for (const char* absent : {"<script", "<img", "<link", "<form", "<iframe", "<frame", "\r", "@QUILLANE"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  // The first and the last occurrence are the same, so there is just one, and replacing one is
  // enough to fill in the nonce.
  EXPECT_EQ(text.find(style_nonce_placeholder), text.rfind(style_nonce_placeholder)) << "one placeholder";
  EXPECT_TRUE(table.inline_digests("/index.html").empty());
}

TEST(FallbackPage, HasTheApplicationsBackgroundColour) {
  // The window shows the configuration's colour until a page paints; the fallback page is the
  // application's own look, so the two agree and nothing changes colour when it appears.
  const AssetTable table(embedded_assets());
  // value() throws when the page is missing, which fails the test before anything is compared.
  const std::string page = table.lookup("/index.html").value();
  const rgb_colour colour = application_config().background_colour;
  char expected[32];
  // Two upper-case hex digits for each channel, as the page writes them: 11, 18 and 32 give
  // #0B1220. A page in lower case would not match.
  std::snprintf(expected, sizeof expected, "background: #%02X%02X%02X;", colour.red, colour.green, colour.blue);
  EXPECT_NE(page.find(expected), std::string::npos) << expected;
}

// The table itself neither adds a slash nor maps "/" to the page nor ignores case. Answering other
// paths with the page is left to prepare_local_response.
TEST(AssetTable, LookupByExactKey) {
  const AssetTable table(embedded_assets());
  for (const char* key : {"/", "index.html", "/INDEX.HTML", "/index.html/", "", "/x/y.js"}) {
    EXPECT_FALSE(table.lookup(key)) << key;
    EXPECT_TRUE(table.inline_digests(key).empty()) << key;
  }
}

TEST(Brotli, BadStreamsDecodeToNothing) {
  const auto stored = embedded_assets().front().brotli;
  // The untouched stream must decode first; otherwise the damaged copies would prove nothing by
  // failing.
  ASSERT_TRUE(brotli_decode(stored));
  const std::vector<std::uint8_t> whole(stored.begin(), stored.end());
  const std::vector<std::uint8_t> truncated(whole.begin(), whole.end() - 1);
  std::vector<std::uint8_t> trailing = whole;
  // The stream is complete before this byte, so the decoder has to notice that input is left over.
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff};
  const std::vector<std::uint8_t> empty;
  for (const std::vector<std::uint8_t>* stream : {&truncated, &garbage, &empty}) {
    EXPECT_FALSE(brotli_decode(*stream));
  }
  EXPECT_FALSE(brotli_decode(trailing));
}

// At the quality the build compresses the page with.
TEST(Brotli, DecodesWhatTheEncoderWrote) {
  std::string big;
  // Varied but repeatable digits, beginning "0 7919 15838 ", past 100000 bytes. Each round adds at
  // least two characters, so i stays at 50000 or less and the product fits an int.
  for (int i = 0; big.size() < 100000; ++i) {
    big += std::to_string(i * 7919 % 104729) + ' ';
  }
  for (const std::string& input : {std::string(), std::string("a"), big}) {
    std::vector<std::uint8_t> encoded(BrotliEncoderMaxCompressedSize(input.size()) + 16);
    // Goes in as the room available and comes back as the length written.
    std::size_t encoded_size = encoded.size();
    ASSERT_TRUE(BrotliEncoderCompress(QUILLANE_ASSET_BROTLI_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, input.size(),
                                      reinterpret_cast<const std::uint8_t*>(input.data()), &encoded_size,
                                      encoded.data()));
    // Without this cut, the unused end of the buffer would count as trailing bytes, which the
    // decoder refuses.
    encoded.resize(encoded_size);
    EXPECT_EQ(brotli_decode(encoded), input) << input.size();
  }
}

TEST(LocalContent, EveryPathAnswersThePage) {
  const AssetTable table(embedded_assets());
  const std::string policy = application_config().content_security_policy;
  const std::string stored = table.lookup("/index.html").value();
  // Paths for scripts and images, an unknown one and even an empty one get the page as HTML.
  for (const char* path : {"/", "/index.html", "/x/y.js", "/img/logo.png", "/missing", "", "/index.html/x"}) {
    const auto response = prepare_local_response(table, path, policy);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->content_type, "text/html") << path;
    const std::string nonce = nonce_in_body(response->body);
    ASSERT_FALSE(nonce.empty()) << path;
    std::string expected = stored;
    // Builds the expected body from the stored page and the nonce that was found, so the
    // comparison proves that nothing else was changed.
    expected.replace(expected.find(style_nonce_placeholder), style_nonce_placeholder.size(), nonce);
    EXPECT_EQ(response->body, expected) << path;
  }
}

TEST(LocalContent, PolicyHeaderCarriesTheResponsesNonce) {
  const AssetTable table(embedded_assets());
  const std::string policy = application_config().content_security_policy;
  std::set<std::string> nonces;
  for (int i = 0; i < 2; ++i) {
    const auto response = prepare_local_response(table, "/", policy);
    ASSERT_TRUE(response);
    const std::string nonce = nonce_in_body(response->body);
    // 144 bits in base64; at least 128 bits whatever the encoding.
    EXPECT_EQ(nonce.size(), 24U);
    EXPECT_EQ(nonce.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
              std::string::npos);
    // Built with the nonce read from the body: a header with a different one would make the
    // browser reject the page's own style.
    const std::vector<std::string> expected{
        "default-src 'self'",
        "style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "'",
        "img-src 'self' data:",
        "script-src 'self'",
    };
    EXPECT_EQ(directives_of(response->content_security_policy), expected);
    nonces.insert(nonce);
  }
  EXPECT_EQ(nonces.size(), 2U) << "each response has its own nonce";
}

// An empty policy stays empty: the nonce is not turned into a policy of its own, and the page is
// still served.
TEST(LocalContent, NoPolicyNoHeader) {
  const AssetTable table(embedded_assets());
  const auto response = prepare_local_response(table, "/", "");
  ASSERT_TRUE(response);
  EXPECT_TRUE(response->content_security_policy.empty());
}

TEST(LocalContent, MissingPageIsAnErrorNotACrash) {
  // With no assets there is no page to fall back on, so the result is empty even for "/".
  const AssetTable empty_table(std::span<const embedded_asset>{});
  EXPECT_FALSE(prepare_local_response(empty_table, "/", "default-src 'self'"));
}

// digests are the script hashes to add, already in their quotes; expected is the whole resulting
// policy.
struct policy_case {
  const char* what;
  const char* policy;
  std::vector<std::string_view> digests;
  const char* expected;
};

TEST(LocalContent, PolicyWithSources) {
  // A style-src of its own replaces default-src for styles, so a new one must first copy those
  // sources: "default-src 'self' data:" leads to "style-src 'self' data: 'nonce-N'". With neither
  // directive present, the nonce stands alone.
  const policy_case cases[] = {
      {"nonce after the configured sources", "default-src 'self'; style-src 'self' 'unsafe-inline'", {},
       "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-N'"},
      {"directive names are case-insensitive", "STYLE-SRC 'self'", {}, "STYLE-SRC 'self' 'nonce-N'"},
      {"missing style-src starts from default-src", "default-src 'self' data:; img-src *", {},
       "default-src 'self' data:; img-src *; style-src 'self' data: 'nonce-N'"},
      {"neither directive", "img-src *", {}, "img-src *; style-src 'nonce-N'"},
      {"spacing and empty directives tidied", "  default-src 'self' ;; style-src 'self';  ", {},
       "default-src 'self'; style-src 'self' 'nonce-N'"},
      {"digests go to script-src", "script-src 'self'; style-src 'self'", {"'sha256-abc'", "'sha256-def'"},
       "script-src 'self' 'sha256-abc' 'sha256-def'; style-src 'self' 'nonce-N'"},
      {"style-src-elem is not style-src", "style-src-elem 'self'", {},
       "style-src-elem 'self'; style-src 'nonce-N'"},
  };
  for (const auto& c : cases) {
    // The fixed nonce N makes the result predictable, so the whole text can be compared, spacing
    // included.
    EXPECT_EQ(policy_with_sources(c.policy, "N", c.digests), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quillane
