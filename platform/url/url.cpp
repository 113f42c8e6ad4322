// The URL Standard's basic URL parser (without a state override), host parser, serializers,
// origins and the application/x-www-form-urlencoded parser.
//
// The Standard works on code points; this parser works on the UTF-8 bytes of the input. Every
// decision the state machine takes is about ASCII code points, and percent-encoding a non-ASCII
// code point writes each of its UTF-8 bytes as %XX, which is what encoding byte by byte gives,
// so the two agree. Input that is not valid UTF-8 is first read with U+FFFD in place of each
// invalid sequence, as a decoder would.

#include "url.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <iterator>

#include "idna.h"
#include "url_paths.h"
#include "utf8.h"

namespace quillane {
namespace {

// --- Code point classes -------------------------------------------------------------------

constexpr bool is_ascii_alpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(int c) noexcept {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_alphanumeric(int c) noexcept { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char to_ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr int hex_value(int c) noexcept {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Sets of bytes, looked up by value: the percent-encode sets, the forbidden code points and the
// code points that end a component.
using byte_set = std::array<bool, 256>;

constexpr byte_set with(byte_set set, std::string_view extra) {
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}
constexpr byte_set make_c0_control_set() {
  byte_set set{};
  for (std::size_t c = 0; c < 256; ++c) set[c] = c <= 0x1F || c > 0x7E;
  return set;
}
constexpr bool contains(const byte_set& set, char c) noexcept { return set[static_cast<unsigned char>(c)]; }

// "A forbidden host code point is U+0000 NULL, U+0009 TAB, U+000A LF, U+000D CR, U+0020 SPACE,
// U+0023 (#), U+002F (/), U+003A (:), U+003C (<), U+003E (>), U+003F (?), U+0040 (@), U+005B ([),
// U+005C (\), U+005D (]), U+005E (^), or U+007C (|)."
constexpr byte_set forbidden_host_set = with(byte_set{}, std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17));

// "A forbidden domain code point is a forbidden host code point, a C0 control, U+0025 (%) or
// U+007F DELETE."
constexpr byte_set make_forbidden_domain_set() {
  byte_set set = with(forbidden_host_set, "%\x7F");
  for (std::size_t c = 0; c <= 0x1F; ++c) set[c] = true;
  return set;
}
constexpr byte_set forbidden_domain_set = make_forbidden_domain_set();

// The code points that end an authority, a host or a path segment, in special URLs and in others.
constexpr byte_set special_component_end_set = with(byte_set{}, "/\\?#");
constexpr byte_set component_end_set = with(byte_set{}, "/?#");
constexpr byte_set opaque_path_end_set = with(byte_set{}, "?#");
constexpr byte_set query_end_set = with(byte_set{}, "#");

// --- Percent-encode sets ------------------------------------------------------------------

using encode_set = byte_set;

// "The C0 control percent-encode set are the C0 controls and all code points greater than
// U+007E (~)."
constexpr encode_set c0_control_set = make_c0_control_set();
// "... the C0 control percent-encode set and U+0020 SPACE, U+0022 ("), U+003C (<), U+003E (>),
// and U+0060 (`)."
constexpr encode_set fragment_set = with(c0_control_set, " \"<>`");
// "... the C0 control percent-encode set and U+0020 SPACE, U+0022 ("), U+0023 (#), U+003C (<),
// and U+003E (>)."
constexpr encode_set query_set = with(c0_control_set, " \"#<>");
// "... the query percent-encode set and U+0027 (')."
constexpr encode_set special_query_set = with(query_set, "'");
// "... the query percent-encode set and U+003F (?), U+005E (^), U+0060 (`), U+007B ({), and
// U+007D (})."
constexpr encode_set path_set = with(query_set, "?^`{}");
// "... the path percent-encode set and U+002F (/), U+003A (:), U+003B (;), U+003D (=), U+0040 (@),
// U+005B ([) to U+005E (^), inclusive, and U+007C (|)."
constexpr encode_set userinfo_set = with(path_set, "/:;=@[\\]^|");
// "... the userinfo percent-encode set and U+0024 ($) to U+0026 (&), inclusive, U+002B (+), and
// U+002C (,)."
constexpr encode_set component_set = with(userinfo_set, "$%&+,");
// "... the component percent-encode set and U+0021 (!), U+0027 (') to U+0029 RIGHT PARENTHESIS,
// inclusive, and U+007E (~)."
constexpr encode_set form_urlencoded_set = with(component_set, "!'()~");

constexpr char upper_hex[] = "0123456789ABCDEF";

void percent_encode_byte(std::string& out, unsigned char c) {
  const char encoded[3] = {'%', upper_hex[c >> 4], upper_hex[c & 0x0F]};
  out.append(encoded, 3);
}

void append_encoded(std::string& out, char c, const encode_set& set) {
  const auto byte = static_cast<unsigned char>(c);
  if (set[byte]) {
    percent_encode_byte(out, byte);
  } else {
    out += c;
  }
}

// Runs of bytes that stay as they are are copied at once.
void append_encoded(std::string& out, std::string_view text, const encode_set& set) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!contains(set, text[i])) continue;
    out.append(text, start, i - start);
    percent_encode_byte(out, static_cast<unsigned char>(text[i]));
    start = i + 1;
  }
  out.append(text, start);
}

// "To percent-decode a byte sequence input": a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) && is_ascii_hex_digit(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// --- UTF-8 --------------------------------------------------------------------------------

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) noexcept {
  const utf8_decoded sequence = decode_utf8(text, i);
  return sequence.well_formed ? sequence.length : 0;
}

// The length of text's longest prefix that is valid UTF-8.
std::size_t valid_utf8_prefix(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) break;
    i += length;
  }
  return i;
}

// "UTF-8 decode without BOM or fail" turned lenient: each maximal invalid subpart becomes U+FFFD.
// A leading byte-order mark is kept, as "without BOM" asks.
std::string utf8_repair(std::string_view text) {
  std::size_t i = valid_utf8_prefix(text);
  if (i == text.size()) return std::string(text);

  std::string out(text.substr(0, i));
  while (i < text.size()) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length != 0) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // The maximal subpart of a sequence, the lead byte and the continuation bytes that were
    // still acceptable, is one U+FFFD.
    const std::size_t skip = decode_utf8(text, i).length;
    out += "\xEF\xBF\xBD";
    i += skip;
  }
  return out;
}

bool is_ascii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool starts_with_ascii_case_insensitive(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (to_ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool equals_ascii_case_insensitive(std::string_view text, std::string_view lower) noexcept {
  return text.size() == lower.size() && starts_with_ascii_case_insensitive(text, lower);
}

std::vector<std::string_view> strictly_split(std::string_view input, char delimiter) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find(delimiter, start);
    if (end == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, end - start));
    start = end + 1;
  }
}

failure url_error(std::string message) { return make_error(error_code::invalid_url, std::move(message)); }

// --- Schemes ------------------------------------------------------------------------------

// "A special scheme is a scheme listed in the first column of the following table. A default
// port is a special scheme's optional corresponding port."
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// A string_view comparison: the length first, no strlen.
bool is_file_scheme(std::string_view scheme) noexcept { return scheme == "file"; }

bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// --- Hosts --------------------------------------------------------------------------------

// "The IPv4 number parser": the value, whether it raised a validation error, or failure.
// Values are capped just above 2^32 so that no part can overflow; anything that large fails
// the range checks anyway.
struct ipv4_number {
  std::uint64_t value = 0;
  bool validation_error = false;
};

std::optional<ipv4_number> parse_ipv4_number(std::string_view input) {
  // "1. If input is the empty string, then return failure."
  if (input.empty()) return std::nullopt;
  ipv4_number result;
  unsigned radix = 10;
  // "4. If input contains at least two code points and the first two code points are either
  // "0X" or "0x", then: set validationError to true, remove the first two code points from
  // input, set R to 16."
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    result.validation_error = true;
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // "5. Otherwise, if input contains at least two code points and the first code point is
    // U+0030 (0), then: set validationError to true, remove the first code point, set R to 8."
    result.validation_error = true;
    input.remove_prefix(1);
    radix = 8;
  }
  // "6. If input is the empty string, then return (0, true)."
  if (input.empty()) return result;
  constexpr std::uint64_t cap = (std::uint64_t{1} << 33);
  for (char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else {
      // "7. If input contains a code point that is not a radix-R digit, then return failure."
      return std::nullopt;
    }
    result.value = std::min(cap, result.value * radix + digit);
  }
  return result;
}

// "The ends in a number checker".
bool ends_in_a_number(std::string_view input) {
  // "2. If the last item in parts is the empty string: if parts's size is 1, return false;
  // remove the last item from parts."
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  // "3. Let last be the last item in parts."
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // "4. If last is non-empty and contains only ASCII digits, then return true."
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_ascii_digit(c); })) {
    return true;
  }
  // "5. If parsing last as an IPv4 number does not return failure, then return true."
  return parse_ipv4_number(last).has_value();
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string output;
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address >> shift) & 0xFFU);
    if (shift != 0) output += '.';
  }
  return output;
}

// "The IPv4 parser".
result<std::string> parse_ipv4(std::string_view input) {
  // "1. Let parts be the result of strictly splitting input on U+002E (.). 2. If the last item
  // in parts is the empty string: ... if parts's size is greater than 1, then remove the last
  // item from parts."
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  // "3. If parts's size is greater than 4, IPv4-too-many-parts validation error, return failure."
  if (std::count(input.begin(), input.end(), '.') > 3) return url_error("IPv4 address with too many parts");
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('.', start);
    const auto number = parse_ipv4_number(input.substr(start, end - start));
    // "2. If result is failure, IPv4-non-numeric-part validation error, return failure."
    if (!number) return url_error("IPv4 address with a non-numeric part");
    numbers[count++] = number->value;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // "7. If any but the last item in numbers is greater than 255, then return failure."
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return url_error("IPv4 address part out of range");
  }
  // "8. If the last item in numbers is greater than or equal to 256^(5 − numbers's size),
  // then return failure."
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return url_error("IPv4 address out of range");
  // "9.-12. Let ipv4 be the last item in numbers ... For each n of numbers: increment ipv4 by
  // n × 256^(3 − counter)."
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t counter = 0; counter + 1 < count; ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  return serialize_ipv4(static_cast<std::uint32_t>(ipv4));
}

// "The IPv6 serializer", with the brackets of the host serializer.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // "2. Let compress be an index to the first IPv6 piece in the first longest sequences of
  // address's IPv6 pieces that are 0. ... If there is no sequence of address's IPv6 pieces that
  // are 0 that is longer than 1, then set compress to null."
  int compress = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  std::string output = "[";
  bool ignore0 = false;
  for (int piece_index = 0; piece_index < 8; ++piece_index) {
    const std::uint16_t piece = address[static_cast<std::size_t>(piece_index)];
    if (ignore0 && piece == 0) continue;
    ignore0 = false;
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buffer[8];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, piece, 16).ptr;
    output.append(buffer, end);
    if (piece_index != 7) output += ':';
  }
  output += ']';
  return output;
}

// "The IPv6 parser".
result<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };

  // "5. If c is U+003A (:), then: if remaining does not start with U+003A (:), return failure;
  // increase pointer by 2; increase pieceIndex by 1 and then set compress to pieceIndex."
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return url_error("IPv6 address begins with a single colon");
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // "6. While c is not the EOF code point:"
  while (at(pointer) != -1) {
    if (piece_index == 8) return url_error("IPv6 address with too many pieces");
    if (at(pointer) == ':') {
      if (compress) return url_error("IPv6 address compressed twice");
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // "4. While length is less than 4 and c is an ASCII hex digit ..."
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // "5. If c is U+002E (.), then: if length is 0, return failure; decrease pointer by
      // length; if pieceIndex is greater than 6, return failure."
      if (length == 0) return url_error("IPv4 part of an IPv6 address is empty");
      pointer -= length;
      if (piece_index > 6) return url_error("IPv4 part of an IPv6 address comes too late");
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return url_error("invalid IPv4 part in an IPv6 address");
          }
        }
        if (!is_ascii_digit(at(pointer))) return url_error("invalid IPv4 part in an IPv6 address");
        while (is_ascii_digit(at(pointer))) {
          const int number = at(pointer) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return url_error("IPv4 part of an IPv6 address with a leading zero");
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return url_error("IPv4 part of an IPv6 address out of range");
          ++pointer;
        }
        // "5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece."
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return url_error("IPv4 part of an IPv6 address too short");
      break;
    }
    if (at(pointer) == ':') {
      // "6. Otherwise, if c is U+003A (:): increase pointer by 1; if c is the EOF code point,
      // return failure."
      ++pointer;
      if (at(pointer) == -1) return url_error("IPv6 address ends in a colon");
    } else if (at(pointer) != -1) {
      return url_error("invalid code point in an IPv6 address");
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // "7. If compress is non-null: let swaps be pieceIndex − compress; set pieceIndex to 7;
    // while pieceIndex is not 0 and swaps is greater than 0, swap address[pieceIndex] with
    // address[compress + swaps − 1], and then decrease both pieceIndex and swaps by 1."
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // "8. Otherwise, if compress is null and pieceIndex is not 8, return failure."
    return url_error("IPv6 address too short");
  }
  return serialize_ipv6(address);
}

// "The opaque-host parser".
result<std::string> parse_opaque_host(std::string_view input) {
  // "1. If input contains a forbidden host code point, host-invalid-code-point validation
  // error, return failure."
  for (char c : input) {
    if (contains(forbidden_host_set, c)) {
      return url_error("forbidden code point in the host");
    }
  }
  // "4. Return the result of running UTF-8 percent-encode on input using the C0 control
  // percent-encode set."
  std::string output;
  append_encoded(output, input, c0_control_set);
  return output;
}

// "domain to ASCII" with beStrict false.
result<std::string> domain_to_ascii(std::string_view domain) {
  std::string ascii;
  // An ASCII domain is ASCII-lowercased and never fails Unicode ToASCII, even with labels that
  // begin with "xn--" and are not valid Punycode (ToASCII would only report a validation error
  // for them); only a domain holding non-ASCII code points goes through UTS #46.
  if (is_ascii(domain)) {
    ascii.resize(domain.size());
    std::transform(domain.begin(), domain.end(), ascii.begin(), to_ascii_lower);
  } else {
    auto converted = idna::to_ascii(domain);
    // "If result is a failure value, domain-to-ASCII validation error, return failure."
    if (!converted) return url_error("invalid international domain name");
    ascii = std::move(*converted);
  }
  // "3. If result is the empty string, domain-to-ASCII validation error, return failure."
  if (ascii.empty()) return url_error("empty host");
  // "4. If result contains a forbidden domain code point, domain-invalid-code-point validation
  // error, return failure."
  if (std::any_of(ascii.begin(), ascii.end(), [](char c) { return contains(forbidden_domain_set, c); })) {
    return url_error("forbidden code point in the host");
  }
  return ascii;
}

// "The host parser", giving the serialised host.
result<std::string> parse_host_impl(std::string_view input, bool is_opaque) {
  // "1. If input starts with U+005B ([), then: if input does not end with U+005D (]),
  // IPv6-unclosed validation error, return failure; return the result of IPv6 parsing input
  // with its leading U+005B ([) and trailing U+005D (]) removed."
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return url_error("unclosed IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // "2. If isOpaque is true, then return the result of opaque-host parsing input."
  if (is_opaque) return parse_opaque_host(input);
  // "4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding
  // of input." Without a "%" both leave the input, valid UTF-8 by now, as it is.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = utf8_repair(percent_decode(input));
    domain = decoded;
  }
  // "5. Let asciiDomain be the result of running domain to ASCII with domain and false."
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return ascii_domain;
  // "7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain."
  if (ends_in_a_number(ascii_domain.value())) return parse_ipv4(ascii_domain.value());
  return ascii_domain;
}

// --- Paths --------------------------------------------------------------------------------

// "A Windows drive letter is two code points, of which the first is an ASCII alpha and the
// second is either U+003A (:) or U+007C (|)."
bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// "A normalized Windows drive letter is a Windows drive letter of which the second code point
// is U+003A (:)."
bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// "A string starts with a Windows drive letter if all of the following are true: its length is
// greater than or equal to 2; its first two code points are a Windows drive letter; its length
// is 2 or its third code point is U+002F (/), U+005C (\), U+003F (?), or U+0023 (#)."
bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// "A single-dot URL path segment is a URL path segment that is "." or an ASCII
// case-insensitive match for "%2e"."
bool is_single_dot_segment(std::string_view s) noexcept { return s == "." || equals_ascii_case_insensitive(s, "%2e"); }

// "A double-dot URL path segment is a URL path segment that is ".." or an ASCII
// case-insensitive match for ".%2e", "%2e.", or "%2e%2e"."
bool is_double_dot_segment(std::string_view s) noexcept {
  return s == ".." || equals_ascii_case_insensitive(s, ".%2e") || equals_ascii_case_insensitive(s, "%2e.") ||
         equals_ascii_case_insensitive(s, "%2e%2e");
}

}  // namespace

// --- The basic URL parser -----------------------------------------------------------------

class url_parser {
 public:
  url_parser(std::string_view input, const url* base) : m_input(input), m_base(base) {}

  result<url> run();
  static std::optional<url> parse_plain_absolute(std::string_view input);

 private:
  enum class state {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  int at(std::ptrdiff_t i) const noexcept {
    return (i >= 0 && static_cast<std::size_t>(i) < m_input.size())
               ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(i)])
               : -1;
  }
  // "remaining": the code points after c.
  std::string_view remaining() const noexcept {
    const auto next = static_cast<std::size_t>(m_pointer + 1);
    return next <= m_input.size() ? m_input.substr(next) : std::string_view();
  }
  std::string_view from_pointer() const noexcept {
    const auto here = static_cast<std::size_t>(m_pointer);
    return here <= m_input.size() ? m_input.substr(here) : std::string_view();
  }
  // The states that only collect code points into their buffer take the whole run at once:
  // from the pointer up to the first code point in `end` (or the end of the input), after
  // which the pointer is on that code point and c is it.
  std::string_view take_until(const byte_set& end, int& c) noexcept {
    const auto start = static_cast<std::size_t>(m_pointer);
    std::size_t stop = start;
    while (stop < m_input.size() && !contains(end, m_input[stop])) ++stop;
    m_pointer = static_cast<std::ptrdiff_t>(stop);
    c = at(m_pointer);
    return m_input.substr(start, stop - start);
  }
  const byte_set& component_end() const noexcept {
    return m_special ? special_component_end_set : component_end_set;
  }
  bool special() const noexcept { return m_special; }
  bool is_file() const noexcept { return is_file_scheme(m_url.m_scheme); }
  void set_scheme(std::string_view scheme) {
    m_url.m_scheme = scheme;
    for (char& c : m_url.m_scheme) c = to_ascii_lower(c);
    m_special = is_special_scheme(m_url.m_scheme);
  }

  // "To shorten a url's path: ... if url's scheme is "file", path's size is 1, and path[0] is
  // a normalized Windows drive letter, then return. Remove path's last item, if any."
  void shorten_path() {
    std::string& path = m_url.m_path;
    if (is_file() && path.size() == 3 && is_normalized_windows_drive_letter(std::string_view(path).substr(1))) return;
    if (!path.empty()) path.erase(path.rfind('/'));
  }

  void copy_authority_from_base() {
    m_url.m_username = m_base->m_username;
    m_url.m_password = m_base->m_password;
    m_url.m_host = m_base->m_host;
    m_url.m_has_host = m_base->m_has_host;
    m_url.m_port = m_base->m_port;
  }
  void set_host(std::string host) {
    m_url.m_host = std::move(host);
    m_url.m_has_host = true;
  }
  void start_query() {
    m_url.m_query.clear();
    m_url.m_has_query = true;
    m_state = state::query;
  }
  void start_fragment() {
    m_url.m_fragment.clear();
    m_url.m_has_fragment = true;
    m_state = state::fragment;
  }

  std::string_view m_input;
  const url* m_base;
  url m_url;
  state m_state = state::scheme_start;
  std::ptrdiff_t m_pointer = 0;
  bool m_special = false;
};

result<url> url_parser::run() {
  const auto size = static_cast<std::ptrdiff_t>(m_input.size());
  for (;; ++m_pointer) {
    int c = at(m_pointer);
    switch (m_state) {
      case state::scheme_start:
        // "1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme
        // state. 2. Otherwise, set state to no scheme state and decrease pointer by 1."
        // The scheme state reads the scheme from its first code point, so the pointer stays.
        m_state = is_ascii_alpha(c) ? state::scheme : state::no_scheme;
        --m_pointer;
        break;

      case state::scheme: {
        // "1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c,
        // lowercased, to buffer."
        const auto start = static_cast<std::size_t>(m_pointer);
        while (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') c = at(++m_pointer);
        if (c == ':') {
          set_scheme(m_input.substr(start, static_cast<std::size_t>(m_pointer) - start));
          if (is_file()) {
            m_state = state::file;
          } else if (special() && m_base != nullptr && m_base->m_scheme == m_url.m_scheme) {
            // "Otherwise, if url is special, base is non-null, and base's scheme is url's
            // scheme: set state to special relative or authority state."
            m_state = state::special_relative_or_authority;
          } else if (special()) {
            m_state = state::special_authority_slashes;
          } else if (remaining().starts_with('/')) {
            // "Otherwise, if remaining starts with an U+002F (/), set state to path or
            // authority state and increase pointer by 1."
            m_state = state::path_or_authority;
            ++m_pointer;
          } else {
            // "Otherwise, set url's path to the empty string and set state to opaque path
            // state."
            m_url.m_has_opaque_path = true;
            m_url.m_path.clear();
            m_state = state::opaque_path;
          }
        } else {
          // "Otherwise, if state override is not given, set buffer to the empty string, state
          // to no scheme state, and start over (from the first code point in input)."
          m_state = state::no_scheme;
          m_pointer = -1;
        }
        break;
      }

      case state::no_scheme:
        // "1. If base is null, or base has an opaque path and c is not U+0023 (#),
        // missing-scheme-non-relative-URL validation error, return failure."
        if (m_base == nullptr) return url_error("relative URL without a base");
        if (m_base->m_has_opaque_path && c != '#') return url_error("relative URL with a base that cannot have one");
        if (m_base->m_has_opaque_path && c == '#') {
          // "2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's scheme to
          // base's scheme, url's path to base's path, url's query to base's query, url's
          // fragment to the empty string, and set state to fragment state."
          set_scheme(m_base->m_scheme);
          m_url.m_has_opaque_path = true;
          m_url.m_path = m_base->m_path;
          m_url.m_query = m_base->m_query;
          m_url.m_has_query = m_base->m_has_query;
          start_fragment();
        } else if (!is_file_scheme(m_base->m_scheme)) {
          m_state = state::relative;
          --m_pointer;
        } else {
          m_state = state::file;
          --m_pointer;
        }
        break;

      case state::special_relative_or_authority:
        if (c == '/' && remaining().starts_with('/')) {
          m_state = state::special_authority_ignore_slashes;
          ++m_pointer;
        } else {
          m_state = state::relative;
          --m_pointer;
        }
        break;

      case state::path_or_authority:
        if (c == '/') {
          m_state = state::authority;
        } else {
          m_state = state::path;
          --m_pointer;
        }
        break;

      case state::relative:
        // "2. Set url's scheme to base's scheme."
        set_scheme(m_base->m_scheme);
        if (c == '/' || (special() && c == '\\')) {
          m_state = state::relative_slash;
        } else {
          // "5. Otherwise: set url's username to base's username, url's password to base's
          // password, url's host to base's host, url's port to base's port, url's path to a
          // clone of base's path, and url's query to base's query."
          copy_authority_from_base();
          m_url.m_path = m_base->m_path;
          m_url.m_query = m_base->m_query;
          m_url.m_has_query = m_base->m_has_query;
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != -1) {
            // "Otherwise, if c is not the EOF code point: set url's query to null, shorten
            // url's path, set state to path state and decrease pointer by 1."
            m_url.m_query.clear();
            m_url.m_has_query = false;
            shorten_path();
            m_state = state::path;
            --m_pointer;
          }
        }
        break;

      case state::relative_slash:
        if (special() && (c == '/' || c == '\\')) {
          m_state = state::special_authority_ignore_slashes;
        } else if (c == '/') {
          m_state = state::authority;
        } else {
          // "Otherwise, set url's username to base's username, url's password to base's
          // password, url's host to base's host, url's port to base's port, state to path
          // state, and then, decrease pointer by 1."
          copy_authority_from_base();
          m_state = state::path;
          --m_pointer;
        }
        break;

      case state::special_authority_slashes:
        if (c == '/' && remaining().starts_with('/')) {
          m_state = state::special_authority_ignore_slashes;
          ++m_pointer;
        } else {
          m_state = state::special_authority_ignore_slashes;
          --m_pointer;
        }
        break;

      case state::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          m_state = state::authority;
          --m_pointer;
        }
        break;

      case state::authority: {
        // "3. Otherwise, append c to buffer" until "c is the EOF code point, U+002F (/), U+003F
        // (?), or U+0023 (#); url is special and c is U+005C (\)". At each "@" on the way the
        // buffer so far goes to the credentials: "2. If atSignSeen is true, then prepend "%40"
        // to buffer. ... 4. For each codePoint in buffer: if codePoint is U+003A (:) and
        // passwordTokenSeen is false, then set passwordTokenSeen to true and continue; let
        // encodedCodePoints be the result of running UTF-8 percent-encode codePoint using the
        // userinfo percent-encode set; if passwordTokenSeen is true, then append
        // encodedCodePoints to url's password, otherwise to url's username."
        // Taken at once: the credentials are all before the last "@", split at their first
        // ":"; each earlier "@" becomes "%40", as the userinfo percent-encode set makes it.
        const auto start = static_cast<std::size_t>(m_pointer);
        const std::string_view authority = take_until(component_end(), c);
        std::size_t host_start = start;
        if (const std::size_t at_sign = authority.rfind('@'); at_sign != std::string_view::npos) {
          const std::string_view credentials = authority.substr(0, at_sign);
          const std::size_t colon = credentials.find(':');
          append_encoded(m_url.m_username, credentials.substr(0, colon), userinfo_set);
          if (colon != std::string_view::npos) {
            append_encoded(m_url.m_password, credentials.substr(colon + 1), userinfo_set);
          }
          host_start = start + at_sign + 1;
          // "1. If atSignSeen is true and buffer is the empty string, host-missing validation
          // error, return failure."
          if (host_start == static_cast<std::size_t>(m_pointer)) return url_error("credentials without a host");
        }
        // "2. Decrease pointer by buffer's code point length + 1, set buffer to the empty
        // string, and set state to host state."
        m_pointer = static_cast<std::ptrdiff_t>(host_start) - 1;
        m_state = state::host;
        break;
      }

      case state::host: {
        // "3. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
        // U+003F (?), or U+0023 (#); url is special and c is U+005C (\) ..." or "2. Otherwise,
        // if c is U+003A (:) and insideBrackets is false": everything before is the buffer.
        // "4. Otherwise: if c is U+005B ([), set insideBrackets to true; if c is U+005D (]),
        // set insideBrackets to false; append c to buffer."
        const auto start = static_cast<std::size_t>(m_pointer);
        const byte_set& end = component_end();
        bool inside_brackets = false;
        for (; c != -1 && !contains(end, static_cast<char>(c)) && (c != ':' || inside_brackets); c = at(++m_pointer)) {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
        }
        const std::string_view buffer = m_input.substr(start, static_cast<std::size_t>(m_pointer) - start);
        if (c == ':') {
          // "1. If buffer is the empty string, host-missing validation error, return failure."
          if (buffer.empty()) return url_error("missing host");
          auto host = parse_host_impl(buffer, !special());
          if (!host) return host.error();
          set_host(std::move(host.value()));
          m_state = state::port;
        } else {
          --m_pointer;
          // "1. If url is special and buffer is the empty string, host-missing validation
          // error, return failure."
          if (special() && buffer.empty()) return url_error("missing host");
          auto host = parse_host_impl(buffer, !special());
          if (!host) return host.error();
          set_host(std::move(host.value()));
          m_state = state::path_start;
        }
        break;
      }

      case state::port: {
        // "1. If c is an ASCII digit, append c to buffer."
        const auto start = static_cast<std::size_t>(m_pointer);
        while (is_ascii_digit(c)) c = at(++m_pointer);
        if (c == -1 || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          const std::string_view buffer = m_input.substr(start, static_cast<std::size_t>(m_pointer) - start);
          if (!buffer.empty()) {
            // "2. If port is greater than 2^16 − 1, port-out-of-range validation error, return
            // failure. 3. Set url's port to null, if port is url's scheme's default port;
            // otherwise to port."
            std::uint32_t port = 0;
            for (char digit : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              if (port > 0xFFFF) return url_error("port out of range");
            }
            const auto value = static_cast<std::uint16_t>(port);
            if (default_port(m_url.m_scheme) == value) {
              m_url.m_port.reset();
            } else {
              m_url.m_port = value;
            }
          }
          m_state = state::path_start;
          --m_pointer;
        } else {
          return url_error("invalid port");
        }
        break;
      }

      case state::file:
        set_scheme("file");
        set_host("");
        if (c == '/' || c == '\\') {
          m_state = state::file_slash;
        } else if (m_base != nullptr && is_file_scheme(m_base->m_scheme)) {
          // "1. Set url's host to base's host, url's path to a clone of base's path, and url's
          // query to base's query."
          m_url.m_host = m_base->m_host;
          m_url.m_has_host = m_base->m_has_host;
          m_url.m_path = m_base->m_path;
          m_url.m_query = m_base->m_query;
          m_url.m_has_query = m_base->m_has_query;
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != -1) {
            // "1. Set url's query to null. 2. If the code point substring from pointer to the
            // end of input does not start with a Windows drive letter, then shorten url's path.
            // 3. Otherwise: set url's path to « »."
            m_url.m_query.clear();
            m_url.m_has_query = false;
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path();
            } else {
              m_url.m_path.clear();
            }
            m_state = state::path;
            --m_pointer;
          }
        } else {
          m_state = state::path;
          --m_pointer;
        }
        break;

      case state::file_slash:
        if (c == '/' || c == '\\') {
          m_state = state::file_host;
        } else {
          if (m_base != nullptr && is_file_scheme(m_base->m_scheme)) {
            // "1. Set url's host to base's host. 2. If the code point substring from pointer to
            // the end of input does not start with a Windows drive letter and base's path[0] is
            // a normalized Windows drive letter, then append base's path[0] to url's path."
            m_url.m_host = m_base->m_host;
            m_url.m_has_host = m_base->m_has_host;
            const std::string_view base_path = m_base->m_path;
            const std::string_view first = base_path.substr(0, base_path.find('/', 1));
            if (!starts_with_windows_drive_letter(from_pointer()) && first.size() == 3 &&
                is_normalized_windows_drive_letter(first.substr(1))) {
              m_url.m_path += first;
            }
          }
          m_state = state::path;
          --m_pointer;
        }
        break;

      case state::file_host: {
        // "1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or U+0023 (#),
        // then decrease pointer by 1 and then: ... 2. Otherwise, append c to buffer."
        const auto start = static_cast<std::size_t>(m_pointer);
        const std::string_view buffer = take_until(special_component_end_set, c);
        --m_pointer;
        if (is_windows_drive_letter(buffer)) {
          // "1. If state override is not given and buffer is a Windows drive letter,
          // file-invalid-Windows-drive-letter-host validation error, set state to path
          // state." The buffer is kept as the start of the first path segment: the path
          // state reads it again.
          m_pointer = static_cast<std::ptrdiff_t>(start) - 1;
          m_state = state::path;
        } else if (buffer.empty()) {
          set_host("");
          m_state = state::path_start;
        } else {
          auto host = parse_host_impl(buffer, false);
          if (!host) return host.error();
          // "3. If host is "localhost", then set host to the empty string."
          if (host.value() == "localhost") host.value().clear();
          set_host(std::move(host.value()));
          m_state = state::path_start;
        }
        break;
      }

      case state::path_start:
        if (special()) {
          m_state = state::path;
          if (c != '/' && c != '\\') --m_pointer;
        } else if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != -1) {
          m_state = state::path;
          if (c != '/') --m_pointer;
        }
        break;

      case state::path: {
        // "2. Otherwise: ... UTF-8 percent-encode c using the path percent-encode set and append
        // the result to buffer", for the whole segment up to c in "1. If one of the following
        // is true: c is the EOF code point or U+002F (/); url is special and c is U+005C (\);
        // state override is not given and c is U+003F (?) or U+0023 (#)". The dot-segment
        // checks read the code points as they came: percent-encoding leaves ".", "%", "2" and
        // "e" as they are and makes no "." or "%2e" of anything else.
        const std::string_view buffer = take_until(component_end(), c);
        const bool slash = c == '/' || (special() && c == '\\');
        if (is_double_dot_segment(buffer)) {
          // "1. Shorten url's path. 2. If neither c is U+002F (/), nor url is special and c is
          // U+005C (\), append the empty string to url's path."
          shorten_path();
          if (!slash) m_url.m_path += '/';
        } else if (is_single_dot_segment(buffer)) {
          if (!slash) m_url.m_path += '/';
        } else if (is_file() && m_url.m_path.empty() && is_windows_drive_letter(buffer)) {
          // "1. If url's scheme is "file", url's path is empty, and buffer is a Windows drive
          // letter, then replace the second code point in buffer with U+003A (:)."
          const char drive[3] = {'/', buffer[0], ':'};
          m_url.m_path.append(drive, 3);
        } else {
          m_url.m_path += '/';
          append_encoded(m_url.m_path, buffer, path_set);
        }
        if (c == '?') start_query();
        if (c == '#') start_fragment();
        break;
      }

      case state::opaque_path: {
        // "2. Otherwise, if c is U+003F (?), ... 3. Otherwise, if c is U+0023 (#), ... 4.
        // Otherwise, if c is U+0020 SPACE: if remaining starts with U+003F (?) or U+0023 (#),
        // then append "%20" to url's path; otherwise, append U+0020 SPACE to url's path. 5.
        // Otherwise, if c is not the EOF code point: UTF-8 percent-encode c using the C0
        // control percent-encode set and append the result to url's path."
        // Only the last code point before a "?" or "#" can be followed by one.
        std::string_view text = take_until(opaque_path_end_set, c);
        const bool space_before_delimiter = c != -1 && text.ends_with(' ');
        if (space_before_delimiter) text.remove_suffix(1);
        append_encoded(m_url.m_path, text, c0_control_set);
        if (space_before_delimiter) m_url.m_path += "%20";
        if (c == '?') start_query();
        if (c == '#') start_fragment();
        break;
      }

      case state::query: {
        // "2. If one of the following is true: state override is not given and c is U+0023 (#);
        // c is the EOF code point, then: percent-encode after encoding, with encoding, buffer,
        // and queryPercentEncodeSet, and append the result to url's query."
        const std::string_view buffer = take_until(query_end_set, c);
        append_encoded(m_url.m_query, buffer, special() ? special_query_set : query_set);
        if (c == '#') start_fragment();
        break;
      }

      case state::fragment: {
        // "UTF-8 percent-encode c using the fragment percent-encode set and append the result
        // to url's fragment", to the end of the input.
        append_encoded(m_url.m_fragment, from_pointer(), fragment_set);
        m_pointer = size;
        break;
      }
    }
    if (m_pointer >= size) break;
  }
  return std::move(m_url);
}


// --- The fast path ------------------------------------------------------------------------

namespace {

// What the fast path makes of each byte of a component: part of it, the end of it, or a reason
// to give the input to the state machine. Only printable ASCII is ever part of a component, so
// the input needs no trimming, no removal of tabs and newlines and no UTF-8 repair, and each
// code point is one byte.
enum class fast : std::uint8_t { bail, keep, end };
using fast_table = std::array<fast, 256>;

constexpr fast_table make_fast_table(const byte_set& bails, std::string_view ends) {
  fast_table table{};
  for (std::size_t c = 0x21; c < 0x7F; ++c) table[c] = bails[c] ? fast::bail : fast::keep;
  for (char c : ends) table[static_cast<unsigned char>(c)] = fast::end;
  return table;
}

// A host that is not a domain of plain ASCII code points (a "%" to decode, "[" of an IPv6
// address, "@" of credentials, "\" that ends it as "/" would) goes to the state machine, which
// fails or rewrites any other forbidden domain code point too.
constexpr fast_table fast_host = make_fast_table(forbidden_domain_set, ":/?#");
// "\" ends a path segment of a special URL as "/" does; the state machine takes those.
constexpr fast_table fast_path = make_fast_table(with(byte_set{}, "\\"), "?#");
constexpr fast_table fast_query = make_fast_table(byte_set{}, "#");
constexpr fast_table fast_fragment = make_fast_table(byte_set{}, "");

// The position of the first byte from `from` on that ends the component (or the end of the
// text), or npos when a byte on the way sends the input to the state machine.
std::size_t fast_scan(std::string_view text, std::size_t from, const fast_table& table) noexcept {
  for (std::size_t i = from; i < text.size(); ++i) {
    const fast kind = table[static_cast<unsigned char>(text[i])];
    if (kind == fast::end) return i;
    if (kind == fast::bail) return std::string_view::npos;
  }
  return text.size();
}

// Four decimal numbers from 0 to 255 without leading zeros, joined by "." (and nothing after):
// what the IPv4 serializer writes.
bool is_serialized_ipv4(std::string_view host) noexcept {
  std::size_t parts = 0;
  std::size_t i = 0;
  for (;;) {
    const std::size_t start = i;
    unsigned value = 0;
    while (i < host.size() && is_ascii_digit(host[i]) && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(host[i++] - '0');
    }
    const std::size_t length = i - start;
    if (length == 0 || value > 255 || (length > 1 && host[start] == '0')) return false;
    ++parts;
    if (i == host.size()) return parts == 4;
    if (host[i] != '.' || parts == 4) return false;
    ++i;
  }
}

// "7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain."
// Every such last label begins with a digit; the IPv4 parser gives four decimal numbers up to
// 255 without leading zeros (a loopback address) back as they are, and the state machine takes
// any other form.
bool fast_host_stays(std::string_view host) noexcept {
  std::string_view domain = host;
  if (domain.size() > 1 && domain.back() == '.') domain.remove_suffix(1);
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  return last.empty() || !is_ascii_digit(last.front()) || is_serialized_ipv4(host);
}

// Whether a path holds a single-dot or double-dot segment, which the state machine removes.
bool has_dot_segment(std::string_view path) noexcept {
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if ((segment.starts_with('.') || segment.starts_with('%')) &&
        (is_single_dot_segment(segment) || is_double_dot_segment(segment))) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

// Most addresses the program meets are plain absolute ones of a special scheme other than
// file: "https://host[:port][/path][?query][#fragment]" in printable ASCII, without
// credentials. For them the state machine's walk comes down to finding where each component
// ends and writing it once. Whatever else it meets (a backslash, a dot segment, a "%" or "["
// in the host, a host that ends in a number, a port that is not one) it declines before it
// writes anything, and the state machine parses the input. The base plays no part: an input
// with a special scheme and "//" reaches the authority the same way with any base.
std::optional<url> url_parser::parse_plain_absolute(std::string_view input) {
  // The scheme state: "1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E
  // (.), append c, lowercased, to buffer. 2. Otherwise, if c is U+003A (:), then: ... set url's
  // scheme to buffer." Only the five special schemes with a default port come this way.
  const std::size_t colon = input.substr(0, 6).find(':');
  if (colon == std::string_view::npos || colon < 2) return std::nullopt;
  char scheme_buffer[5] = {};
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_ascii_alpha(input[i])) return std::nullopt;
    scheme_buffer[i] = to_ascii_lower(input[i]);
  }
  const std::string_view scheme(scheme_buffer, colon);
  const std::optional<std::uint16_t> scheme_port = default_port(scheme);
  if (!scheme_port) return std::nullopt;

  // The special authority slashes state: exactly "//", then the authority (a third slash or a
  // backslash the state machine skips).
  const std::size_t host_start = colon + 3;
  if (input.size() <= host_start || input[colon + 1] != '/' || input[colon + 2] != '/') return std::nullopt;

  // The host state: the buffer up to ":", "/", "?", "#" or the end. "1. If url is special and
  // buffer is the empty string, host-missing validation error, return failure": the state
  // machine says so.
  const std::size_t host_end = fast_scan(input, host_start, fast_host);
  if (host_end == std::string_view::npos || host_end == host_start) return std::nullopt;
  const std::string_view host = input.substr(host_start, host_end - host_start);
  if (!fast_host_stays(host)) return std::nullopt;

  // The port state: "1. If c is an ASCII digit, append c to buffer. 2. Otherwise, if ... c is
  // the EOF code point, U+002F (/), U+003F (?), or U+0023 (#) ... 3. Set url's port to null, if
  // port is url's scheme's default port; otherwise to port."
  std::size_t at = host_end;
  std::optional<std::uint16_t> port;
  if (at < input.size() && input[at] == ':') {
    std::uint32_t value = 0;
    bool digits = false;
    for (++at; at < input.size() && is_ascii_digit(input[at]); ++at) {
      value = value * 10 + static_cast<std::uint32_t>(input[at] - '0');
      if (value > 0xFFFF) return std::nullopt;
      digits = true;
    }
    if (at < input.size() && input[at] != '/' && input[at] != '?' && input[at] != '#') return std::nullopt;
    if (digits && value != *scheme_port) port = static_cast<std::uint16_t>(value);
  }

  // The path start and path states; a special URL's path is never empty.
  std::string_view path = "/";
  if (at < input.size() && input[at] == '/') {
    const std::size_t path_end = fast_scan(input, at, fast_path);
    if (path_end == std::string_view::npos) return std::nullopt;
    path = input.substr(at, path_end - at);
    if (has_dot_segment(path)) return std::nullopt;
    at = path_end;
  }
  std::optional<std::string_view> query;
  if (at < input.size() && input[at] == '?') {
    const std::size_t query_end = fast_scan(input, at + 1, fast_query);
    if (query_end == std::string_view::npos) return std::nullopt;
    query = input.substr(at + 1, query_end - at - 1);
    at = query_end;
  }
  std::optional<std::string_view> fragment;
  if (at < input.size() && input[at] == '#') {
    if (fast_scan(input, at + 1, fast_fragment) == std::string_view::npos) return std::nullopt;
    fragment = input.substr(at + 1);
  }

  url out;
  out.m_scheme.assign(scheme);
  // "domain to ASCII" ASCII-lowercases a domain of ASCII code points.
  out.m_host.resize(host.size());
  std::transform(host.begin(), host.end(), out.m_host.begin(), to_ascii_lower);
  out.m_has_host = true;
  out.m_port = port;
  // Each segment "UTF-8 percent-encoded using the path percent-encode set", "/" before each: "/"
  // is not in the set, so the whole path is encoded at once.
  append_encoded(out.m_path, path, path_set);
  if (query) {
    // "percent-encode after encoding ... buffer, and queryPercentEncodeSet": the special-query
    // percent-encode set.
    out.m_has_query = true;
    append_encoded(out.m_query, *query, special_query_set);
  }
  if (fragment) {
    // "UTF-8 percent-encode c using the fragment percent-encode set".
    out.m_has_fragment = true;
    append_encoded(out.m_fragment, *fragment, fragment_set);
  }
  return out;
}

namespace {

// What parse_url must do about a byte before parsing: drop it, or check the UTF-8 around it.
enum : std::uint8_t { tab_or_newline = 1, non_ascii = 2 };
constexpr std::array<std::uint8_t, 256> input_byte_kind = [] {
  std::array<std::uint8_t, 256> kinds{};
  kinds['\t'] = kinds['\n'] = kinds['\r'] = tab_or_newline;
  for (std::size_t c = 0x80; c < 256; ++c) kinds[c] = non_ascii;
  return kinds;
}();

}  // namespace

result<url> parse_url(std::string_view input, const url* base) {
  if (auto plain = url_parser::parse_plain_absolute(input)) return std::move(*plain);
  return url_paths::parse_full(input, base);
}

std::optional<url> url_paths::parse_fast(std::string_view input) { return url_parser::parse_plain_absolute(input); }

result<url> url_paths::parse_full(std::string_view input, const url* base) {
  // "1. Remove any leading and trailing C0 control or space from input."
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  // "3. Remove all ASCII tab or newline from input." Most inputs have none and are valid
  // UTF-8: those are parsed where they lie, without a copy.
  unsigned kinds = 0;
  for (const char c : input) kinds |= input_byte_kind[static_cast<unsigned char>(c)];
  std::string cleaned;
  if ((kinds & tab_or_newline) != 0) {
    cleaned.reserve(input.size());
    std::copy_if(input.begin(), input.end(), std::back_inserter(cleaned),
                 [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
    input = cleaned;
  }
  if ((kinds & non_ascii) != 0 && valid_utf8_prefix(input) != input.size()) {
    std::string repaired = utf8_repair(input);
    cleaned = std::move(repaired);
    input = cleaned;
  }
  url_parser parser(input, base);
  return parser.run();
}

result<std::string> parse_host(std::string_view input) {
  if (input.empty()) return url_error("missing host");
  return parse_host_impl(input, false);
}

// --- The URL record -----------------------------------------------------------------------

bool url::is_special() const noexcept { return is_special_scheme(m_scheme); }

// "The URL serializer".
std::string url::href() const {
  std::string output = m_scheme;
  output += ':';
  if (m_has_host) {
    output += "//";
    // "2. If url includes credentials, then: append url's username to output; if url's password
    // is not the empty string, then append U+003A (:), followed by url's password, to output;
    // append U+0040 (@) to output."
    if (!m_username.empty() || !m_password.empty()) {
      output += m_username;
      if (!m_password.empty()) {
        output += ':';
        output += m_password;
      }
      output += '@';
    }
    output += m_host;
    if (m_port) {
      output += ':';
      output += std::to_string(*m_port);
    }
  }
  // "3. If url's host is null, url does not have an opaque path, url's path's size is greater
  // than 1, and url's path[0] is the empty string, then append U+002F (/) followed by U+002E
  // (.) to output."
  if (!m_has_host && !m_has_opaque_path && m_path.starts_with("//")) output += "/.";
  output += m_path;
  if (m_has_query) {
    output += '?';
    output += m_query;
  }
  if (m_has_fragment) {
    output += '#';
    output += m_fragment;
  }
  return output;
}

std::string url::host_with_port() const {
  if (!m_has_host) return {};
  std::string output = m_host;
  if (m_port) {
    output += ':';
    output += std::to_string(*m_port);
  }
  return output;
}

std::string url::port_text() const { return m_port ? std::to_string(*m_port) : std::string(); }

std::string url::search() const {
  std::string output;
  if (!m_query.empty()) {
    output += '?';
    output += m_query;
  }
  return output;
}

std::string url::hash() const {
  std::string output;
  if (!m_fragment.empty()) {
    output += '#';
    output += m_fragment;
  }
  return output;
}

// "The origin of a URL url is the origin returned by running these steps, switching on url's
// scheme", serialised.
std::string url::origin() const {
  if (m_scheme == "blob") {
    // "2. Let pathURL be the result of parsing the result of URL path serializing url. 3. If
    // pathURL is failure, then return a new opaque origin. 4. If pathURL's scheme is "http",
    // "https", or "file", then return pathURL's origin."
    auto path_url = parse_url(pathname());
    if (path_url && (path_url->m_scheme == "http" || path_url->m_scheme == "https")) return path_url->origin();
    return "null";
  }
  if (m_scheme == "ftp" || m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss") {
    // "Return the tuple origin (url's scheme, url's host, url's port, null)."
    std::string output = m_scheme;
    output += "://";
    output += m_host;
    if (m_port) {
      output += ':';
      output += std::to_string(*m_port);
    }
    return output;
  }
  // "file": "Unfortunate as it is, this is left as an exercise to the reader. When in doubt,
  // return a new opaque origin." Every other scheme: a new opaque origin.
  return "null";
}

// --- application/x-www-form-urlencoded ----------------------------------------------------

// "The application/x-www-form-urlencoded parser".
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> output;
  // "1. Let sequences be the result of splitting input on 0x26 (&)."
  for (std::string_view bytes : strictly_split(input, '&')) {
    // "1. If bytes is the empty byte sequence, then continue."
    if (bytes.empty()) continue;
    // "2. If bytes contains a 0x3D (=), then let name be the bytes from the start of bytes up to
    // but excluding its first 0x3D (=), and let value be the bytes, if any, after the first
    // 0x3D (=) up to the end of bytes. 3. Otherwise, let name have the value of bytes and let
    // value be the empty byte sequence."
    const std::size_t equals = bytes.find('=');
    std::string name(bytes.substr(0, equals));
    std::string value(equals == std::string_view::npos ? std::string_view() : bytes.substr(equals + 1));
    // "4. Replace any 0x2B (+) in name and value with 0x20 (SP)."
    std::replace(name.begin(), name.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    // "5. Let nameString and valueString be the result of running UTF-8 decode without BOM on
    // the percent-decoding of name and value, respectively."
    output.emplace_back(utf8_repair(percent_decode(name)), utf8_repair(percent_decode(value)));
  }
  return output;
}

// "The application/x-www-form-urlencoded serializer".
std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  const auto encode = [](std::string& out, std::string_view text) {
    // "percent-encode after encoding ... using the application/x-www-form-urlencoded
    // percent-encode set, with spaceAsPlus set to true."
    for (char c : text) {
      if (c == ' ') {
        out += '+';
      } else {
        append_encoded(out, c, form_urlencoded_set);
      }
    }
  };
  std::string output;
  for (const auto& [name, value] : pairs) {
    if (!output.empty()) output += '&';
    encode(output, name);
    output += '=';
    encode(output, value);
  }
  return output;
}

}  // namespace quillane
