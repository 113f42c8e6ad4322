/*
 * Judges whether a finished download has all its bytes, and whether a page may start one. The
 * first is a stateless comparison of headers with the saved size. The second is download_gate,
 * which counts presses and keeps a record per top-level site; after decide returns ask, that
 * site's downloads without a fresh press are held or refused until answer or withdraw closes the
 * question.
 */
#include "download_policy.h"

#include <charconv>

namespace quillane {
namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// RFC 9110 8.6: one number, or a list of the same number repeated (a header sent twice).
std::optional<std::uint64_t> announced_length(std::string_view header) {
  std::optional<std::uint64_t> length;
  while (true) {
    const auto comma = header.find(',');
    const std::string_view item = trimmed(header.substr(0, comma));
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    // "5, 5" gives 5, while "5, 6", "5,", "12x" and a number too big for 64 bits give nothing.
    if (item.empty() || error != std::errc() || end != item.data() + item.size() || (length && *length != value)) {
      return std::nullopt;
    }
    length = value;
    if (comma == std::string_view::npos) {
      return length;
    }
    header.remove_prefix(comma + 1);
  }
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

bool is_encoded(std::optional<std::string_view> content_encoding) {
  if (!content_encoding) {
    return false;
  }
  const std::string_view coding = trimmed(*content_encoding);
  // An empty header value counts as no encoding, so the length is still compared.
  return !coding.empty() && !ascii_iequal(coding, "identity");
}

}  // namespace

bool download_arrived_whole(std::optional<std::string_view> content_length,
                            std::optional<std::string_view> content_encoding, std::uint64_t saved_bytes) {
  if (!content_length || is_encoded(content_encoding)) {
    return true;
  }
  // A length that cannot be read was not one the transfer could have kept to.
  const auto announced = announced_length(*content_length);
  return !announced || *announced == saved_bytes;
}

download_verdict download_gate::decide(const download_start& start) {
  // "null" is how every opaque origin is written, so two equal "null" strings do not prove the
  // same site.
  const bool from_top = !start.initiator.empty() && start.initiator != "null" && start.initiator == start.top;
  // An engine that says nothing does not deny the gesture. Presses do not add up: m_used jumps to
  // the current count, so three presses in a row cover one download. This comes before the stored
  // answer, so a fresh press works even on a site the user refused.
  if (start.engine_gesture.value_or(true) && m_used != m_presses) {
    m_used = m_presses;
    if (from_top) {
      // Marks the press as spent for the site too; otherwise the next download would pass the
      // press_used test below on the same press.
      m_sites[start.top].press_used = m_presses;
    }
    return download_verdict::allow;
  }
  if (!from_top) {
    return download_verdict::refuse;
  }
  site_state& site = m_sites[start.top];
  if (site.answered) {
    return *site.answered ? download_verdict::allow : download_verdict::refuse;
  }
  // press_used starts absent, which differs from a count of 0, so a site's first download passes
  // before any press.
  if (site.press_used != m_presses) {
    site.press_used = m_presses;
    return download_verdict::allow;
  }
  if (site.asking) {
    if (site.held >= max_held) {
      return download_verdict::refuse;
    }
    ++site.held;
    return download_verdict::hold;
  }
  site.asking = true;
  // The download being asked about counts as held, so 99 more can wait with it.
  site.held = 1;
  return download_verdict::ask;
}

void download_gate::answer(const std::string& site, bool allowed) {
  site_state& state = m_sites[site];
  state.answered = allowed;
  state.asking = false;
  state.held = 0;
}

// Leaves answered unset and press_used as it was, so the next download without a new press asks
// again.
void download_gate::withdraw(const std::string& site) {
  site_state& state = m_sites[site];
  state.asking = false;
  state.held = 0;
}

}  // namespace quillane
