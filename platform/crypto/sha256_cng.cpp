#include <windows.h>
// bcrypt.h needs the Windows types first.
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "sha256.h"

namespace quillane {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

class algorithm_handle {
 public:
  algorithm_handle() = default;
  algorithm_handle(const algorithm_handle&) = delete;
  algorithm_handle& operator=(const algorithm_handle&) = delete;
  ~algorithm_handle() {
    if (m_handle != nullptr) ::BCryptCloseAlgorithmProvider(m_handle, 0);
  }
  BCRYPT_ALG_HANDLE* put() { return &m_handle; }
  [[nodiscard]] BCRYPT_ALG_HANDLE get() const { return m_handle; }

 private:
  BCRYPT_ALG_HANDLE m_handle = nullptr;
};

class hash_handle {
 public:
  hash_handle() = default;
  hash_handle(const hash_handle&) = delete;
  hash_handle& operator=(const hash_handle&) = delete;
  ~hash_handle() {
    if (m_handle != nullptr) ::BCryptDestroyHash(m_handle);
  }
  BCRYPT_HASH_HANDLE* put() { return &m_handle; }
  [[nodiscard]] BCRYPT_HASH_HANDLE get() const { return m_handle; }

 private:
  BCRYPT_HASH_HANDLE m_handle = nullptr;
};

bool compute(std::string_view bytes, sha256_digest& digest) {
  algorithm_handle algorithm;
  if (!succeeded(::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
  hash_handle hash;
  if (!succeeded(::BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0))) return false;
  // BCryptHashData takes a ULONG length and a non-const pointer it only reads from.
  auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  std::size_t remaining = bytes.size();
  while (remaining > 0) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(remaining, 1u << 30));
    if (!succeeded(::BCryptHashData(hash.get(), data, chunk, 0))) return false;
    data += chunk;
    remaining -= chunk;
  }
  return succeeded(::BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
}

}  // namespace

sha256_digest sha256(std::string_view bytes) {
  sha256_digest digest{};
  // CNG's SHA-256 fails only when the system cannot provide it at all; the program cannot go
  // on meaningfully then.
  if (!compute(bytes, digest)) std::abort();
  return digest;
}

}  // namespace quillane
