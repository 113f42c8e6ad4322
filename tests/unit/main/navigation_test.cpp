#include "navigation.h"
#include "recording_services.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quillane {
namespace {

using fakes::recording_notifications;
using fakes::recording_opener;

navigation_settings deployed() {
  navigation_settings settings;
  settings.app_host = "quillane.montavel.com";
  settings.api_host = "api.quillane.montavel.com";
  return settings;
}

using enum navigation_decision;

struct row {
  std::string_view address;
  navigation_decision decision;
  // What the external opener receives: the full serialised address, for open_outside only.
  std::string_view opened = {};
};

// Every row of the policy, and the edge cases around each.
const row policy_rows[] = {
    // Built-in pages.
    {"about:blank", allow},
    {"about:srcdoc", allow},
    {"ABOUT:blank", allow},
    // The allowed hosts, whatever the port, path, query, fragment, user name or web scheme.
    {"https://quillane.montavel.com/?qx_client=desktop", allow},
    {"https://quillane.montavel.com:8443/a/b?c=d#e", allow},
    {"http://quillane.montavel.com:8080/a/b?c=d#e", allow},
    {"https://user:secret@quillane.montavel.com/", allow},
    {"HTTPS://QUILLANE.Montavel.COM/Ruta", allow},
    {"https://api.quillane.montavel.com/v1/items", allow},
    {"http://api.quillane.montavel.com", allow},
    // Close to an allowed host but another site: whole-host comparison, no suffix or prefix match.
    {"https://quillane.montavel.com./", open_outside, "https://quillane.montavel.com./"},
    {"https://www.quillane.montavel.com/x", open_outside, "https://www.quillane.montavel.com/x"},
    {"https://a.api.quillane.montavel.com/", open_outside, "https://a.api.quillane.montavel.com/"},
    {"https://montavel.com/", open_outside, "https://montavel.com/"},
    {"https://otroquillane.montavel.com/", open_outside, "https://otroquillane.montavel.com/"},
    {"https://quillane.montavel.com.example.net/", open_outside, "https://quillane.montavel.com.example.net/"},
    {"https://quillane.montavel.com@example.net/p", open_outside, "https://quillane.montavel.com@example.net/p"},
    // Without a local-content suffix (the default, as both shells have it) a local host is
    // another site.
    {"https://app.quillane.localhost/index.html", open_outside, "https://app.quillane.localhost/index.html"},
    // Other web addresses go out in full: port, path, query and fragment.
    {"https://example.net:8443/a/b?c=d&e=f#g", open_outside, "https://example.net:8443/a/b?c=d&e=f#g"},
    {"http://Example.NET/%7Euser", open_outside, "http://example.net/%7Euser"},
    {"https://127.0.0.1:8080/x", open_outside, "https://127.0.0.1:8080/x"},
    {"http://0x7f.1/", open_outside, "http://127.0.0.1/"},
    {"https://[::1]/", open_outside, "https://[::1]/"},
    {"https://ma\xC3\xB1" "ana.example/", open_outside, "https://xn--maana-pta.example/"},
    // Every other scheme: denied, nothing opened.
    {"mailto:someone@example.net", deny},
    {"file:///etc/passwd", deny},
    {"file://quillane.montavel.com/x", deny},
    {"data:text/html,<p>hola</p>", deny},
    {"blob:https://quillane.montavel.com/0f6c1d6e-2a77-4f3e-9a8c-1d2e3f4a5b6c", deny},
    {"ftp://quillane.montavel.com/", deny},
    {"javascript:alert(1)", deny},
    {"ws://quillane.montavel.com/", deny},
    {"wss://quillane.montavel.com/", deny},
    {"tel:+34600000000", deny},
    {"quillane-notifyx://show", deny},
    {"chrome://settings", deny},
    // The bridge, whatever its host, path or fragment.
    {"quillane-notify://show?title=a&body=b", bridge},
    {"quillane-notify://otro/ruta?title=a", bridge},
    {"quillane-notify:", bridge},
    {"quillane-notify:sin-host", bridge},
    {"quillane-notify://show#x", bridge},
    {"Quillane-Notify://SHOW", bridge},
    // Local content under its own scheme, whatever follows.
    {"quillane://localhost/", allow},
    {"quillane://localhost/x/y.js?z", allow},
    {"quillane://otro/", allow},
    {"quillane:x", allow},
};

void PrintTo(const row& r, std::ostream* out) { *out << r.address; }

class navigation_policy : public testing::TestWithParam<row> {};

TEST_P(navigation_policy, decides_and_carries_out_the_side_effect) {
  const auto& r = GetParam();
  const auto target = parse_url(r.address);
  ASSERT_TRUE(target.ok()) << r.address << ": " << target.error().message;
  const auto settings = deployed();
  EXPECT_EQ(decide_navigation(*target, settings), r.decision);

  recording_notifications notifications;
  recording_opener opener;
  EXPECT_EQ(handle_navigation(*target, settings, notifications, opener), r.decision == allow);
  EXPECT_EQ(notifications.shown.size(), r.decision == bridge ? 1U : 0U);
  if (r.decision == open_outside) {
    EXPECT_EQ(opener.opened, std::vector<std::string>{std::string(r.opened)});
  } else {
    EXPECT_TRUE(opener.opened.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(rows, navigation_policy, testing::ValuesIn(policy_rows));

// Local content over http(s), for settings that name a suffix: one or more labels in front of it.
const row local_suffix_rows[] = {
    {"https://app.quillane.localhost/index.html", allow},
    {"http://a.b.c.quillane.localhost:9000/x?y#z", allow},
    {"https://APP.Quillane.LocalHost/", allow},
    {"https://quillane.localhost/", open_outside},
    {"http://quillane.localhost:8080/x", open_outside},
    {"https://appquillane.localhost/", open_outside},
    {"https://app.quillane.localhost.example.net/", open_outside},
};

TEST(navigation_policy_with_local_suffix, allows_only_hosts_under_the_suffix) {
  auto settings = deployed();
  settings.local_host_suffix = ".quillane.localhost";
  for (const auto& r : local_suffix_rows) {
    const auto target = parse_url(r.address);
    ASSERT_TRUE(target.ok()) << r.address;
    EXPECT_EQ(decide_navigation(*target, settings), r.decision) << r.address;
  }
}

TEST(navigation_handler, a_bridge_address_reaches_the_bridge_decoded) {
  recording_notifications notifications;
  recording_opener opener;
  const auto target = parse_url("quillane-notify://show?title=Hola&body=Nuevo%20mensaje");
  ASSERT_TRUE(target.ok());
  EXPECT_FALSE(handle_navigation(*target, deployed(), notifications, opener));
  ASSERT_EQ(notifications.shown.size(), 1U);
  EXPECT_EQ(notifications.shown[0].title, "Hola");
  EXPECT_EQ(notifications.shown[0].body, "Nuevo mensaje");
}

TEST(navigation_handler, only_hand_offs_wait_on_the_gate) {
  // A page that keeps sending itself away without a press: one address reaches the browser;
  // its own pages, its notifications and the refusals never use that one up or wait for it.
  recording_notifications notifications;
  recording_opener opener;
  const auto settings = deployed();
  const auto hook = [&](const url& target) { return handle_navigation(target, settings, notifications, opener); };
  hand_off_gate gate;
  const auto ask = [&](std::string_view address, bool in_gesture) {
    const auto target = parse_url(address);
    EXPECT_TRUE(target.ok()) << address;
    return ask_for_top_document(*target, settings, gate, in_gesture, hook);
  };
  EXPECT_TRUE(ask("https://quillane.montavel.com/a", false));
  EXPECT_FALSE(ask("quillane-notify://show?title=uno", false));
  EXPECT_FALSE(ask("mailto:a@b.example", false));
  EXPECT_FALSE(ask("https://fuera.example/1", false));
  EXPECT_FALSE(ask("https://fuera.example/2", false));
  EXPECT_FALSE(ask("https://fuera.example/3", true));
  EXPECT_FALSE(ask("quillane-notify://show?title=dos", false));
  EXPECT_TRUE(ask("https://quillane.montavel.com/b", false));
  gate.user_gesture();
  EXPECT_FALSE(ask("https://fuera.example/4", true));
  EXPECT_FALSE(ask("https://fuera.example/5", false));
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://fuera.example/1", "https://fuera.example/4"}));
  ASSERT_EQ(notifications.shown.size(), 2U);
  EXPECT_EQ(notifications.shown[1].title, "dos");
}

TEST(navigation_handler, loopback_settings_compare_hosts_without_the_port) {
  // The test and demo builds point the application host at a loopback service.
  navigation_settings settings;
  settings.app_host = "127.0.0.1";
  settings.api_host = "localhost";
  const std::string_view allowed[] = {"http://127.0.0.1:39123/?qx_client=desktop", "http://localhost:8000/api"};
  const std::string_view outside[] = {"http://127.0.0.2:39123/", "http://[::1]:39123/", "http://a.localhost/"};
  for (const auto address : allowed) {
    const auto target = parse_url(address);
    ASSERT_TRUE(target.ok()) << address;
    EXPECT_EQ(decide_navigation(*target, settings), allow) << address;
  }
  for (const auto address : outside) {
    const auto target = parse_url(address);
    ASSERT_TRUE(target.ok()) << address;
    EXPECT_EQ(decide_navigation(*target, settings), open_outside) << address;
  }
}

}  // namespace
}  // namespace quillane
