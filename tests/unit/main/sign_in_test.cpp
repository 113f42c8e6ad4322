// The identity provider's hosts: where the top document may go to sign in and come back from,
// what a sign-in page is not given, and the two patterns the Windows page scripts carry.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "navigation.h"
#include "navigation_rules.h"
#include "navigation_watch.h"
#include "offline_page.h"
#include "recording_services.h"
#include "sign_in_text.h"

namespace quillane {
namespace {

using fakes::recording_notifications;
using fakes::recording_opener;

// The entries cover each kind the policy knows: an exact host, "*." domains and loopback names.
// "*.montavel.com" also covers the service's own two hosts on purpose, so the rows can show that
// the service takes precedence over a sign-in entry.
navigation_settings with_sign_in() {
  navigation_settings settings;
  settings.app_host = "quillane.montavel.com";
  settings.api_host = "api.quillane.montavel.com";
  settings.sign_in_hosts = {"login.montavel-id.com", "*.idp.example", "*.montavel.com", "127.0.0.3", "localhost"};
  return settings;
}

// Built from the other settings, so the two differ in nothing but the sign-in hosts, and any
// change in a decision comes from those alone.
navigation_settings without_sign_in() {
  navigation_settings settings = with_sign_in();
  settings.sign_in_hosts.clear();
  return settings;
}

struct row {
  std::string_view address;
  bool sign_in_page;                 // is_sign_in_page
  navigation_decision decision;      // decide_navigation with the sign-in hosts
  navigation_decision without = {};  // and without them (defaults to open_outside)
};

using enum navigation_decision;

// One table feeds both the policy test and the pattern test, so a new row checks both. In every
// row, the two decisions differ exactly where the address is a sign-in page: allow with the hosts,
// open_outside without. In the row with "@evil.example", the text before the "@" is only a user
// name, and the host is evil.example.
const row rows[] = {
    // An exact entry over https, with any port, path, query or user name.
    {"https://login.montavel-id.com/authorize?client_id=q&state=s", true, allow, open_outside},
    {"https://LOGIN.Montavel-ID.com:8443/x#y", true, allow, open_outside},
    {"https://u:p@login.montavel-id.com/", true, allow, open_outside},
    // Not an exact entry's subdomain, parent, trailing dot or look-alike.
    {"https://www.login.montavel-id.com/", false, open_outside, open_outside},
    {"https://montavel-id.com/", false, open_outside, open_outside},
    {"https://login.montavel-id.com./", false, open_outside, open_outside},
    {"https://login.montavel-id.com.evil.example/", false, open_outside, open_outside},
    {"https://login.montavel-id.com@evil.example/", false, open_outside, open_outside},
    // Plain http to a provider on the network: never in the window.
    {"http://login.montavel-id.com/authorize", false, open_outside, open_outside},
    {"http://a.idp.example/", false, open_outside, open_outside},
    // A "*." entry: one label or more in front, never the domain itself.
    {"https://a.idp.example/", true, allow, open_outside},
    {"https://a.b.idp.example/", true, allow, open_outside},
    {"https://idp.example/", false, open_outside, open_outside},
    {"https://xidp.example/", false, open_outside, open_outside},
    // The service's own hosts are the service, even under a "*." entry; other subdomains sign in.
    {"https://quillane.montavel.com/", false, allow, allow},
    {"https://api.quillane.montavel.com/", false, allow, allow},
    {"https://sso.montavel.com/", true, allow, open_outside},
    // Loopback entries: over http too, exact only.
    {"http://127.0.0.3:27822/login", true, allow, open_outside},
    {"https://127.0.0.3/", true, allow, open_outside},
    {"http://127.0.0.4/", false, open_outside, open_outside},
    {"http://localhost:9/x", true, allow, open_outside},
    {"http://a.localhost/", false, open_outside, open_outside},
    // Other schemes are what they were.
    {"ftp://login.montavel-id.com/", false, deny, deny},
    {"wss://login.montavel-id.com/", false, deny, deny},
    {"quillane-notify://login.montavel-id.com/show?title=x", false, bridge, bridge},
    {"about:blank", false, allow, allow},
};

TEST(sign_in_hosts, decide_where_the_top_document_may_go) {
  for (const row& r : rows) {
    const auto target = parse_url(r.address);
    // The target is dereferenced next, so an address that does not parse has to stop the test
    // here.
    ASSERT_TRUE(target.ok()) << r.address;
    EXPECT_EQ(is_sign_in_page(*target, with_sign_in()), r.sign_in_page) << r.address;
    EXPECT_EQ(decide_navigation(*target, with_sign_in()), r.decision) << r.address;
    EXPECT_EQ(decide_navigation(*target, without_sign_in()), r.without) << r.address;
    EXPECT_FALSE(is_sign_in_page(*target, without_sign_in())) << r.address;
  }
}

// The page scripts decide with these patterns and the program with its functions. If the two
// disagreed on an address, a page would be treated one way by its script and another by the shell.
TEST(sign_in_hosts, the_patterns_match_exactly_what_the_policy_says) {
  for (const auto& settings : {with_sign_in(), without_sign_in()}) {
    const std::regex allowed(plainly_allowed_pattern(settings), std::regex::ECMAScript);
    // Without sign-in hosts this pattern has to match nothing. An empty one would not do: a search
    // with an empty expression succeeds on any text.
    const std::regex sign_in(sign_in_page_pattern(settings), std::regex::ECMAScript);
    for (const row& r : rows) {
      const auto target = parse_url(r.address);
      ASSERT_TRUE(target.ok()) << r.address;
      // The search runs on the parsed address, where the host is already in lower case, since the
      // expression is case-sensitive. A search may match anywhere in the text, so the look-alike
      // rows also show that the pattern fixes both the start and the end of the host. Open
      // outside, deny and bridge all have to come out as no match.
      EXPECT_EQ(std::regex_search(target->href(), allowed), decide_navigation(*target, settings) == allow)
          << target->href() << " under " << plainly_allowed_pattern(settings);
      EXPECT_EQ(std::regex_search(target->href(), sign_in), is_sign_in_page(*target, settings))
          << target->href() << " under " << sign_in_page_pattern(settings);
    }
  }
}

TEST(sign_in_hosts, service_scripts_are_unchanged_without_them_and_guarded_with_them) {
  EXPECT_EQ(for_service_pages("hola();", without_sign_in()), "hola();");
  const std::string guarded = for_service_pages("hola();", with_sign_in());
  EXPECT_TRUE(guarded.starts_with("if (!new RegExp(")) << guarded;
  // The guard is checked when the script runs, against the page it runs in. The line break before
  // the closing brace also keeps a script that ends in a line comment from swallowing the brace.
  EXPECT_NE(guarded.find(").test(location.href)) {\nhola();\n}"), std::string::npos) << guarded;
}

// The redirect chain of a sign-in: service, provider, back to the service with a code. The
// provider's own links elsewhere go to the browser, and nothing it does reaches the bridge.
TEST(sign_in_hosts, a_sign_in_page_comes_and_goes_but_never_reaches_the_bridge) {
  recording_notifications notifications;
  recording_opener opener;
  const navigation_settings settings = with_sign_in();
  // The callback holds the settings and both recorders by reference, so they are declared before
  // the rules and outlive them.
  navigation_rules rules(
      settings, [&](const url& target) { return handle_navigation(target, settings, notifications, opener); },
      navigation_rules::presses::seen_by_shell);
  // Asks about a navigation of the top document, and only asks: which document is on screen
  // changes through the separate call below, as it would once a load is really shown.
  const auto top = [&](std::string_view address, bool redirect, bool gesture) {
    return rules.decide({*parse_url(address), navigation_place::top_document, redirect, false, gesture});
  };
  const auto shown = [&](std::string_view address) { rules.document_shown(*parse_url(address)); };
  using enum navigation_answer;

  shown("https://quillane.montavel.com/");
  EXPECT_EQ(top("https://quillane.montavel.com/entrar", false, false), proceed);
  EXPECT_EQ(top("https://login.montavel-id.com/authorize?state=s", true, false), proceed);
  shown("https://login.montavel-id.com/authorize?state=s");
  // The bridge follows the document on screen. The provider's page has been reported as shown, so
  // it is closed until the service's own page returns.
  EXPECT_FALSE(rules.reaches_bridge());
  // Cancel alone proves little, since a bridge address is cancelled even when it is obeyed. The
  // count of notifications at the end shows that these two were dropped.
  EXPECT_EQ(top("quillane-notify://show?title=desde-el-proveedor", false, false), cancel);
  EXPECT_EQ(top("quillane-notify://show?title=redirigido", true, false), cancel);
  rules.user_pressed();
  // The page stays where it is and the address goes to the browser instead, which the recorded
  // opener confirms below.
  EXPECT_EQ(top("https://ayuda.example/contrasena", false, true), cancel);
  EXPECT_EQ(top("https://quillane.montavel.com/?code=abc&state=s", true, false), proceed);
  shown("https://quillane.montavel.com/?code=abc&state=s");
  EXPECT_TRUE(rules.reaches_bridge());
  // The same kind of request as the provider's, now from the service's page: the navigation is
  // still cancelled, but its notification is shown.
  EXPECT_EQ(top("quillane-notify://show?title=de-vuelta", false, false), cancel);

  // Exactly one address went outside, so neither step of the redirect chain was also opened in the
  // browser.
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://ayuda.example/contrasena"});
  // Stops the test before the first element is read if nothing was recorded.
  ASSERT_EQ(notifications.shown.size(), 1U);
  EXPECT_EQ(notifications.shown[0].title, "de-vuelta");
}

TEST(sign_in_hosts, a_sign_in_pages_certificate_error_gets_the_services_page_and_nothing_else_does) {
  const url provider = *parse_url("https://login.montavel-id.com/authorize");
  const url elsewhere = *parse_url("https://ayuda.example/");
  const failed_load certificate{true, false, load_error::certificate};
  const failed_load offline{true, false, load_error::connection_refused};
  EXPECT_EQ(page_for_failed_load(certificate, provider, with_sign_in()), failed_load_page::certificate);
  // The same failure on the same host: only the list of sign-in hosts makes the provider's
  // certificate the program's to explain.
  EXPECT_EQ(page_for_failed_load(certificate, provider, without_sign_in()), failed_load_page::none);
  EXPECT_EQ(page_for_failed_load(certificate, elsewhere, with_sign_in()), failed_load_page::none);
  // The provider being down is the engine's page: the window's own speaks of the service.
  EXPECT_EQ(page_for_failed_load(offline, provider, with_sign_in()), failed_load_page::none);
  // Only the top document flag differs from the case that gets the certificate page.
  const failed_load in_frame{false, false, load_error::certificate};
  EXPECT_EQ(page_for_failed_load(in_frame, provider, with_sign_in()), failed_load_page::none);
}

TEST(sign_in_hosts, integrated_sign_in_names_the_service_and_the_sign_in_hosts_only) {
  // Without sign-in hosts the list is empty, even though both service hosts are set: the service's
  // names are added only when there is a provider to go with them.
  EXPECT_EQ(integrated_sign_in_hosts(without_sign_in()), "");
  navigation_settings settings = without_sign_in();
  settings.sign_in_hosts = {"login.montavel-id.com", "*.idp.example"};
  // The application host comes first, then the API host, then the entries in their given order,
  // joined by commas without spaces. The "*." entry is passed on as written.
  EXPECT_EQ(integrated_sign_in_hosts(settings),
            "quillane.montavel.com,api.quillane.montavel.com,login.montavel-id.com,*.idp.example");
}

// The text names the host actually visited, not the entry that let it in: "*.idp.example" shows as
// a.idp.example. Ports are left out, as with 8443 and 27822. The wording on the connection follows
// the scheme, and plain http appears only for a loopback entry, because elsewhere it is no sign-in
// page and gets no text.
TEST(sign_in_bar, names_the_sign_in_host_and_its_connection_and_nothing_else) {
  const struct {
    std::string_view address;
    std::optional<std::string> text;
  } cases[] = {
      {"https://login.montavel-id.com/authorize?x=1", "Inicio de sesión en login.montavel-id.com · Conexión segura"},
      {"https://a.idp.example:8443/", "Inicio de sesión en a.idp.example · Conexión segura"},
      {"http://127.0.0.3:27822/login",
       "Inicio de sesión en 127.0.0.3 · Conexión dentro de este equipo, sin cifrar"},
      {"https://quillane.montavel.com/", std::nullopt},
      {"quillane://localhost/", std::nullopt},
      {"about:blank", std::nullopt},
      {"http://login.montavel-id.com/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign_in_bar_text(*parse_url(c.address), with_sign_in()), c.text) << c.address;
  }
}

}  // namespace
}  // namespace quillane
