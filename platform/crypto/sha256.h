#pragma once
// SHA-256 (FIPS 180-4) from what the platform provides: GLib on Linux, CNG on Windows.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillane {

using sha256_digest = std::array<std::uint8_t, 32>;

sha256_digest sha256(std::string_view bytes);

// 64 lowercase hexadecimal digits, high digit first.
std::string sha256_hex(std::string_view bytes);

}  // namespace quillane
