#include "navigation.h"

namespace quillane {

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

bool is_local_content_address(std::string_view address, std::string_view local_scheme) {
  const auto parsed = parse_url(address);
  return parsed && !local_scheme.empty() && parsed->scheme() == local_scheme;
}

navigation_decision decide_navigation(const url& target, const navigation_settings& settings) {
  // The first rule that matches decides. Every comparison is whole and byte for byte on the
  // parser's normalised forms, so case in the page's spelling of scheme or host plays no part.
  const auto& scheme = target.scheme();
  if (scheme == settings.bridge_scheme) return navigation_decision::bridge;
  if (scheme == settings.local_scheme) return navigation_decision::allow;
  if (scheme == "about") return navigation_decision::allow;
  if (!is_web_scheme(scheme)) return navigation_decision::deny;

  const auto& host = target.host();
  // A subdomain of an allowed host, or one written with a trailing dot, is another site.
  if (host == settings.app_host || host == settings.api_host) return navigation_decision::allow;
  // The suffix starts with a dot: the local host name on its own does not match.
  if (!settings.local_host_suffix.empty() && host.ends_with(settings.local_host_suffix)) {
    return navigation_decision::allow;
  }
  return navigation_decision::open_outside;
}

bool ask_for_top_document(const url& target, const navigation_settings& settings, hand_off_gate& gate,
                          bool in_gesture, const std::function<bool(const url&)>& hook, bool* gate_refused) {
  const bool refused = decide_navigation(target, settings) == navigation_decision::open_outside && !gate.allow(in_gesture);
  if (gate_refused != nullptr) {
    *gate_refused = refused;
  }
  if (refused) {
    return false;
  }
  return hook && hook(target);
}

bool handle_navigation(const url& target, const navigation_settings& settings,
                       notification_service& notifications, external_opener& opener) {
  switch (decide_navigation(target, settings)) {
    case navigation_decision::allow:
      return true;
    case navigation_decision::bridge:
      bridge_request(target, notifications);
      return false;
    case navigation_decision::open_outside:
      // The whole address, port, path, query and fragment included, not just the host.
      opener.open(target.href());
      return false;
    case navigation_decision::deny:
      return false;
  }
  return false;
}

}  // namespace quillane
