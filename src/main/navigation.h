#pragma once
// The navigation policy: one pure decision over a parsed URL, and the handler that carries out
// its side effects through two small interfaces.

#include <string>
#include <string_view>

#include "bridge.h"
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
  std::string local_host_suffix = ".quillane.localhost";
};

// Opens an address with the system's default handler; its outcome is not used.
class external_opener {
 public:
  virtual ~external_opener() = default;
  virtual void open(const std::string& href) = 0;
};

navigation_decision decide_navigation(const url& target, const navigation_settings& settings);

// Decides and carries out the side effect; true allows the navigation.
bool handle_navigation(const url& target, const navigation_settings& settings,
                       notification_service& notifications, external_opener& opener);

}  // namespace quillane
