#include "navigation_watch.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

namespace quillane {
namespace {

navigation_settings deployed() {
  navigation_settings settings;
  settings.app_host = "quillane.montavel.com";
  settings.api_host = "api.quillane.montavel.com";
  return settings;
}

navigation_settings with_local_suffix() {
  navigation_settings settings = deployed();
  settings.local_host_suffix = ".quillane.localhost";
  return settings;
}

navigation_settings loopback() {
  navigation_settings settings;
  settings.app_host = "127.0.0.1";
  settings.api_host = "[::1]";
  return settings;
}

// Addresses around every edge of the policy; the pattern is right when it agrees with the
// policy on each, as the page's engine would read it (ECMAScript).
const std::string_view addresses[] = {
    "about:blank", "about:srcdoc", "ABOUT:blank",
    "https://quillane.montavel.com/?qx_client=desktop", "https://quillane.montavel.com:8443/a/b?c=d#e",
    "http://quillane.montavel.com:8080/a", "https://user:secret@quillane.montavel.com/",
    "https://us%40er:p%3Ass@quillane.montavel.com/", "HTTPS://QUILLANE.Montavel.COM/Ruta",
    "https://api.quillane.montavel.com/v1", "https://quillane.montavel.com./", "https://www.quillane.montavel.com/x",
    "https://quillanexmontavel.com/", "https://quillane-montavel.com/", "https://a.api.quillane.montavel.com/",
    "https://quillane.montavel.com.example.net/", "https://quillane.montavel.com@example.net/p",
    "https://example.net/?quillane.montavel.com", "https://example.net/quillane.montavel.com",
    "https://example.net#https://quillane.montavel.com/", "https://example.net:1/@quillane.montavel.com/",
    "https://app.quillane.localhost/index.html", "http://a.b.c.quillane.localhost:9000/x?y#z",
    "https://quillane.localhost/", "https://appquillane.localhost/", "https://app.quillane.localhost.example.net/",
    "https://example.net/.quillane.localhost", "https://user@example.net@x.quillane.localhost/",
    "https://x.quillane.localhost@example.net/", "https://127.0.0.1:8080/x", "http://127.0.0.1:39123/?q",
    "http://127.0.0.2/", "http://0x7f.1/", "https://[::1]/", "http://[::1]:8080/a", "https://[::2]/",
    "mailto:someone@example.net", "file:///etc/passwd", "data:text/html,<p>hola</p>",
    "blob:https://quillane.montavel.com/0f6c1d6e", "ftp://quillane.montavel.com/", "javascript:alert(1)",
    "ws://quillane.montavel.com/", "quillane-notify://show?title=a", "Quillane-Notify://SHOW",
    "quillane://localhost/", "quillane://localhost/x/y.js?z", "quillane:x", "quillanex://localhost/",
    "about-x:blank", "xabout:blank",
};

TEST(plainly_allowed_pattern, matches_exactly_what_the_policy_allows) {
  for (const auto& settings : {deployed(), with_local_suffix(), loopback()}) {
    const std::regex pattern(plainly_allowed_pattern(settings), std::regex::ECMAScript);
    for (const auto address : addresses) {
      const auto target = parse_url(address);
      ASSERT_TRUE(target.ok()) << address;
      const bool allowed = decide_navigation(*target, settings) == navigation_decision::allow;
      EXPECT_EQ(std::regex_search(target->href(), pattern), allowed)
          << target->href() << " under " << plainly_allowed_pattern(settings);
    }
  }
}

TEST(plainly_allowed_pattern, settings_without_hosts_or_local_content_allow_only_what_remains) {
  navigation_settings settings;
  settings.local_scheme.clear();
  settings.local_host_suffix.clear();
  const std::regex pattern(plainly_allowed_pattern(settings), std::regex::ECMAScript);
  EXPECT_TRUE(std::regex_search("about:blank", pattern));
  EXPECT_FALSE(std::regex_search("https://example.net/", pattern));
  EXPECT_FALSE(std::regex_search("quillane://localhost/", pattern));
}

TEST(leave_message, reads_the_address_and_the_gesture) {
  constexpr std::string_view secret = "Xy+9/a=";
  const auto in_gesture = read_leave_message("quillane-salir:Xy+9/a=1https://example.net/a?b#c", secret);
  ASSERT_TRUE(in_gesture);
  EXPECT_EQ(in_gesture->address, "https://example.net/a?b#c");
  EXPECT_TRUE(in_gesture->in_gesture);
  const auto without = read_leave_message("quillane-salir:Xy+9/a=0mailto:x@example.net", secret);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->address, "mailto:x@example.net");
  EXPECT_FALSE(without->in_gesture);
  // Anything else is another kind of message, or none: a page's own, without the secret or
  // with a wrong one, included.
  for (const std::string_view other :
       {"", "quillane-salir:", "quillane-salir:Xy+9/a=", "quillane-salir:Xy+9/a=2https://example.net/",
        "quillane-salir:1https://example.net/", "quillane-salir:Xy+9/b=1https://example.net/",
        "quillane-salir:Xy+91https://example.net/", "quillane-salirXy+9/a=1https://example.net/",
        "{\"id\":1,\"command\":\"x\"}", "quillane-notify://show?title=a",
        "QUILLANE-SALIR:Xy+9/a=1https://example.net/"}) {
    EXPECT_FALSE(read_leave_message(other, secret)) << other;
  }
  // No secret, no message.
  EXPECT_FALSE(read_leave_message("quillane-salir:1https://example.net/", ""));
}

TEST(web_message_navigation_watch, calls_the_watch_with_the_pattern_prefix_and_channel) {
  const std::string script =
      web_message_navigation_watch(deployed(), "window.chrome && window.chrome.webview", "Xy+9/a=");
  EXPECT_TRUE(script.starts_with("(") && script.substr(1).starts_with(web_message_watch_template().substr(0, 40)));
  EXPECT_NE(script.find(std::string(navigation_watch_template().substr(0, 200))), std::string::npos);
  // The pattern as a string literal: its backslashes doubled.
  std::string literal;
  for (const char c : plainly_allowed_pattern(deployed())) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  EXPECT_NE(script.find(", \"" + literal + "\", \"quillane-salir:Xy+9/a=\", window.chrome && window.chrome.webview);"),
            std::string::npos);
  EXPECT_TRUE(script.ends_with(");"));
}

}  // namespace
}  // namespace quillane
