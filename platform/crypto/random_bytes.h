#pragma once
// Bytes from the system's cryptographically secure generator: getrandom on Linux,
// BCryptGenRandom on Windows.

#include <cstdint>
#include <span>

#include "result.h"

namespace quillane {

result<success> fill_random(std::span<std::uint8_t> bytes);

}  // namespace quillane
