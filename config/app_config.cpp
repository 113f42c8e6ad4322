/*
 * Fills the application's configuration record from the product's constants, fixed settings and a
 * given identifier, and reads semantic version texts. The version parser cuts the text from its
 * right end: build metadata first, then the pre-release part, then the three numbers, and a part
 * that breaks the rules makes the whole result empty. The record's version comes from that same
 * parser, and its command grant is built along with it. The icon pixels are a constant array that
 * lives as long as the program, so the record and the accessor hand out views of it instead of
 * copies.
 */
#include "app_config.h"

#include <algorithm>
#include <charconv>

#include "product.h"

namespace quillane {

namespace {

constexpr std::string_view app_version = product::version;

// Drawn by scripts/make-icons.sh together with the icon files: the pixels of the icon
// resource's 16 pixel entry.
constexpr std::array<std::uint8_t, default_window_icon_size * default_window_icon_size * 4> window_icon_pixels{
#include "default_window_icon.inc"
};

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts "0" and "10" but not "", "+1" or "01". A number above 18446744073709551615 makes
// from_chars report a range error, so it gives nothing instead of a wrapped value.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!is_numeric(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; in a pre-release part a numeric
// identifier has no leading zero.
bool valid_identifiers(std::string_view text, bool pre_release) {
  // This refuses a bare trailing sign, as in "1.2.3-" or "1.2.3+".
  if (text.empty()) {
    return false;
  }
  std::size_t start = 0;
  while (true) {
    // Each turn takes the text up to the next dot. In "alpha..1" the second turn starts at 6 and
    // finds the dot at 6, so the part is empty and the text is refused; a trailing dot ends the
    // same way.
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) {
      return false;
    }
    // So "rc.01" is refused in a pre-release, while "rc.0" and "rc.0a" pass; in build metadata
    // "01" is allowed.
    if (pre_release && is_numeric(part) && part.size() > 1 && part.front() == '0') {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    start = dot + 1;
  }
}

}  // namespace

std::optional<semantic_version> parse_semantic_version(std::string_view text) {
  semantic_version version;
  // The plus sign must be handled before the hyphen, because build metadata may contain hyphens:
  // in "1.2.3+a-b" the hyphen belongs to the metadata and starts no pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) {
      return std::nullopt;
    }
    version.build_metadata = build;
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates, so "1.0.0-rc-1" has the pre-release "rc-1".
  if (const std::size_t minus = text.find('-'); minus != std::string_view::npos) {
    const std::string_view pre = text.substr(minus + 1);
    if (!valid_identifiers(pre, true)) {
      return std::nullopt;
    }
    version.pre_release = pre;
    text = text.substr(0, minus);
  }
  const std::size_t first_dot = text.find('.');
  // A missing first dot is passed on as npos, which lets the one check below cover both dots; npos
  // + 1 would wrap to 0 and search from the start again.
  const std::size_t second_dot = first_dot == std::string_view::npos ? first_dot : text.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) {
    return std::nullopt;
  }
  const auto major = parse_number(text.substr(0, first_dot));
  const auto minor = parse_number(text.substr(first_dot + 1, second_dot - first_dot - 1));
  const auto patch = parse_number(text.substr(second_dot + 1));
  if (!major || !minor || !patch) {
    return std::nullopt;
  }
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::span<const std::uint8_t, default_window_icon_size * default_window_icon_size * 4> default_window_icon_rgba() noexcept {
  return window_icon_pixels;
}

ApplicationConfig make_application_config(std::string identifier) {
  ApplicationConfig config;
  // Name, version, package, author and description are the product's declaration (product.h);
  // the rest is fixed for this program and stays written here.
  config.display_name = product::name;
  config.version_text = app_version;
  // The text is fixed and always parses; the version test holds it to that.
  config.version = parse_semantic_version(app_version).value_or(semantic_version{});
  config.identifier = std::move(identifier);
  config.package_name = product::package_name;
  config.author = product::vendor;
  config.description = product::description;
  config.content_security_policy =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'";
  config.shell_may_extend_policy = true;
  config.freeze_prototype = true;
  config.content_directory = "../web-fallback";
  config.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  // The image holds a span, not the bytes; copies of the record stay valid because the array is
  // never destroyed before them in normal use.
  config.default_window_icon = rgba_image{default_window_icon_size, default_window_icon_size, window_icon_pixels};
  config.runtime_mode = webview_runtime_mode::system_default;
  config.grant = make_command_grant();
  return config;
}

ApplicationConfig application_config() { return make_application_config(QUILLANE_APP_ID); }

}  // namespace quillane
