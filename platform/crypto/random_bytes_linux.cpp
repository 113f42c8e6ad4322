/*
 * Fills the span with bytes from the kernel's generator, looping until none are missing.
 */
#include <sys/random.h>

#include <cerrno>

#include "random_bytes.h"

namespace quillane {

result<success> fill_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      // A signal ended the wait before any byte came; ask again for the same range.
      if (errno == EINTR) {
        continue;
      }
      return make_error(error_code::io_failure, "the system gives no random bytes");
    }
    filled += static_cast<std::size_t>(got);
  }
  return success{};
}

}  // namespace quillane
