#pragma once
// The application's configuration record, compiled into the program. It is made once per
// process before the application is built, and only read afterwards.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_grant.h"

namespace quillane {

struct semantic_version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // empty when there is none
  std::string build_metadata;  // empty when there is none

  friend bool operator==(const semantic_version&, const semantic_version&) = default;
};

// "MAJOR.MINOR.PATCH", optionally followed by "-pre.release" and "+build.metadata"; numbers
// without leading zeros. Nothing when the text is not such a version. The whole grammar is the
// product's design, though the shipped version never uses its pre-release or build parts.
std::optional<semantic_version> parse_semantic_version(std::string_view text);

// A window the configuration makes by itself when the application starts.
struct declared_window {
  std::string label;
};

enum class webview_runtime_mode {
  system_default,  // the system-wide runtime; no fixed runtime folder is set
};

// Straight (not premultiplied) RGBA, rows top to bottom, pixels left to right.
struct rgba_image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;
};

inline constexpr std::size_t default_window_icon_size = 16;

struct rgb_colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

struct ApplicationConfig {
  // identity and package information
  std::string display_name;
  std::string version_text;
  semantic_version version;
  std::string identifier;
  std::string package_name;
  std::string author;
  std::string description;

  std::vector<declared_window> windows;  // none: the one window is made in code

  // security policy for the content the shell serves itself
  std::string content_security_policy;
  bool shell_may_extend_policy = true;  // nonce and digest sources, for every directive
  bool freeze_prototype = true;
  std::vector<std::pair<std::string, std::string>> extra_response_headers;  // none

  std::string content_directory;  // relative to config/, resolved when the program is built
  std::vector<std::string> icon_files;
  rgba_image default_window_icon;
  // What the window shows before the page paints: the application's own background, the one
  // of the fallback page's body, so that a dark page never flashes white.
  rgb_colour background_colour{0x0B, 0x12, 0x20};
  webview_runtime_mode runtime_mode = webview_runtime_mode::system_default;

  command_grant grant;
};

// The record for a build with the given application identifier (reverse-DNS, validated when
// the build is configured). Making it cannot fail.
ApplicationConfig make_application_config(std::string identifier);

// The record of this build, with the identifier the build was configured with.
ApplicationConfig application_config();

// The default window icon: 16 by 16 pixels, 1024 bytes.
std::span<const std::uint8_t, default_window_icon_size * default_window_icon_size * 4> default_window_icon_rgba() noexcept;

}  // namespace quillane
