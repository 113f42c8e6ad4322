#include "navigation.h"

namespace quillane {

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

bool is_loopback_host(std::string_view host) {
  // The parser writes every IPv4 address in four dotted decimals; a domain has a letter somewhere.
  if (host == "localhost" || host == "[::1]") return true;
  return host.starts_with("127.") &&
         host.find_first_not_of("0123456789.") == std::string_view::npos;
}

std::vector<std::string> split_host_list(std::string_view spaced) {
  std::vector<std::string> hosts;
  while (!spaced.empty()) {
    const std::size_t space = spaced.find(' ');
    if (space != 0) hosts.emplace_back(spaced.substr(0, space));
    spaced = space == std::string_view::npos ? std::string_view() : spaced.substr(space + 1);
  }
  return hosts;
}

std::string joined_host_list(const std::vector<std::string>& hosts) {
  std::string spaced;
  for (const std::string& host : hosts) {
    if (!spaced.empty()) spaced += ' ';
    spaced += host;
  }
  return spaced;
}

bool is_sign_in_host(std::string_view host, const std::vector<std::string>& sign_in_hosts) {
  for (const std::string_view entry : sign_in_hosts) {
    if (entry.starts_with("*.")) {
      // "*.example.com" stands for one or more labels in front of ".example.com".
      const std::string_view suffix = entry.substr(1);
      if (host.size() > suffix.size() && host.ends_with(suffix)) return true;
    } else if (!entry.empty() && host == entry) {
      return true;
    }
  }
  return false;
}

bool is_sign_in_page(const url& address, const navigation_settings& settings) {
  const auto& host = address.host();
  if (settings.sign_in_hosts.empty() || host.empty() || host == settings.app_host || host == settings.api_host) {
    return false;
  }
  if (address.scheme() == "https") return is_sign_in_host(host, settings.sign_in_hosts);
  if (address.scheme() != "http" || !is_loopback_host(host)) return false;
  for (const std::string& entry : settings.sign_in_hosts) {
    if (entry == host) return true;
  }
  return false;
}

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
  // The identity provider's pages stay in the window, so that the user signs in where the
  // service will hear of it.
  if (is_sign_in_page(target, settings)) return navigation_decision::allow;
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
