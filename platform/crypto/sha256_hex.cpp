/*
 * Spells a SHA-256 digest as text, two digits per byte, so that 0x3F becomes "3f".
 */
#include "sha256.h"

namespace quillane {

std::string sha256_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (const std::uint8_t byte : sha256(bytes)) {
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 0x0F]);
  }
  return hex;
}

}  // namespace quillane
