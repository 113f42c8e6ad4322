// Replays every input kept under tests/fuzz/regressions/<target>/ through the same check
// that the fuzz target runs, so a fault found once by fuzzing stays fixed in every build.
#include "fuzz_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quillane::fuzz {
namespace {

void replay(const std::string& target, std::string (*check)(std::string_view)) {
  const auto folder = std::filesystem::path(QUILLANE_FUZZ_REGRESSIONS_DIR) / target;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::ostringstream input;
    input << file.rdbuf();
    EXPECT_EQ(check(input.str()), "") << entry.path();
  }
}

#ifdef _WIN32
// The regression files are read from the source tree on the Linux builds.
#define QUILLANE_REGRESSIONS(name) DISABLED_##name
#else
#define QUILLANE_REGRESSIONS(name) name
#endif

TEST(fuzz_regressions, QUILLANE_REGRESSIONS(url)) { replay("url", check_url_input); }
TEST(fuzz_regressions, QUILLANE_REGRESSIONS(url_paths)) { replay("url_paths", check_url_paths_input); }
TEST(fuzz_regressions, QUILLANE_REGRESSIONS(bridge)) { replay("bridge", check_bridge_input); }
TEST(fuzz_regressions, QUILLANE_REGRESSIONS(navigation)) { replay("navigation", check_navigation_input); }
TEST(fuzz_regressions, QUILLANE_REGRESSIONS(command)) { replay("command", check_command_input); }

TEST(fuzz_checks, utf8_validation) {
  const std::string_view valid[] = {"", "a", "\u00E9", "\u20AC", "\U0001F600", "\uFFFD", "\U0010FFFF"};
  const std::string_view invalid[] = {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                      "\xF8\x88\x80\x80\x80", "\xFF", "a\xE2\x82"};
  for (const auto text : valid) EXPECT_TRUE(is_valid_utf8(text)) << text;
  for (const auto text : invalid) EXPECT_FALSE(is_valid_utf8(text)) << text;
}

}  // namespace
}  // namespace quillane::fuzz
