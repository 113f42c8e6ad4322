/*
 * Checks the bytes of a Windows shortcut as a reader would meet them. walk() starts from the
 * header and follows the sizes and offsets stated in the data, collecting what it finds in a
 * walked, which the tests compare with the shell_link given to shell_link_bytes. A wrong length
 * therefore shows up as wrong text further on, or as an end in the wrong place. The last test
 * covers links that must be refused with invalid_input.
 */
#include "shell_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The setup's own writer is also read back by an independent reader in the tests under Wine;
// these cases cover what that run cannot reach: bad input, and texts whose lengths and
// characters move every later field.

namespace quillane {
namespace {

using bytes = std::vector<std::uint8_t>;

// Reads little-endian. Past the end it records a failure and returns 0, which also ends the loop
// over blocks in walk().
std::uint32_t u32(const bytes& data, std::size_t at) {
  EXPECT_LE(at + 4, data.size());
  if (at + 4 > data.size()) return 0;
  return static_cast<std::uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24);
}

// at() throws past the end, so a path without its terminator fails the test instead of being read
// beyond the data.
std::uint16_t u16(const bytes& data, std::size_t at) {
  return static_cast<std::uint16_t>(data.at(at) | data.at(at + 1) << 8);
}

// The count is in UTF-16 units, not bytes, so a character outside the BMP takes two.
std::u16string utf16(const bytes& data, std::size_t at, std::size_t count) {
  std::u16string text;
  for (std::size_t i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(u16(data, at + 2 * i)));
  return text;
}

// What a reader finds by following the sizes and offsets the file states.
struct walked {
  std::string ansi_path;
  std::u16string path;
  // Holds description, working directory and icon location in file order; one the file leaves out
  // has no entry here.
  std::vector<std::u16string> strings;
  std::u16string app_id;
  // Stays 0 when the file has no property store.
  std::uint32_t value_size = 0;
  bytes activator;  // the ToastActivatorCLSID value's 16 bytes, when present
  std::uint16_t activator_type = 0;
  bool ends_at_terminal_block = false;
};

walked walk(const bytes& data) {
  walked out;
  const std::uint32_t flags = u32(data, 20);
  // The link information is taken to start right after the 76-byte header, so this walk fits only
  // files without an item id list between them.
  std::size_t at = 0x4C;
  const std::uint32_t info_size = u32(data, at);
  // Offsets inside the link information count from its own start, not from the start of the file.
  const std::size_t ansi = at + u32(data, at + 16);
  for (std::size_t i = ansi; data.at(i) != 0; ++i) out.ansi_path.push_back(static_cast<char>(data[i]));
  for (std::size_t i = at + u32(data, at + 28); u16(data, i) != 0; i += 2) out.path.push_back(static_cast<char16_t>(u16(data, i)));
  at += info_size;
  // The strings lie in the file in the order of these flag bits, and one whose bit is clear takes
  // no space at all, not even a length.
  for (std::uint32_t flag : {0x04u, 0x10u, 0x40u}) {
    if ((flags & flag) == 0) continue;
    const std::uint16_t count = u16(data, at);
    out.strings.push_back(utf16(data, at + 2, count));
    // A two-byte count comes first and no terminator follows: "Envoltorio" takes 2 + 2 * 10 = 22
    // bytes.
    at += 2 + 2 * std::size_t{count};
  }
  // Each block's size includes the size field itself, and a size of 0 marks the end.
  while (u32(data, at) != 0) {
    const std::uint32_t block_size = u32(data, at);
    if (u32(data, at + 4) == 0xA0000009) {
      // Skips the block's size and signature (8 bytes), then the storage's size, version and
      // format id (4 + 4 + 16 = 24).
      std::size_t value = at + 8 + 24;
      out.value_size = u32(data, value);
      // In a text value the character count is at 13 and the text at 17. The count includes the
      // terminator, which is dropped here.
      out.app_id = utf16(data, value + 17, u32(data, value + 13) - 1);
      value += out.value_size;
      if (u32(data, value) != 0) {
        // 13 bytes come before the data, as in the text value, and a class id adds 16, making 29.
        EXPECT_EQ(u32(data, value), 29u);
        EXPECT_EQ(u32(data, value + 4), 26u);  // System.AppUserModel.ToastActivatorCLSID
        out.activator_type = u16(data, value + 9);
        out.activator.assign(data.begin() + static_cast<std::ptrdiff_t>(value + 13),
                             data.begin() + static_cast<std::ptrdiff_t>(value + 29));
        value += 29;
      }
      // The values, then the end of the values, the end of the storages: the block's end.
      EXPECT_EQ(value + 4 + 4, at + block_size);
    }
    at += block_size;
  }
  out.ends_at_terminal_block = at + 4 == data.size();
  return out;
}

struct good_case {
  const char* name;
  shell_link link;
  std::string ansi_path;
};

TEST(ShellLink, ReadersFindEveryFieldWhereTheSizesPoint) {
  // A length above 255 needs both bytes of the count: 1000 is 0x03E8.
  const std::u16string long_description(1000, u'd');
  // The odd identity has 21 characters, 44 bytes with its terminator, and needs no padding. The
  // even one has 20, making 42 bytes, and needs two more to reach 44. In the ANSI path each
  // character outside ASCII becomes one "?", while the UTF-16 path keeps it.
  const good_case cases[] = {
      {"odd_identity_length",
       {u"C:\\P\\quillane.exe", u"C:\\P", u"C:\\P\\quillane.exe", u"Envoltorio", u"com.montavel.quillane"},
       "C:\\P\\quillane.exe"},
      {"even_identity_length",
       {u"C:\\P\\quillane.exe", u"C:\\P", u"C:\\P\\quillane.exe", u"Envoltorio", u"com.montavel.quillan"},
       "C:\\P\\quillane.exe"},
      // A user name outside ASCII, and a character outside the BMP in the description.
      {"non_ascii_profile",
       {u"C:\\Users\\José Núñez\\AppData\\Local\\Programs\\Quillane\\quillane.exe", u"C:\\Users\\José Núñez",
        u"C:\\Users\\José Núñez\\q.exe", u"Envoltorio 🦜", u"a"},
       "C:\\Users\\Jos? N??ez\\AppData\\Local\\Programs\\Quillane\\quillane.exe"},
      {"long_description", {u"d:\\q.exe", u"", u"", long_description, u"com.montavel.quillane"}, "d:\\q.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = shell_link_bytes(c.link);
    ASSERT_TRUE(made.ok()) << made.error().message;
    const walked read = walk(*made);
    EXPECT_EQ(read.ansi_path, c.ansi_path);
    EXPECT_EQ(read.path, c.link.target);
    std::vector<std::u16string> expected;
    // The order matches the flags in walk(), and empty texts are left out because the file must
    // not hold them.
    for (const auto* text : {&c.link.description, &c.link.working_directory, &c.link.icon_location}) {
      if (!text->empty()) expected.push_back(*text);
    }
    EXPECT_EQ(read.strings, expected);
    EXPECT_EQ(read.app_id, c.link.app_user_model_id);
    // The characters and their terminator fill whole 4-byte words after the 17 fixed bytes.
    EXPECT_EQ((read.value_size - 17) % 4, 0u);
    EXPECT_GE(read.value_size - 17, 2 * (c.link.app_user_model_id.size() + 1));
    EXPECT_TRUE(read.ends_at_terminal_block);
  }
}

TEST(ShellLink, TheNotificationActivatorIsAClassIdInMemoryOrder) {
  struct row {
    const char* name;
    std::u16string id;
  };
  // Both lengths of identity: the class id must follow whatever padding the text needed.
  for (const auto& r : {row{"odd", u"com.montavel.quillane"}, row{"even", u"com.montavel.quillan"}}) {
    SCOPED_TRACE(r.name);
    auto made = shell_link_bytes(
        {u"C:\\P\\quillane.exe", u"C:\\P", u"", u"", r.id, u"{DE33411B-7B53-52a1-B6CB-39F08B829B19}"});
    ASSERT_TRUE(made.ok()) << made.error().message;
    const walked read = walk(*made);
    EXPECT_EQ(read.app_id, r.id);
    EXPECT_EQ(read.activator_type, 0x48);  // VT_CLSID
    // The first three groups of the id are stored as little-endian numbers, so DE33411B becomes 1B
    // 41 33 DE and 7B53 becomes 53 7B; the last eight bytes keep their written order. The
    // lower-case "52a1" in the input must read the same as upper case.
    EXPECT_EQ(read.activator, (bytes{0x1B, 0x41, 0x33, 0xDE, 0x53, 0x7B, 0xA1, 0x52, 0xB6, 0xCB, 0x39, 0xF0, 0x8B, 0x82,
                                     0x9B, 0x19}));
    EXPECT_TRUE(read.ends_at_terminal_block);
  }
  const walked without = walk(*shell_link_bytes({u"C:\\q.exe", u"", u"", u"", u"id"}));
  EXPECT_TRUE(without.activator.empty());
}

TEST(ShellLink, WithoutIdentityNoPropertyStore) {
  auto made = shell_link_bytes({u"C:\\q.exe", u"", u"", u"", u""});
  ASSERT_TRUE(made.ok());
  const walked read = walk(*made);
  EXPECT_EQ(read.value_size, 0u);
  EXPECT_TRUE(read.ends_at_terminal_block);
}

TEST(ShellLink, RefusesWhatTheFormatOrTheShellCannotHold) {
  // The explicit length of 17 keeps the NUL and the text after it: 10 + 1 + 6.
  const std::u16string nul_inside(u"Envoltorio\0oculto", 17);
  const std::u16string id_129(129, u'a');
  // The count field has 16 bits, so 70000 would wrap to 4464 and every later field would be read
  // from the wrong place.
  const std::u16string too_long(70000, u'x');
  const std::pair<const char*, shell_link> cases[] = {
      {"relative_target", {u"quillane.exe", u"", u"", u"", u"id"}},
      {"network_target", {u"\\\\servidor\\q.exe", u"", u"", u"", u"id"}},
      {"drive_without_backslash", {u"C:q.exe", u"", u"", u"", u"id"}},
      {"empty_target", {u"", u"", u"", u"", u"id"}},
      {"nul_in_description", {u"C:\\q.exe", u"", u"", nul_inside, u"id"}},
      {"identity_over_128", {u"C:\\q.exe", u"", u"", u"", id_129}},
      {"description_over_65535", {u"C:\\q.exe", u"", u"", too_long, u"id"}},
      {"activator_without_braces", {u"C:\\q.exe", u"", u"", u"", u"id", u"DE33411B-7B53-52A1-B6CB-39F08B829B19"}},
      {"activator_not_hexadecimal", {u"C:\\q.exe", u"", u"", u"", u"id", u"{DE33411B-7B53-52A1-B6CB-39F08B829B1G}"}},
      {"activator_misplaced_dash", {u"C:\\q.exe", u"", u"", u"", u"id", u"{DE33411B7-B53-52A1-B6CB-39F08B829B19}"}},
      {"activator_without_identity", {u"C:\\q.exe", u"", u"", u"", u"", u"{DE33411B-7B53-52A1-B6CB-39F08B829B19}"}},
  };
  for (const auto& [name, link] : cases) {
    SCOPED_TRACE(name);
    auto made = shell_link_bytes(link);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code, error_code::invalid_input);
  }
  // An identity of exactly 128 characters is accepted, which with the refused 129 fixes the limit.
  EXPECT_TRUE(shell_link_bytes({u"C:\\q.exe", u"", u"", u"", std::u16string(128, u'a')}).ok());
}

}  // namespace
}  // namespace quillane
