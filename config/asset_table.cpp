/*
 * Finds embedded files by key and decompresses them on request. A lookup goes through the private
 * search to the asset's compressed bytes and then through the Brotli decoder, which returns either
 * the whole file or nothing. Nothing is cached, so each successful lookup decodes again. The table
 * only views the assets it was given, so their storage must outlive it.
 */
#include "asset_table.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace quillane {

namespace {

struct decoder_deleter {
  // Lets unique_ptr free the decoder on every return path, including the failures.
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> brotli_decode(std::span<const std::uint8_t> stream) {
  const std::unique_ptr<BrotliDecoderState, decoder_deleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) {
    return std::nullopt;
  }
  std::string out;
  std::array<std::uint8_t, 4096> buffer{};
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  while (true) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Must come before the result is examined: the last piece arrives together with the success
    // result, and the next turn overwrites the buffer.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean it is not the stream that was stored.
        if (available_in != 0) {
          return std::nullopt;
        }
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Goes round the loop, not just out of the switch. The input pointer and count keep their
        // place between turns, while the output pair is reset to the full buffer.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
    return std::nullopt;
  }
}

const embedded_asset* AssetTable::find(std::string_view key) const noexcept {
  // A linear search by exact, case-sensitive key; if a key were listed twice, the first entry
  // would win.
  for (const auto& asset : m_assets) {
    if (asset.key == key) {
      return &asset;
    }
  }
  return nullptr;
}

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
  const embedded_asset* asset = find(key);
  if (asset == nullptr) {
    return std::nullopt;
  }
  return brotli_decode(asset->brotli);
}

std::span<const std::string_view> AssetTable::inline_digests(std::string_view key) const noexcept {
  const embedded_asset* asset = find(key);
  return asset == nullptr ? std::span<const std::string_view>{} : asset->inline_digests;
}

}  // namespace quillane
