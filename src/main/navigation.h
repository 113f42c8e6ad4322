#pragma once
// The navigation policy: one pure decision over a parsed URL, and the handler that carries out
// its side effects through two small interfaces.

#include <functional>
#include <string>
#include <string_view>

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
