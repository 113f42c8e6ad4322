#include "shell_link.h"

#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

// The layout follows the published Shell Link Binary File Format and, for the identity, the
// serialized property storage of the Property Store Binary File Format. Every number is
// little-endian.

namespace quillane {
namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t header_size = 0x4C;
constexpr std::array<std::uint8_t, 16> link_clsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, the property set of System.AppUserModel.*
constexpr std::array<std::uint8_t, 16> app_user_model_format = {0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B,
                                                                0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3};
constexpr std::uint32_t app_user_model_id_property = 5;
constexpr std::uint32_t toast_activator_clsid_property = 26;

enum link_flags : std::uint32_t {
  has_link_info = 0x02,
  has_name = 0x04,
  has_working_dir = 0x10,
  has_icon_location = 0x40,
  is_unicode = 0x80,
};

constexpr std::uint32_t sw_shownormal = 1;
constexpr std::uint32_t drive_fixed = 3;
constexpr std::uint32_t volume_id_and_local_base_path = 1;
// With a header of this size the link info also carries the path in UTF-16.
constexpr std::uint32_t link_info_header_size = 0x24;
constexpr std::uint32_t property_store_signature = 0xA0000009;
constexpr std::uint32_t property_storage_version = 0x53505331;  // "1SPS"
constexpr std::uint16_t vt_lpwstr = 0x1F;
constexpr std::uint16_t vt_clsid = 0x48;
// The shell refuses longer application identities.
constexpr std::size_t app_user_model_id_limit = 128;

void put16(bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_zeros(bytes& out, std::size_t count) { out.insert(out.end(), count, 0); }

template <std::size_t n>
void put_array(bytes& out, const std::array<std::uint8_t, n>& data) {
  out.insert(out.end(), data.begin(), data.end());
}

void put_utf16(bytes& out, std::u16string_view text) {
  for (char16_t unit : text) put16(out, static_cast<std::uint16_t>(unit));
}

// Overwrites a size field once the structure it measures is complete.
void patch32(bytes& out, std::size_t at, std::size_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The ANSI copy of the path is for readers that ignore the UTF-16 one; what it cannot hold
// becomes '?', as the system's own writer does.
void put_ansi_path(bytes& out, std::u16string_view path) {
  for (char16_t unit : path) out.push_back(unit < 0x80 ? static_cast<std::uint8_t>(unit) : std::uint8_t{'?'});
  out.push_back(0);
}

bool is_drive_path(std::u16string_view path) {
  if (path.size() < 3) return false;
  const char16_t letter = path[0];
  const bool is_letter = (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
  return is_letter && path[1] == u':' && path[2] == u'\\';
}

void put_link_info(bytes& out, std::u16string_view target) {
  const std::size_t start = out.size();
  constexpr std::uint32_t volume_id_size = 0x11;  // four fields and an empty ANSI label
  const auto local_base_path = static_cast<std::uint32_t>(link_info_header_size + volume_id_size);
  const auto common_suffix = static_cast<std::uint32_t>(local_base_path + target.size() + 1);
  const std::uint32_t local_base_path_unicode = common_suffix + 1;
  const auto common_suffix_unicode = static_cast<std::uint32_t>(local_base_path_unicode + 2 * (target.size() + 1));

  put32(out, 0);  // size, patched below
  put32(out, link_info_header_size);
  put32(out, volume_id_and_local_base_path);
  put32(out, link_info_header_size);  // the volume id follows the header
  put32(out, local_base_path);
  put32(out, 0);  // no network share
  put32(out, common_suffix);
  put32(out, local_base_path_unicode);
  put32(out, common_suffix_unicode);

  put32(out, volume_id_size);
  put32(out, drive_fixed);
  put32(out, 0);     // serial number: unknown, the path is what matters
  put32(out, 0x10);  // label offset
  out.push_back(0);  // empty label

  put_ansi_path(out, target);
  out.push_back(0);  // empty common suffix
  put_utf16(out, target);
  put16(out, 0);
  put16(out, 0);  // empty common suffix
  patch32(out, start, out.size() - start);
}

void put_string_data(bytes& out, std::u16string_view text) {
  put16(out, static_cast<std::uint16_t>(text.size()));
  put_utf16(out, text);
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as the 16 bytes of a CLSID in memory: the first three
// groups little-endian, the last two as written.
std::optional<std::array<std::uint8_t, 16>> clsid_bytes(std::u16string_view text) {
  constexpr std::u16string_view shape = u"{........-....-....-....-............}";
  if (text.size() != shape.size()) return std::nullopt;
  std::array<std::uint8_t, 16> digits{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (shape[i] != u'.') {
      if (c != shape[i]) return std::nullopt;
      continue;
    }
    int value = -1;
    if (c >= u'0' && c <= u'9') value = c - u'0';
    if (c >= u'a' && c <= u'f') value = c - u'a' + 10;
    if (c >= u'A' && c <= u'F') value = c - u'A' + 10;
    if (value < 0) return std::nullopt;
    digits[nibble / 2] = static_cast<std::uint8_t>(digits[nibble / 2] << 4 | value);
    ++nibble;
  }
  // The digits in reading order, then Data1, Data2 and Data3 turned little-endian.
  std::array<std::uint8_t, 16> clsid = digits;
  for (const auto& [from, to] : {std::pair{0, 3}, std::pair{1, 2}, std::pair{4, 5}, std::pair{6, 7}}) {
    std::swap(clsid[static_cast<std::size_t>(from)], clsid[static_cast<std::size_t>(to)]);
  }
  return clsid;
}

void put_app_user_model_id(bytes& out, std::u16string_view id, const std::optional<std::array<std::uint8_t, 16>>& activator) {
  const std::size_t block = out.size();
  put32(out, 0);  // block size, patched below
  put32(out, property_store_signature);

  const std::size_t storage = out.size();
  put32(out, 0);  // storage size, patched below
  put32(out, property_storage_version);
  put_array(out, app_user_model_format);

  const std::size_t value = out.size();
  put32(out, 0);  // value size, patched below
  put32(out, app_user_model_id_property);
  out.push_back(0);  // reserved
  put16(out, vt_lpwstr);
  put16(out, 0);  // padding
  put32(out, static_cast<std::uint32_t>(id.size() + 1));  // characters with the terminating NUL
  put_utf16(out, id);
  put16(out, 0);
  if ((id.size() + 1) % 2 != 0) put16(out, 0);  // the characters fill whole 4-byte words
  patch32(out, value, out.size() - value);

  if (activator) {
    put32(out, 4 + 4 + 1 + 2 + 2 + 16);
    put32(out, toast_activator_clsid_property);
    out.push_back(0);  // reserved
    put16(out, vt_clsid);
    put16(out, 0);  // padding
    put_array(out, *activator);
  }

  put32(out, 0);  // no further value
  patch32(out, storage, out.size() - storage);
  put32(out, 0);  // no further storage
  patch32(out, block, out.size() - block);
}

failure invalid(std::string message) { return make_error(error_code::invalid_input, std::move(message)); }

}  // namespace

result<std::vector<std::uint8_t>> shell_link_bytes(const shell_link& link) {
  constexpr std::size_t string_limit = std::numeric_limits<std::uint16_t>::max();
  for (const std::u16string* text :
       {&link.target, &link.working_directory, &link.icon_location, &link.description, &link.app_user_model_id}) {
    if (text->find(u'\0') != std::u16string::npos) return invalid("a shortcut text holds a NUL character");
    if (text->size() > string_limit) return invalid("a shortcut text is too long");
  }
  if (!is_drive_path(link.target)) return invalid("the shortcut target is not an absolute path on a drive");
  if (link.app_user_model_id.size() > app_user_model_id_limit) {
    return invalid("the application identity is longer than 128 characters");
  }
  std::optional<std::array<std::uint8_t, 16>> activator;
  if (!link.toast_activator_clsid.empty()) {
    activator = clsid_bytes(link.toast_activator_clsid);
    if (!activator) return invalid("the notification activator is not a class id in braces");
    if (link.app_user_model_id.empty()) return invalid("a notification activator needs the application identity");
  }

  std::uint32_t flags = has_link_info | is_unicode;
  if (!link.description.empty()) flags |= has_name;
  if (!link.working_directory.empty()) flags |= has_working_dir;
  if (!link.icon_location.empty()) flags |= has_icon_location;

  bytes out;
  out.reserve(512);
  put32(out, header_size);
  put_array(out, link_clsid);
  put32(out, flags);
  put32(out, 0);       // file attributes: none recorded
  put_zeros(out, 24);  // creation, access and write times: none recorded
  put32(out, 0);       // file size: none recorded
  put32(out, 0);       // icon index
  put32(out, sw_shownormal);
  put_zeros(out, 2 + 2 + 4 + 4);  // no hot key, reserved fields

  put_link_info(out, link.target);
  // The strings in the order the format fixes: name, (relative path), working directory,
  // (arguments), icon location.
  if ((flags & has_name) != 0) put_string_data(out, link.description);
  if ((flags & has_working_dir) != 0) put_string_data(out, link.working_directory);
  if ((flags & has_icon_location) != 0) put_string_data(out, link.icon_location);

  if (!link.app_user_model_id.empty()) put_app_user_model_id(out, link.app_user_model_id, activator);
  put32(out, 0);  // terminal block
  return out;
}

}  // namespace quillane
