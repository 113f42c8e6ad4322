#pragma once
// The wait a shell's timer is set for (GLib's g_timeout_add, Windows' SetTimer): whole
// milliseconds until a point in time, rounded up so that the timer never fires before it, and
// none once it has passed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace quillane {

inline std::uint32_t milliseconds_until(std::chrono::steady_clock::time_point at,
                                        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
  return static_cast<std::uint32_t>(
      std::clamp<std::chrono::milliseconds::rep>(wait, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace quillane
