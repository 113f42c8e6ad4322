#pragma once
// The navigation policy: one pure decision over a parsed URL, and the handler that carries out
// its side effects through two small interfaces.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "diagnostic_log.h"
#include "hand_off.h"
#include "url.h"

namespace quillane {

enum class navigation_decision {
  allow,         // stays in the window
  open_outside,  // handed to the default browser, denied in the window
  bridge,        // a notification request, denied in the window
  deny,
};

struct navigation_settings {
  std::string app_host;   // host of URL_APP, lower-case ASCII as the parser gives it
  std::string api_host;
  std::string bridge_scheme = std::string(quillane::bridge_scheme);  // the one constant of bridge.h
  std::string local_scheme = "quillane";
  // Empty, as both shells pass it: under a suffix, any local server would get the page global.
  std::string local_host_suffix;
  // The identity provider's hosts, where the top document may go to sign in and come back from:
  // each an exact host or "*." and a domain (its subdomains, not the domain itself). Empty unless
  // the deployment lists some; see is_sign_in_page.
  std::vector<std::string> sign_in_hosts;
  // Where what is decided with these settings is recorded (off unless the user turned it on); it
  // travels with them into both shells' navigation and failed-load handling.
  diagnostic_log log;
};

// Opens an address with the system's default handler; its outcome is not used.
class external_opener {
 public:
  virtual ~external_opener() = default;
  virtual void open(const std::string& href) = 0;
};

// "http" or "https": the only schemes that reach a browser or load in place of a new window.
bool is_web_scheme(std::string_view scheme);

navigation_decision decide_navigation(const url& target, const navigation_settings& settings);

// Whether a host is one of the sign-in hosts (an exact entry, or a subdomain of a "*." entry).
bool is_sign_in_host(std::string_view host, const std::vector<std::string>& sign_in_hosts);

// Whether an address is a sign-in page: a sign-in host that is not one of the service's own,
// over https; over plain http only on an exact entry that is a loopback host (the demo's and the
// tests' providers), whose traffic never leaves the machine. A sign-in page is not the service:
// it gets none of what the program gives the service's pages.
bool is_sign_in_page(const url& address, const navigation_settings& settings);

// The hosts of a list written spaces apart (no host holds a space), and back.
std::vector<std::string> split_host_list(std::string_view spaced);
std::string joined_host_list(const std::vector<std::string>& hosts);

// Whether a host names this machine: localhost, 127.0.0.0/8 or [::1], as the parser writes them.
bool is_loopback_host(std::string_view host);

// Decides and carries out the side effect; true allows the navigation.
bool handle_navigation(const url& target, const navigation_settings& settings,
                       notification_service& notifications, external_opener& opener);

// A navigation of the top document, asked of the hook as it is; only an address for the browser
// waits on the gate first, and is denied without a word when the gate says no. The shells ask
// through navigation_rules (navigation_rules.h), which decides what is asked and with what.
// `gate_refused`, when given, tells whether the gate said no.
bool ask_for_top_document(const url& target, const navigation_settings& settings, hand_off_gate& gate,
                          bool in_gesture, const std::function<bool(const url&)>& hook,
                          bool* gate_refused = nullptr);

// Whether an address is one the shell serves itself under its local-content scheme: every
// address of that scheme is answered by the shell, and nothing else is.
bool is_local_content_address(std::string_view address, std::string_view local_scheme);

}  // namespace quillane
