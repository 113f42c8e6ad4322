#pragma once
// The embedded content: the files of the content directory, stored as Brotli streams at build
// time and decoded when they are served.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillane {

struct embedded_asset {
  std::string_view key;                           // path inside the content directory, "/..."
  std::span<const std::uint8_t> brotli;           // the file's bytes, compressed
  std::span<const std::string_view> inline_digests;  // source expressions for the policy
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const embedded_asset> assets) noexcept : m_assets(assets) {}

  // The decompressed bytes of the asset, or nothing when no asset has this key (or its
  // stream does not decode, which a build never produces).
  [[nodiscard]] std::optional<std::string> lookup(std::string_view key) const;

  // The inline-source digests of the asset; empty for an unknown key.
  [[nodiscard]] std::span<const std::string_view> inline_digests(std::string_view key) const noexcept;

  [[nodiscard]] bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

 private:
  [[nodiscard]] const embedded_asset* find(std::string_view key) const noexcept;

  std::span<const embedded_asset> m_assets;
};

// The program's embedded content. Defined by the fallback-assets library that the program
// links (quillane_add_fallback_assets in config/CMakeLists.txt), one per build variant, since
// the application host is written into the page when it is built.
std::span<const embedded_asset> embedded_assets() noexcept;

// Plain Brotli decoding (RFC 7932); nothing when the stream is not a complete valid stream.
std::optional<std::string> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace quillane
