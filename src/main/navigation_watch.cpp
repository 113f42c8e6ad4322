#include "navigation_watch.h"

#include <initializer_list>
#include <utility>

#include "script_text.h"

namespace quillane {

namespace {

// A text as a pattern that matches it literally.
std::string literal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The alternatives of a pattern matching the sign-in pages (is_sign_in_page): over https on each
// entry, its subdomains for a "*." one; over http too on an exact loopback entry. With
// `not_the_service`, the service's own hosts are left out, as is_sign_in_page leaves them out;
// the navigation pattern allows them anyway.
std::string sign_in_alternatives(const navigation_settings& settings, bool not_the_service) {
  std::string secure;
  std::string loopback;
  for (const std::string& entry : settings.sign_in_hosts) {
    if (entry.empty()) continue;
    const bool wildcard = entry.starts_with("*.");
    std::string& into = !wildcard && is_loopback_host(entry) ? loopback : secure;
    if (!into.empty()) into += '|';
    if (wildcard) {
      into += "[^/?#@:]+";
      into += literal(entry.substr(1));
    } else {
      into += literal(entry);
    }
  }
  std::string service;
  if (not_the_service) {
    for (const std::string_view host : {std::string_view(settings.app_host), std::string_view(settings.api_host)}) {
      if (host.empty()) continue;
      service += service.empty() ? "(?!(?:" : "|";
      service += literal(host);
    }
    if (!service.empty()) service += ")(?:[:/?#]|$))";
  }
  std::string pattern;
  for (const auto& [schemes, hosts] : {std::pair<std::string_view, const std::string&>("https", secure),
                                       std::pair<std::string_view, const std::string&>("https?", loopback)}) {
    if (hosts.empty()) continue;
    if (!pattern.empty()) pattern += '|';
    pattern += "^";
    pattern += schemes;
    pattern += "://(?:[^/?#@]*@)?";
    pattern += service;
    pattern += "(?:";
    pattern += hosts;
    pattern += ")(?::[0-9]*)?(?:[/?#]|$)";
  }
  return pattern;
}

}  // namespace

std::string plainly_allowed_pattern(const navigation_settings& settings) {
  // decide_navigation's answer is allow for: the local-content scheme and "about", whatever
  // follows; http and https on an allowed host, whatever the user name, port, path, query or
  // fragment; and the same on a host that ends with the local-content suffix. The bridge scheme
  // is decided before any of them.
  // Appended piece by piece: GCC 12 at -O3 takes "text" + std::string&& for an overlapping copy
  // (a false -Wrestrict, which fails the release build).
  std::string whole;
  for (const std::string_view scheme : {std::string_view(settings.local_scheme), std::string_view("about")}) {
    if (scheme.empty() || scheme == settings.bridge_scheme) continue;
    if (!whole.empty()) whole += '|';
    whole += literal(scheme);
  }
  std::string hosts;
  for (const std::string_view host : {std::string_view(settings.app_host), std::string_view(settings.api_host)}) {
    if (host.empty()) continue;
    if (!hosts.empty()) hosts += '|';
    hosts += literal(host);
  }
  if (!settings.local_host_suffix.empty()) {
    // A host is written up to its port or path; a user name ends with "@", which every user
    // name and password writes escaped.
    if (!hosts.empty()) hosts += '|';
    hosts += "[^/?#@:]*";
    hosts += literal(settings.local_host_suffix);
  }
  std::string pattern;
  if (!whole.empty()) {
    pattern += "^(?:";
    pattern += whole;
    pattern += "):";
  }
  if (!hosts.empty()) {
    if (!pattern.empty()) pattern += '|';
    pattern += "^https?://(?:[^/?#@]*@)?(?:";
    pattern += hosts;
    pattern += ")(?::[0-9]*)?(?:[/?#]|$)";
  }
  if (const std::string sign_in = sign_in_alternatives(settings, false); !sign_in.empty()) {
    if (!pattern.empty()) pattern += '|';
    pattern += sign_in;
  }
  // Nothing allowed: a pattern that matches no text.
  return pattern.empty() ? "(?!)" : pattern;
}

std::optional<leave_request> read_leave_message(std::string_view text, std::string_view secret) {
  if (secret.empty() || !text.starts_with(leave_message_prefix)) return std::nullopt;
  text.remove_prefix(leave_message_prefix.size());
  if (!text.starts_with(secret)) return std::nullopt;
  text.remove_prefix(secret.size());
  if (text.empty() || (text.front() != '0' && text.front() != '1')) return std::nullopt;
  leave_request request;
  request.in_gesture = text.front() == '1';
  request.address = std::string(text.substr(1));
  return request;
}

std::string web_message_navigation_watch(const navigation_settings& settings, std::string_view channel,
                                         std::string_view secret) {
  // Appended piece by piece, for the same GCC 12 warning as above.
  std::string script = "(";
  script += without_line_breaks_at_end(web_message_watch_template());
  script += ")(";
  script += without_line_breaks_at_end(navigation_watch_template());
  script += ", ";
  script += script_string(plainly_allowed_pattern(settings));
  script += ", ";
  script += script_string(std::string(leave_message_prefix) + std::string(secret));
  script += ", ";
  script += channel;
  script += ");";
  return script;
}

}  // namespace quillane

namespace quillane {

std::string sign_in_page_pattern(const navigation_settings& settings) {
  const std::string pattern = sign_in_alternatives(settings, true);
  return pattern.empty() ? "(?!)" : pattern;
}

std::string for_service_pages(std::string script, const navigation_settings& settings) {
  if (settings.sign_in_hosts.empty()) {
    return script;
  }
  // Nothing of the page has run when this does: RegExp and location are the engine's own.
  std::string guarded = "if (!new RegExp(";
  guarded += script_string(sign_in_page_pattern(settings));
  guarded += ").test(location.href)) {\n";
  guarded += script;
  guarded += "\n}";
  return guarded;
}

}  // namespace quillane
