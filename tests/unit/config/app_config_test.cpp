#include "app_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "huella.h"

namespace quillane {
namespace {

TEST(ApplicationConfig, IdentityAndPolicy) {
  const ApplicationConfig config = make_application_config("com.example.quillane");
  EXPECT_EQ(config.display_name, "Quillane");
  EXPECT_EQ(config.version_text, QUILLANE_TEST_VERSION);
  EXPECT_EQ(config.version, (semantic_version{QUILLANE_TEST_VERSION_MAJOR, QUILLANE_TEST_VERSION_MINOR,
                                              QUILLANE_TEST_VERSION_PATCH, "", ""}));
  EXPECT_EQ(config.identifier, "com.example.quillane");
  EXPECT_EQ(config.package_name, "quillane-desktop");
  EXPECT_EQ(config.author, "Montavel");
  EXPECT_EQ(config.description, "Envoltorio de escritorio de Montavel Quillane");
  EXPECT_TRUE(config.windows.empty());
  EXPECT_EQ(config.content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'");
  EXPECT_TRUE(config.freeze_prototype);
  EXPECT_TRUE(config.extra_response_headers.empty());
  EXPECT_EQ(config.runtime_mode, webview_runtime_mode::system_default);
  EXPECT_EQ(config.icon_files, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                         "icons/128x128@2x.png", "icons/icon.ico"}));
}

TEST(ApplicationConfig, BuildIdentifierIsReverseDns) {
  const ApplicationConfig config = application_config();
  EXPECT_FALSE(config.identifier.empty());
  EXPECT_NE(config.identifier.find('.'), std::string::npos);
  EXPECT_EQ(config.identifier.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ /"), std::string::npos);
}

// The application's own version and the client version the page is told are independent.
TEST(ApplicationConfig, VersionIsIndependentOfClientVersion) {
  EXPECT_EQ(application_config().version_text, QUILLANE_TEST_VERSION);
  EXPECT_EQ(client_version, "1.0.0");
}

TEST(ApplicationConfig, DefaultWindowIconIs16By16Rgba) {
  const ApplicationConfig config = application_config();
  EXPECT_EQ(config.default_window_icon.width, 16U);
  EXPECT_EQ(config.default_window_icon.height, 16U);
  // 16 * 16 pixels * 4 bytes = 1024.
  ASSERT_EQ(config.default_window_icon.pixels.size(), 1024U);
  // Compares addresses, not contents: the configuration must refer to the shared pixel data and
  // not hold a copy.
  EXPECT_EQ(config.default_window_icon.pixels.data(), default_window_icon_rgba().data());
}

struct version_case {
  const char* text;
  std::optional<semantic_version> expected;
};

// In "1.0.0-alpha-2.0" only the first hyphen separates; the later one belongs to the pre-release.
// A leading zero fails in a numeric pre-release part ("1.0.1-01") but passes after the plus sign.
// The last case exceeds 64 bits, so it must be refused rather than wrapped.
TEST(SemanticVersion, Parses) {
  const version_case cases[] = {
      {"1.0.1", semantic_version{1, 0, 1, "", ""}},
      {"0.0.0", semantic_version{0, 0, 0, "", ""}},
      {"10.20.30", semantic_version{10, 20, 30, "", ""}},
      {"1.0.0-rc.1", semantic_version{1, 0, 0, "rc.1", ""}},
      {"1.0.0-alpha-2.0", semantic_version{1, 0, 0, "alpha-2.0", ""}},
      {"1.0.0+build.5", semantic_version{1, 0, 0, "", "build.5"}},
      {"1.0.0-beta+exp.sha.5114f85", semantic_version{1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+001", semantic_version{1, 0, 0, "", "001"}},  // leading zeros are fine in build metadata
      {"", std::nullopt},
      {"1.0", std::nullopt},
      {"1.0.1.0", std::nullopt},
      {"01.0.1", std::nullopt},
      {"1.00.1", std::nullopt},
      {"1.0.-1", std::nullopt},
      {"1..1", std::nullopt},
      {"v1.0.1", std::nullopt},
      {"1.0.1-", std::nullopt},
      {"1.0.1+", std::nullopt},
      {"1.0.1-01", std::nullopt},
      {"1.0.1-a..b", std::nullopt},
      {"1.0.1-a_b", std::nullopt},
      {"1.0.99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    // The streamed text names the failing case, since the loop carries on after a mismatch.
    EXPECT_EQ(parse_semantic_version(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace quillane
