#include "app_badge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillane {
namespace {

using kind = app_badge::kind;
using std::chrono::milliseconds;

const app_badge none{};
const app_badge flag{kind::flag, 0};
app_badge count(std::uint64_t n) { return {kind::count, n}; }

TEST(app_badge, requests_the_page_script_sends_and_everything_else) {
  struct row {
    const char* text;
    std::optional<app_badge> badge;
  };
  const row rows[] = {
      {"0", none},
      {"1", count(1)},
      {"99", count(99)},
      {"100", count(100)},
      {"9007199254740991", count(largest_badge_count)},
      {"marca", flag},
      // Never sent by the script: dropped, the badge stays as it was.
      {"9007199254740992", std::nullopt},
      {"9999999999999999", std::nullopt},
      {"12345678901234567", std::nullopt},
      {"184467440737095516160", std::nullopt},
      {"", std::nullopt},
      {"00", std::nullopt},
      {"07", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"Marca", std::nullopt},
      {"marca ", std::nullopt},
      {"NaN", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // an Arabic-Indic three
  };
  for (const auto& [text, badge] : rows) {
    EXPECT_EQ(read_badge_request(text), badge) << '"' << text << '"';
  }
  EXPECT_EQ(read_badge_request(std::string_view("1\0", 2)), std::nullopt);
}

TEST(app_badge, messages_count_only_with_the_secret) {
  const std::string secret = "s3cr3t";
  struct row {
    std::string text;
    std::optional<app_badge> badge;
  };
  const row rows[] = {
      {"quillane-insignia:s3cr3t7", count(7)},
      {"quillane-insignia:s3cr3t0", none},
      {"quillane-insignia:s3cr3tmarca", flag},
      {"quillane-insignia:7", std::nullopt},
      {"quillane-insignia:s3cr3", std::nullopt},
      {"quillane-insignia:S3CR3T7", std::nullopt},
      {"quillane-insignia:s3cr3t-7", std::nullopt},
      {"quillane-insignia:s3cr3t", std::nullopt},
      {"quillane-salir:s3cr3t7", std::nullopt},
      {"s3cr3t7", std::nullopt},
  };
  for (const auto& [text, badge] : rows) {
    EXPECT_EQ(read_badge_message(text, secret), badge) << text;
  }
  EXPECT_EQ(read_badge_message("quillane-insignia:7", ""), std::nullopt);
}

TEST(app_badge, only_the_application_host_sets_it) {
  navigation_settings settings;
  settings.app_host = "quillane.montavel.com";
  settings.api_host = "api.montavel.com";
  struct row {
    const char* document;
    bool allowed;
  };
  const row rows[] = {
      {"https://quillane.montavel.com/?qx_client=desktop", true},
      {"https://quillane.montavel.com/bandeja#x", true},
      {"http://quillane.montavel.com:8080/", true},
      {"https://user@quillane.montavel.com/", true},
      {"https://api.montavel.com/", false},
      {"https://quillane.montavel.com.evil.example/", false},
      {"https://evil.example/quillane.montavel.com", false},
      {"quillane://localhost/", false},
      {"about:blank", false},
      {"blob:https://quillane.montavel.com/1234", false},
      {"data:text/html,hola", false},
      {"file:///quillane.montavel.com/", false},
      {"ftp://quillane.montavel.com/", false},
  };
  for (const auto& [document, allowed] : rows) {
    const auto parsed = parse_url(document);
    ASSERT_TRUE(parsed) << document;
    EXPECT_EQ(may_set_badge(*parsed, settings), allowed) << document;
  }
  navigation_settings empty;
  EXPECT_FALSE(may_set_badge(*parse_url("http://localhost/"), empty));
}

// A page's requests at given times, and what the desktop hears when, with the pacer's wake-ups
// taken at the times it asks for.
struct timed {
  int at_ms;
  app_badge badge;
  bool operator==(const timed&) const = default;
};

std::vector<timed> run_pacer(const std::vector<timed>& requests, int until_ms) {
  badge_pacer pacer;
  const auto start = badge_pacer::clock::time_point() + std::chrono::hours(1);
  std::vector<timed> heard;
  std::optional<int> wake;
  auto take = [&](const badge_pacer::step& step, int now) {
    if (step.show) heard.push_back({now, *step.show});
    if (step.wake_at) {
      EXPECT_FALSE(wake) << "a second wake-up while one is pending";
      wake = static_cast<int>(std::chrono::duration_cast<milliseconds>(*step.wake_at - start).count());
      EXPECT_GT(*wake, now);
    }
  };
  std::size_t next = 0;
  for (int now = 0; now <= until_ms; ++now) {
    if (wake && *wake == now) {
      wake.reset();
      take(pacer.wake(start + milliseconds(now)), now);
    }
    while (next < requests.size() && requests[next].at_ms == now) {
      take(pacer.request(requests[next].badge, start + milliseconds(now)), now);
      ++next;
    }
  }
  EXPECT_FALSE(wake) << "a wake-up still pending at the end";
  return heard;
}

TEST(app_badge, the_desktop_hears_each_change_at_most_every_250_ms_and_always_the_last) {
  struct row {
    const char* name;
    std::vector<timed> requests;
    std::vector<timed> heard;
  };
  std::vector<timed> flood;
  for (int i = 1; i <= 1000; ++i) flood.push_back({i / 10, count(static_cast<std::uint64_t>(i))});
  const row rows[] = {
      {"one request", {{0, count(3)}}, {{0, count(3)}}},
      {"the same twice", {{0, count(3)}, {500, count(3)}}, {{0, count(3)}}},
      {"cleared when nothing shows", {{0, none}}, {}},
      {"set then cleared later", {{0, count(3)}, {400, none}}, {{0, count(3)}, {400, none}}},
      {"changed quickly: the second waits its turn", {{0, count(1)}, {10, count(2)}}, {{0, count(1)}, {250, count(2)}}},
      {"changed and changed back within the spacing: nothing more",
       {{0, count(1)}, {10, count(2)}, {20, count(1)}},
       {{0, count(1)}}},
      {"a flood over 100 ms: the first, then the last", flood, {{0, count(1)}, {250, count(1000)}}},
      {"a flag, then a number", {{0, flag}, {300, count(4)}}, {{0, flag}, {300, count(4)}}},
      {"a steady stream every 100 ms",
       {{0, count(1)}, {100, count(2)}, {200, count(3)}, {300, count(4)}, {400, count(5)}, {500, count(6)}},
       {{0, count(1)}, {250, count(3)}, {500, count(5)}, {750, count(6)}}},
      {"a change long after the last", {{0, count(1)}, {5000, count(2)}}, {{0, count(1)}, {5000, count(2)}}},
  };
  for (const auto& [name, requests, heard] : rows) {
    EXPECT_EQ(run_pacer(requests, 6000), heard) << name;
  }
}

TEST(app_badge, what_the_desktop_shows) {
  struct row {
    app_badge badge;
    const char* overlay;
    const char* description;
    launcher_count launcher;
  };
  const row rows[] = {
      {none, "", "", {0, false}},
      {flag, "", "Hay novedades", {0, false}},
      {count(1), "1", "1 aviso sin leer", {1, true}},
      {count(2), "2", "2 avisos sin leer", {2, true}},
      {count(99), "99", "99 avisos sin leer", {99, true}},
      {count(100), "99+", "100 avisos sin leer", {100, true}},
      {count(largest_badge_count), "99+", "9007199254740991 avisos sin leer",
       {static_cast<std::int64_t>(largest_badge_count), true}},
  };
  for (const auto& [badge, overlay, description, launcher] : rows) {
    EXPECT_EQ(badge_overlay_text(badge), overlay) << description;
    EXPECT_EQ(badge_description(badge), description);
    const launcher_count got = launcher_entry_for(badge);
    EXPECT_EQ(got.count, launcher.count) << description;
    EXPECT_EQ(got.visible, launcher.visible) << description;
  }
}

TEST(app_badge, the_web_message_script_holds_the_secret_once_as_a_literal) {
  const std::string script = web_message_app_badge("window.chrome && window.chrome.webview", "abc\"def");
  EXPECT_TRUE(script.starts_with("(") && script.substr(1).starts_with(web_message_badge_template().substr(0, 20)));
  EXPECT_NE(script.find("\"quillane-insignia:abc\\\"def\", window.chrome && window.chrome.webview);"),
            std::string::npos);
  EXPECT_TRUE(script.ends_with(");"));
}

}  // namespace
}  // namespace quillane
