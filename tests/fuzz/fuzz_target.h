#pragma once
// The body shared by the fuzz targets: run one check, stop loudly on a fault.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quillane::fuzz {

inline int run_check(const std::uint8_t* data, std::size_t size, std::string (*check)(std::string_view)) {
  // An exact-size heap copy, so AddressSanitizer catches a read one byte past the input.
  const auto buffer = std::make_unique<char[]>(size);
  if (size != 0) std::memcpy(buffer.get(), data, size);
  const auto fault = check(std::string_view(buffer.get(), size));
  if (!fault.empty()) {
    std::fprintf(stderr, "fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace quillane::fuzz
