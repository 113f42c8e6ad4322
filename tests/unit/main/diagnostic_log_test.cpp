#include "diagnostic_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "navigation_rules.h"

namespace quillane {
namespace {

// Every line the log writes, whole, as the sink received it.
struct written_lines {
  std::vector<std::string> lines;
  std::uint64_t bytes = 0;
};

// The lambda shares ownership of the record, so the lines stay readable after the log is gone. The
// size given is what the destination claims to hold already; it is not added to bytes.
log_sink recording_sink(const std::shared_ptr<written_lines>& into, std::uint64_t size = 0) {
  return log_sink{[into](std::string_view line) {
                    into->lines.emplace_back(line);
                    into->bytes += line.size();
                    return true;
                  },
                  size};
}

// A time that never changes lets whole lines be compared; it takes 24 characters of each.
diagnostic_log::clock::time_point fixed_time() {
  // 2026-03-04T05:06:07.089Z
  return diagnostic_log::clock::time_point(std::chrono::milliseconds(1772600767089));
}

TEST(DiagnosticLogEscape, EachKindOfByteBecomesPrintableAscii) {
  struct row {
    std::string_view what;
    std::string input;
    std::string written;
  };
  const std::vector<row> rows = {
      {"plain text", "https://a.example/x?y=1#z", "https://a.example/x?y=1#z"},
      {"space kept", "a b", "a b"},
      {"newline", "a\nb", "a\\x0ab"},
      {"carriage return", "a\rb", "a\\x0db"},
      {"escape", "\x1b[2J", "\\x1b[2J"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"DEL", "\x7f", "\\x7f"},
      {"quote and backslash", "\"\\", "\\x22\\x5c"},
      {"two-byte character", "ma\xc3\xb1" "ana", "ma\\u00f1ana"},
      {"line separator", "\xe2\x80\xa8", "\\u2028"},
      {"beyond the BMP", "\xf0\x9f\x98\x80", "\\U0001f600"},
      {"stray continuation byte", "\x80", "\\x80"},
      {"invalid lead byte", "\xff", "\\xff"},
      {"cut sequence", "\xe2\x80", "\\xe2\\x80"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"invalid then valid", "\xff\xc3\xa9", "\\xff\\u00e9"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(escape_log_value(r.input, 512), r.written) << r.what;
  }
}

TEST(DiagnosticLogEscape, LongValueIsCutAtAWholeEscapeWithAMarker) {
  const std::string address = "https://a.example/" + std::string(1024 * 1024, 'a');
  const std::string written = escape_log_value(address, 512);
  // The limit covers the escaped text alone and the marker comes on top: 1048594 - 512 leaves
  // 1048082, and "...[1048082 more bytes]" adds 23 characters, within the 40 allowed.
  EXPECT_LE(written.size(), 512U + 40U);
  EXPECT_EQ(written.substr(0, 18), "https://a.example/");
  EXPECT_TRUE(written.ends_with("...[" + std::to_string(address.size() - 512) + " more bytes]")) << written;

  // The cut never parts an escape: of 100 newlines written 4 bytes each, 10 fit in 42.

    std::string ten;
  for (int i = 0; i < 10; ++i) ten += "\\x0a";
  // The marker counts the input bytes left out, not their escaped size: 90 newlines, though they
  // would have taken 360 bytes. Two of the 42 bytes stay unused.
  EXPECT_EQ(escape_log_value(std::string(100, '\n'), 42), ten + "...[90 more bytes]");
}

TEST(DiagnosticLog, OffByDefaultWritesNothing) {
  const diagnostic_log off;
  EXPECT_FALSE(off.on());
  off.record("navigation", {{"address", "https://a.example/"}});  // no sink to reach

  navigation_settings settings;
  EXPECT_FALSE(settings.log.on());
}

// Sets or clears the variable for one test, and puts back what was there.
class switch_variable {
 public:
  explicit switch_variable(const char* value) {
    // Copied before set() runs, because changing the environment may invalidate the pointer getenv
    // returned.
    if (const char* before = std::getenv(log_switch_variable)) m_before = before;
    set(value);
  }
  // An empty m_before means the variable was unset, so it is cleared again rather than set to an
  // empty string.
  ~switch_variable() { set(m_before ? m_before->c_str() : nullptr); }
  switch_variable(const switch_variable&) = delete;
  switch_variable& operator=(const switch_variable&) = delete;

 private:
  static void set(const char* value) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, so the rows for null and "" test the same
    // state there.
    _putenv_s(log_switch_variable, value != nullptr ? value : "");
#else
    if (value != nullptr) {
      ::setenv(log_switch_variable, value, 1);
    } else {
      ::unsetenv(log_switch_variable);
    }
#endif
  }
  std::optional<std::string> m_before;
};

TEST(DiagnosticLog, OnlyTheVariableSetToOneTurnsItOn) {
  struct row {
    const char* value;
    bool on;
  };
  for (const row r : {row{nullptr, false}, row{"", false}, row{"0", false}, row{"yes", false}, row{"true", false},
                      row{" 1", false}, row{"1", true}}) {
    // Declared inside the loop so that each row's value is undone before the next, even when an
    // ASSERT leaves the test early.
    const switch_variable set(r.value);
    int opened = 0;
    auto written = std::make_shared<written_lines>();
    const diagnostic_log log = diagnostic_log_from_environment([&opened, written] {
      ++opened;
      return std::optional<log_sink>(recording_sink(written));
    });
    const std::string shown = r.value != nullptr ? std::string("\"") + r.value + "\"" : "unset";
    EXPECT_EQ(log.on(), r.on) << shown;
    if (r.on) {
      ASSERT_EQ(written->lines.size(), 1U);
      // No clock is passed here, so the line carries the real time and only its end can be
      // compared.
      EXPECT_TRUE(written->lines[0].ends_with("Z log_started\n")) << "each run's first line";
    }
    // Off, the destination is never even opened: no empty file appears in the data folder.
    EXPECT_EQ(opened, r.on ? 1 : 0) << shown;
  }
  const switch_variable set("1");
  EXPECT_FALSE(diagnostic_log_from_environment([] { return std::optional<log_sink>(); }).on())
      << "a destination that cannot be opened leaves the log off";
}

TEST(DiagnosticLog, OneLineWithTimeEventAndQuotedFields) {
  auto written = std::make_shared<written_lines>();
  const diagnostic_log log(recording_sink(written), diagnostic_log::size_limit, fixed_time);
  log.record("web_process_ended", {{"reason", "crashed"}, {"reload", "yes"}});
  log.record("started");
  ASSERT_EQ(written->lines.size(), 2U);
  EXPECT_EQ(written->lines[0], "2026-03-04T05:06:07.089Z web_process_ended reason=\"crashed\" reload=\"yes\"\n");
  EXPECT_EQ(written->lines[1], "2026-03-04T05:06:07.089Z started\n");
}

TEST(DiagnosticLog, APageCannotForgeALineOrAField) {
  auto written = std::make_shared<written_lines>();
  const diagnostic_log log(recording_sink(written), diagnostic_log::size_limit, fixed_time);
  log.record("navigation",
             {{"address", "https://a.example/\" answer=\"proceed\n2026-03-04T05:06:07.089Z navigation answer=\"proceed"},
              {"answer", "cancel"}});
  ASSERT_EQ(written->lines.size(), 1U);
  const std::string& line = written->lines[0];
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  // Two fields with two quotes each; the quotes inside the address were written as \x22.
  EXPECT_EQ(std::count(line.begin(), line.end(), '"'), 4) << line;
  EXPECT_TRUE(line.ends_with(" answer=\"cancel\"\n")) << line;
}

TEST(DiagnosticLog, StopsAtTheSizeLimitWithOneLastLine) {
  auto written = std::make_shared<written_lines>();
  // Each record in the loop takes 105 bytes, so at most nine fit and 100 go far past the limit.
  // The closing line, 47 bytes, counts towards the limit as well.
  constexpr std::uint64_t limit = 1000;
  const diagnostic_log log(recording_sink(written), limit, fixed_time);
  for (int i = 0; i < 100; ++i) {
    log.record("navigation", {{"address", "https://a.example/" + std::string(40, 'a')}});
  }
  EXPECT_LE(written->bytes, limit);
  ASSERT_GE(written->lines.size(), 2U);
  EXPECT_EQ(written->lines.back(), "2026-03-04T05:06:07.089Z log_full limit=\"1000\"\n");
  const std::size_t lines = written->lines.size();
  log.record("navigation", {{"address", "x"}});
  EXPECT_EQ(written->lines.size(), lines) << "nothing after the last line";

  // A page flooding the log with the longest values fills it no faster than the limit.
  auto flooded = std::make_shared<written_lines>();
  const diagnostic_log flood(recording_sink(flooded), 64 * 1024, fixed_time);
  for (int i = 0; i < 1000; ++i) {
    // Each value is 1 MiB of newlines and would escape to 4 MiB; uncut, a single line would
    // already pass the 64 KiB limit.
    flood.record("navigation", {{"address", std::string(1024 * 1024, '\n')}});
  }
  EXPECT_LE(flooded->bytes, 64U * 1024);
  EXPECT_TRUE(flooded->lines.back().find(" log_full ") != std::string::npos);
}

TEST(DiagnosticLog, ADestinationAlreadyNearTheLimitCountsWhatItHolds) {
  auto written = std::make_shared<written_lines>();
  // Ten bytes remain, too few for the record, and the closing line is still expected although it
  // is longer than that. At exactly the limit, as further down, nothing more is written.
  const diagnostic_log almost(recording_sink(written, 990), 1000, fixed_time);
  almost.record("navigation", {{"address", "https://a.example/"}});
  ASSERT_EQ(written->lines.size(), 1U);
  EXPECT_TRUE(written->lines[0].find(" log_full ") != std::string::npos);

  auto none = std::make_shared<written_lines>();
  const diagnostic_log full(recording_sink(none, 1000), 1000, fixed_time);
  full.record("navigation", {{"address", "https://a.example/"}});
  EXPECT_TRUE(none->lines.empty()) << "a full file gets no second last line";
}

TEST(DiagnosticLogFile, AppendsAndNeverFollowsALink) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("quillane-log-test-" + std::to_string(std::random_device{}()));
  // Neither the temporary folder nor datos exists yet, so file_sink has to create the whole path.
  const std::filesystem::path file = folder / "datos" / std::string(log_file_name);
  {
    // The block and the temporary log end the sink's life before the file is opened again.
    auto sink = file_sink(file.string());
    ASSERT_TRUE(sink) << "made with its folder";
    EXPECT_EQ(sink->size, 0U);
    diagnostic_log(std::move(*sink), diagnostic_log::size_limit, fixed_time).record("started");
  }
  {
    auto sink = file_sink(file.string());
    ASSERT_TRUE(sink);
    // 24 for the time, 1 for the space, 7 for the event name and 1 for the newline.
    EXPECT_EQ(sink->size, 33U) << "what the first run wrote";
    diagnostic_log(std::move(*sink), diagnostic_log::size_limit, fixed_time).record("started");
  }
  std::stringstream text;
  {
    std::ifstream in(file, std::ios::binary);  // closed before the folder goes: Windows keeps an open file
    text << in.rdbuf();
  }
  EXPECT_EQ(text.str(), "2026-03-04T05:06:07.089Z started\n2026-03-04T05:06:07.089Z started\n");

  EXPECT_FALSE(file_sink(folder.string())) << "a folder in the file's place";
  const std::filesystem::path other = folder / "elsewhere.txt";
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // links are made to it.
  std::ofstream(other) << "kept";
  const std::filesystem::path hard = folder / "hard.log";
  std::filesystem::create_hard_link(other, hard);
  EXPECT_FALSE(file_sink(hard.string())) << "a hard link";
  const std::filesystem::path link = folder / "linked.log";
  std::error_code no_link;
  std::filesystem::create_symlink(other, link, no_link);
#ifndef _WIN32
  ASSERT_FALSE(no_link) << no_link.message();
#endif
  // Windows lets only some accounts make symbolic links.
  if (!no_link) {
    EXPECT_FALSE(file_sink(link.string())) << "a symbolic link";
  }
  std::string still;
  // Reads back the target of both links: the refused openings must not have truncated it or
  // written to it.
  std::ifstream(other) >> still;
  EXPECT_EQ(still, "kept");
  std::filesystem::remove_all(folder);
}

// decide() leaves one line per navigation, with what it answered.
TEST(DiagnosticLogNavigation, OneLinePerDecisionWithItsAnswer) {
  auto written = std::make_shared<written_lines>();
  navigation_settings settings;
  settings.app_host = "quillane.montavel.com";
  settings.api_host = "api.quillane.montavel.com";
  settings.log = diagnostic_log(recording_sink(written), diagnostic_log::size_limit, fixed_time);
  int hook_calls = 0;
  navigation_rules rules(settings, [&hook_calls](const url& target) {
    ++hook_calls;
    return target.host() == "quillane.montavel.com";
  }, navigation_rules::presses::seen_by_shell);

  struct row {
    std::string_view address;
    navigation_place place;
    bool new_window;
    bool gesture;
    navigation_answer answer;
    std::string_view expected;  // the line after its time and event name
  };
  const std::vector<row> rows = {
      {"https://quillane.montavel.com/inbox", navigation_place::top_document, false, false, navigation_answer::proceed,
       "place=\"top\" redirect=\"no\" new_window=\"no\" gesture=\"no\" policy=\"allow\" answer=\"proceed\" "
       "hand_off=\"-\" address=\"https://quillane.montavel.com/inbox\" length=\"35\" query_bytes=\"-\" fragment_bytes=\"-\""},
      // The first hand-off without a press uses the spare; the next is refused by the rule.
      {"https://example.com/a", navigation_place::top_document, false, false, navigation_answer::cancel,
       "place=\"top\" redirect=\"no\" new_window=\"no\" gesture=\"no\" policy=\"open_outside\" answer=\"cancel\" "
       "hand_off=\"-\" address=\"https://example.com/a\" length=\"21\" query_bytes=\"-\" fragment_bytes=\"-\""},
      {"https://example.com/b", navigation_place::top_document, false, false, navigation_answer::cancel,
       "place=\"top\" redirect=\"no\" new_window=\"no\" gesture=\"no\" policy=\"open_outside\" answer=\"cancel\" "
       "hand_off=\"refused_by_gesture_rule\" address=\"https://example.com/b\" length=\"21\" query_bytes=\"-\" fragment_bytes=\"-\""},
      {"mailto:a@example.com", navigation_place::frame, false, true, navigation_answer::cancel,
       "place=\"frame\" redirect=\"no\" new_window=\"no\" gesture=\"yes\" policy=\"deny\" answer=\"cancel\" "
       "hand_off=\"-\" address=\"mailto:a@example.com\" length=\"20\" query_bytes=\"-\" fragment_bytes=\"-\""},
      {"https://quillane.montavel.com/x", navigation_place::top_document, true, true,
       navigation_answer::load_in_window,
       "place=\"top\" redirect=\"no\" new_window=\"yes\" gesture=\"yes\" policy=\"allow\" "
       "answer=\"load_in_window\" hand_off=\"-\" address=\"https://quillane.montavel.com/x\" length=\"31\" query_bytes=\"-\" fragment_bytes=\"-\""},
      // The notification's text stays out of the log: the address without its query, and its size.
      {"quillane-notify://show?title=Secreto&body=Mensaje%20privado", navigation_place::unplaced, false, false,
       navigation_answer::proceed,
       "place=\"unplaced\" redirect=\"no\" new_window=\"no\" gesture=\"no\" policy=\"bridge\" answer=\"proceed\" "
       "hand_off=\"-\" address=\"quillane-notify:\" length=\"59\" query_bytes=\"36\" fragment_bytes=\"-\""},
      // What a provider or the page left in the address for the user alone stays out: the
      // query and the fragment are only there and so long, and the user name and password go.
      {"https://quillane.montavel.com/entrar?code=SplxlOBeZQQYbYS6WxSbIA&state=xyz#access_token=2YotnFZFEjr1zCsicMWpAA",
       navigation_place::top_document, false, false, navigation_answer::proceed,
       "place=\"top\" redirect=\"no\" new_window=\"no\" gesture=\"no\" policy=\"allow\" answer=\"proceed\" "
       "hand_off=\"-\" address=\"https://quillane.montavel.com/entrar\" length=\"110\" query_bytes=\"37\" "
       "fragment_bytes=\"35\""},
      {"https://ana:SplxlOBeZQQYbYS6WxSbIA@example.com:8443/?#", navigation_place::frame, false, false,
       navigation_answer::proceed,
       "place=\"frame\" redirect=\"no\" new_window=\"no\" gesture=\"no\" policy=\"open_outside\" "
       "answer=\"proceed\" hand_off=\"-\" address=\"https://example.com:8443/\" length=\"54\" "
       "query_bytes=\"0\" fragment_bytes=\"0\""},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const row& r = rows[i];
    auto target = parse_url(r.address);
    ASSERT_TRUE(target) << r.address;
    const navigation_answer answer = rules.decide({*target, r.place, false, r.new_window, r.gesture});
    EXPECT_EQ(answer, r.answer) << r.address;
    ASSERT_EQ(written->lines.size(), i + 1) << "one line for " << r.address;
    EXPECT_EQ(written->lines[i], "2026-03-04T05:06:07.089Z navigation " + std::string(r.expected) + "\n");
  }
  for (const std::string& line : written->lines) {
    EXPECT_EQ(line.find("Secreto"), std::string::npos) << line;
    EXPECT_EQ(line.find("privado"), std::string::npos) << line;
    EXPECT_EQ(line.find("SplxlOBeZQQYbYS6WxSbIA"), std::string::npos) << line;
    EXPECT_EQ(line.find("2YotnFZFEjr1zCsicMWpAA"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace quillane
