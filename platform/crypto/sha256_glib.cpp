#include <glib.h>

#include <cstdlib>
#include <memory>

#include "sha256.h"

namespace quillane {
namespace {

struct checksum_free {
  void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};

}  // namespace

sha256_digest sha256(std::string_view bytes) {
  // GLib is in the process anyway (the window shell stands on it); libcrypto would be loaded
  // for this one digest alone.
  const std::unique_ptr<GChecksum, checksum_free> checksum(g_checksum_new(G_CHECKSUM_SHA256));
  // g_checksum_new fails only for an unknown type; the program cannot go on meaningfully then.
  if (!checksum) std::abort();
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  sha256_digest digest{};
  gsize length = digest.size();
  g_checksum_get_digest(checksum.get(), digest.data(), &length);
  if (length != digest.size()) std::abort();
  return digest;
}

}  // namespace quillane
