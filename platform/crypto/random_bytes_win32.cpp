#include <windows.h>
// bcrypt.h needs the Windows types first.
#include <bcrypt.h>

#include <algorithm>

#include "random_bytes.h"

namespace quillane {

result<success> fill_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // BCryptGenRandom takes a ULONG length.
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
    if (::BCryptGenRandom(nullptr, bytes.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
      return make_error(error_code::io_failure, "the system gives no random bytes");
    }
    filled += chunk;
  }
  return success{};
}

}  // namespace quillane
