// The icon files as committed: the ico's seven PNG entries, and the default window icon being
// the very pixels of its 16 pixel entry.
#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app_config.h"

namespace quillane {
namespace {

// Reads the bytes unchanged, from a path relative to the source directory that the build passes
// in. A file that cannot be opened gives an empty vector, which the callers notice when they find
// no entries or cannot decode it.
std::vector<std::uint8_t> read_file(const std::string& relative) {
  std::ifstream in(std::string(QUILLANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads width bytes, at most 4, as a little-endian number, starting from the highest: 07 00 gives
// 0, then 0 * 256 + 7 = 7. at() throws when the field lies past the end.
std::uint32_t le(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
  }
  return value;
}

// Four bytes for each pixel, with no padding between rows.
struct decoded_png {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Uses libpng's simplified reading. Any failure gives an empty result, so a caller cannot mistake
// a half-read image for a whole one.
std::optional<decoded_png> decode_png(const std::uint8_t* data, std::size_t size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, data, size) == 0) {
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;  // 8 bits per channel, straight alpha
  // PNG_IMAGE_SIZE depends on the format, so the buffer can be sized only after the format is set.
  // The stride 0 passed below means tightly packed rows.
  decoded_png out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// Width, height and depth as the ico directory states them, beside the image bytes, so a test can
// compare the two.
struct ico_entry {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t planes;
  std::uint32_t bits_per_pixel;
  std::vector<std::uint8_t> data;
};

// Expects a 6-byte header, with 0, 1 and the number of entries, followed by 16 bytes for each
// entry. A wrong header gives no entries.
std::vector<ico_entry> read_ico(const std::vector<std::uint8_t>& bytes) {
  std::vector<ico_entry> entries;
  if (bytes.size() < 6 || le(bytes, 0, 2) != 0 || le(bytes, 2, 2) != 1) {
    return entries;
  }
  const std::uint32_t count = le(bytes, 4, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * std::size_t{i};
    const std::uint32_t size = le(bytes, at + 8, 4);
    const std::uint32_t offset = le(bytes, at + 12, 4);
    // Widened before adding, so that a 64-bit build cannot wrap the sum round to a small number.
    // One entry out of bounds discards them all.
    if (std::size_t{offset} + size > bytes.size()) {
      return {};
    }
    // The size is stored in one byte, where 256 does not fit and is written as 0.
    const std::uint32_t width = bytes.at(at) == 0 ? 256 : bytes.at(at);
    const std::uint32_t height = bytes.at(at + 1) == 0 ? 256 : bytes.at(at + 1);
    entries.push_back({width, height, le(bytes, at + 4, 2), le(bytes, at + 6, 2),
                       std::vector<std::uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size)});
  }
  return entries;
}

TEST(Icons, IcoHoldsSevenPngEntries) {
  const auto entries = read_ico(read_file("icons/icon.ico"));
  // Must stop the test on failure, since the loop uses the entry index on the seven sizes below.
  ASSERT_EQ(entries.size(), 7U);
  const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 128, 256};
  const std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    EXPECT_EQ(entry.width, sizes[i]);
    EXPECT_EQ(entry.height, sizes[i]);
    EXPECT_EQ(entry.planes, 1U);
    EXPECT_EQ(entry.bits_per_pixel, 32U);
    ASSERT_GE(entry.data.size(), sizeof png_signature);
    EXPECT_EQ(std::memcmp(entry.data.data(), png_signature, sizeof png_signature), 0) << sizes[i];
    // The directory only claims a size; decoding proves that the image has it.
    const auto decoded = decode_png(entry.data.data(), entry.data.size());
    ASSERT_TRUE(decoded) << sizes[i];
    EXPECT_EQ(decoded->width, sizes[i]);
    EXPECT_EQ(decoded->height, sizes[i]);
  }
}

TEST(Icons, DefaultWindowIconIsTheIcoSixteenPixelEntry) {
  const auto entries = read_ico(read_file("icons/icon.ico"));
  ASSERT_FALSE(entries.empty());
  const auto decoded = decode_png(entries.front().data.data(), entries.front().data.size());
  ASSERT_TRUE(decoded);
  // 16 * 16 pixels of 4 bytes make 1024. Both lengths are checked first because std::equal, given
  // three iterators, takes the second range to be long enough.
  ASSERT_EQ(decoded->rgba.size(), 1024U);
  const auto icon = application_config().default_window_icon;
  ASSERT_EQ(icon.pixels.size(), 1024U);
  EXPECT_TRUE(std::equal(icon.pixels.begin(), icon.pixels.end(), decoded->rgba.begin()));
}

TEST(Icons, PackageImagesHaveTheirSizes) {
  const struct {
    const char* file;
    std::uint32_t size;
  } cases[] = {{"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  // The @2x file is named for 128 but must hold twice that, 256 pixels a side.
  for (const auto& c : cases) {
    const auto bytes = read_file(c.file);
    const auto decoded = decode_png(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded) << c.file;
    EXPECT_EQ(decoded->width, c.size) << c.file;
    EXPECT_EQ(decoded->height, c.size) << c.file;
  }
}

}  // namespace
}  // namespace quillane
