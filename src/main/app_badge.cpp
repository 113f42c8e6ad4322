/*
 * Carries a badge request from page text to what the desktop shows. The text is parsed into an
 * app_badge, and badge_pacer either hands it back to show at once or holds the newest one until
 * the wake() it asked for. Other functions turn a badge into overlay text, a description or
 * launcher values, and build the script that sends requests as web messages.
 */
#include "app_badge.h"

#include "script_text.h"

namespace quillane {

std::optional<app_badge> read_badge_request(std::string_view text) {
  if (text == "marca") {
    return app_badge{app_badge::kind::flag, 0};
  }
  // The script writes whole numbers as the language does: no sign, no leading zero, no
  // exponent; 16 digits hold the largest.
  if (text.empty() || text.size() > 16 || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    // At most 16 digits get here, so the value stays below 10^16 and cannot overflow 64 bits; the
    // limit check can wait until the loop ends.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > largest_badge_count) {
    return std::nullopt;
  }
  if (value == 0) {
    return app_badge{};
  }
  return app_badge{app_badge::kind::count, value};
}

bool may_set_badge(const url& document, const navigation_settings& settings) {
  // An empty app_host must match nothing; without that test it would equal a document's empty
  // host.
  return is_web_scheme(document.scheme()) && !settings.app_host.empty() && document.host() == settings.app_host;
}

std::optional<app_badge> read_badge_message(std::string_view text, std::string_view secret) {
  // Every text starts with an empty secret, so without this test the prefix alone would be enough.
  if (secret.empty() || !text.starts_with(badge_message_prefix)) {
    return std::nullopt;
  }
  text.remove_prefix(badge_message_prefix.size());
  if (!text.starts_with(secret)) {
    return std::nullopt;
  }
  return read_badge_request(text.substr(secret.size()));
}

// Example: 1 is shown at 0 ms; 2 at 100 ms waits and asks for a wake at 250 ms; 1 again at 150 ms
// replaces it, and the wake then finds nothing to change.
badge_pacer::step badge_pacer::request(const app_badge& wanted, clock::time_point now) {
  if (m_wake_pending) {
    // The wake-up takes the last request, whatever it is.
    m_waiting = wanted;
    return {};
  }
  if (wanted == m_shown) {
    m_waiting.reset();
    return {};
  }
  if (!m_last || now - *m_last >= spacing) {
    m_shown = wanted;
    m_last = now;
    return {wanted, std::nullopt};
  }
  m_waiting = wanted;
  m_wake_pending = true;
  return {std::nullopt, *m_last + spacing};
}

badge_pacer::step badge_pacer::wake(clock::time_point now) {
  // Cleared before any return, or later requests would be stored with no wake-up left to take
  // them.
  m_wake_pending = false;
  const std::optional<app_badge> waiting = m_waiting;
  m_waiting.reset();
  if (!waiting || *waiting == m_shown) {
    return {};
  }
  m_shown = *waiting;
  m_last = now;
  return {*waiting, std::nullopt};
}

std::string badge_overlay_text(const app_badge& badge) {
  if (badge.shown != app_badge::kind::count) {
    return {};
  }
  return badge.count > 99 ? "99+" : std::to_string(badge.count);
}

std::string badge_description(const app_badge& badge) {
  switch (badge.shown) {
    case app_badge::kind::none:
      return {};
    case app_badge::kind::flag:
      return "Hay novedades";
    case app_badge::kind::count:
      break;
  }
  return std::to_string(badge.count) + (badge.count == 1 ? " aviso sin leer" : " avisos sin leer");
}

launcher_count launcher_entry_for(const app_badge& badge) {
  if (badge.shown != app_badge::kind::count) {
    return {};
  }
  return {static_cast<std::int64_t>(badge.count), true};
}

std::string web_message_app_badge(std::string_view channel, std::string_view secret) {
  // Appended piece by piece, as the navigation watch is (GCC 12 at -O3 warns falsely on
  // "text" + std::string&&).
  std::string script = "(";
  script += without_line_breaks_at_end(web_message_badge_template());
  script += ")(";
  script += without_line_breaks_at_end(app_badge_template());
  script += ", ";
  // Prefix and secret are quoted as one string, while channel goes in as script, unescaped.
  script += script_string(std::string(badge_message_prefix) + std::string(secret));
  script += ", ";
  script += channel;
  script += ");";
  return script;
}

}  // namespace quillane
