#include <openssl/evp.h>

#include <cstdlib>

#include "sha256.h"

namespace quillane {

sha256_digest sha256(std::string_view bytes) {
  sha256_digest digest{};
  unsigned int length = 0;
  // Fails only when libcrypto cannot allocate or has no SHA-256 at all; the program cannot
  // go on meaningfully then.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    std::abort();
  }
  return digest;
}

}  // namespace quillane
