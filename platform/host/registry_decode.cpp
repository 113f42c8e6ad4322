#include "host_reads.h"
#include "unicode_text.h"

namespace quillane {

std::optional<std::string> decode_registry_text(const registry_value& value) {
  const auto type = static_cast<reg_type>(value.type);
  if (type != reg_type::sz && type != reg_type::expand_sz && type != reg_type::multi_sz) return std::nullopt;

  // Stored as UTF-16LE code units; an odd trailing byte is no code unit and is ignored.
  std::u16string units;
  units.reserve(value.data.size() / 2);
  for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
  }
  // U+0000 is one UTF-8 byte, so trimming and splitting can work on the converted text.
  std::string text = utf16_to_utf8_lossy(units);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (type == reg_type::multi_sz) {
    for (char& c : text) {
      if (c == '\0') c = '\n';
    }
  }
  return text;
}

std::uint32_t decode_registry_dword(const registry_value& value) {
  if (value.data.size() != 4) return 0;
  const auto byte = [&value](std::size_t i) { return static_cast<std::uint32_t>(value.data[i]); };
  switch (static_cast<reg_type>(value.type)) {
    case reg_type::dword:
      return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
    case reg_type::dword_big_endian:
      return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    default:
      return 0;
  }
}

}  // namespace quillane
