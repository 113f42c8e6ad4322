/*
 * Turns the file name a page suggests into one that can be saved, finds a free numbered form of
 * it, and words the notices about finished downloads. Names are edited as code points, so a cut
 * never splits a character, while the size limit is counted in UTF-8 bytes. The path starts at
 * safe_download_name, whose result is meant for place_under_free_name; that asks
 * numbered_download_name for one candidate after another. Shortening and numbering share
 * extension_start, so both agree on where an extension begins. No state is kept between calls.
 */
#include "download_name.h"

#include <algorithm>
#include <array>

#include "unicode_text.h"

namespace quillane {
namespace {

bool is_replaced(char32_t c) {
  // C0 and C1 controls, DEL, and the line and paragraph separators.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
  // Bidirectional formatting characters make "cod\u202Efdp.exe" show as "codexe.pdf".
  if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
    return true;
  }
  // Separators turn into "_" before the trim, so "../a" becomes ".._a" and then "_a": the dots
  // that climbed a folder are now just leading dots to drop.
  constexpr std::u32string_view refused = U"/\\<>:\"|?*";
  return refused.find(c) != std::u32string_view::npos;
}

bool is_trimmed(char32_t c) { return c == U'.' || c == U' '; }

void trim(std::u32string& name) {
  // A name made only of dots and spaces gives first == end and is emptied here; the empty() test
  // below then keeps back() from being called on nothing.
  const auto first = std::find_if_not(name.begin(), name.end(), is_trimmed);
  name.erase(name.begin(), first);
  while (!name.empty() && is_trimmed(name.back())) name.pop_back();
}

char32_t ascii_upper(char32_t c) { return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c; }

// Windows opens the device for these whatever follows the first dot: "con.txt" is CON.
bool is_device_name(std::u32string_view name) {
  // Without a dot, find gives npos and substr takes the whole name. "con .txt" leaves "con ",
  // which loses its space and compares as CON.
  std::u32string base(name.substr(0, name.find(U'.')));
  while (!base.empty() && base.back() == U' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(), ascii_upper);
  constexpr std::array<std::u32string_view, 6> plain = {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"};
  if (std::find(plain.begin(), plain.end(), base) != plain.end()) return true;
  // The size test comes first so that base[3] exists, and it lets "COM10" through as an ordinary
  // name.
  if (base.size() != 4 || !(base.starts_with(U"COM") || base.starts_with(U"LPT"))) return false;
  const char32_t digit = base[3];
  // Windows also takes the superscript digits ¹, ² and ³ as port numbers.
  return (digit >= U'0' && digit <= U'9') || digit == U'\u00B9' || digit == U'\u00B2' || digit == U'\u00B3';
}

// Where the extension starts: the last dot, or the ".tar" before it; npos without one. A dot
// followed by a space ends a sentence, not a name.
std::size_t extension_start(std::u32string_view name) {
  const std::size_t dot = name.rfind(U'.');
  // A space anywhere after the last dot rules the extension out, so "v1.2 final" has none. A
  // leading dot does not count either, so the result is never 0 and the stem is never empty.
  if (dot == std::u32string_view::npos || dot == 0 || name.find(U' ', dot) != std::u32string_view::npos) {
    return std::u32string_view::npos;
  }
  constexpr std::u32string_view tar = U".tar";
  // In "a.tar.gz" the last dot is at 5 and the four code points before it are ".tar", so the
  // result is 1. In ".tar.gz" the dot is at 4, which fails the test, and only ".gz" is the
  // extension.
  if (dot > tar.size()) {
    std::u32string before(name.substr(dot - tar.size(), tar.size()));
    std::transform(before.begin(), before.end(), before.begin(), ascii_upper);
    if (before == U".TAR") return dot - tar.size();
  }
  return dot;
}

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

std::size_t utf8_length(std::u32string_view text) {
  std::size_t bytes = 0;
  for (const char32_t c : text) bytes += utf8_length(c);
  return bytes;
}

// Cuts the name's stem, between code points, until the whole fits; a short extension stays.
void shorten(std::u32string& name) {
  if (utf8_length(name) <= max_download_name_bytes) return;
  constexpr std::size_t longest_kept_extension = 32;
  std::size_t split = extension_start(name);
  // An extension over 32 bytes is treated as part of the stem and cut with it; otherwise a long
  // one could leave no room for the name.
  if (split == std::u32string::npos || utf8_length(std::u32string_view(name).substr(split)) > longest_kept_extension) {
    split = name.size();
  }
  std::u32string extension = name.substr(split);
  std::u32string stem = name.substr(0, split);
  // Cannot wrap below zero: the extension is at most 32 bytes here, so room is at least 168.
  std::size_t room = max_download_name_bytes - utf8_length(extension);
  std::size_t kept = 0;
  // Stops at the first code point that does not fit. With no extension, 198 letters followed by
  // two "€" leave room for 2 bytes, and "€" needs 3, so the result is 198 bytes.
  for (; kept < stem.size() && utf8_length(stem[kept]) <= room; ++kept) room -= utf8_length(stem[kept]);
  stem.resize(kept);
  while (!stem.empty() && is_trimmed(stem.back())) stem.pop_back();
  name = stem + extension;
}

// "a", "a y b", "a, b y c", "a, b, c y 2 más".
std::string listed(const std::vector<std::string>& names) {
  constexpr std::size_t most_listed = 3;
  const std::size_t shown = std::min(names.size(), most_listed);
  std::string text;
  for (std::size_t i = 0; i < shown; ++i) {
    // " y " goes before the last name only when no name is left out; with five names the commas
    // stay and the count of 2 follows.
    if (i > 0) text += i + 1 == shown && names.size() == shown ? " y " : ", ";
    text += names[i];
  }
  if (names.size() > shown) text += " y " + std::to_string(names.size() - shown) + " más";
  return text;
}

}  // namespace

// The order matters: replacing comes before trimming, and the device check comes after it, since "
// con" is only recognised once its space is gone. Shortening follows the added "_" so that it
// counts towards the limit.
std::string safe_download_name(std::string_view suggested) {
  std::u32string name = utf8_to_code_points_lossy(suggested);
  std::replace_if(name.begin(), name.end(), is_replaced, U'_');
  trim(name);
  if (is_device_name(name)) name.insert(name.begin(), U'_');
  shorten(name);
  trim(name);
  // "..." ends here, trimmed to nothing; "/" does not, since it has become "_".
  if (name.empty()) return std::string(fallback_download_name);
  return code_points_to_utf8(name);
}

std::string numbered_download_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::u32string text = utf8_to_code_points_lossy(name);
  // Turns npos into the full length, so a name without an extension gets its number at the end:
  // "README (1)".
  const std::size_t split = std::min(extension_start(text), text.size());
  return code_points_to_utf8(text.substr(0, split)) + " (" + std::to_string(n) + ")" +
         code_points_to_utf8(std::u32string_view(text).substr(split));
}

result<std::string> place_under_free_name(std::string_view name,
                                          const std::function<placement(const std::string& candidate)>& try_name) {
  for (unsigned n = 0; n <= max_download_name_number; ++n) {
    std::string candidate = numbered_download_name(name, n);
    // The move itself tells whether the name is taken. Testing for the file beforehand would leave
    // a gap in which another program could create it.
    switch (try_name(candidate)) {
      case placement::placed:
        return candidate;
      case placement::name_taken:
        // Leaves the switch, not the loop: the next number is tried. A failure, by contrast, ends
        // the search at once.
        break;
      case placement::failed:
        return make_error(error_code::io_failure, "cannot save the download as " + candidate);
    }
  }
  return make_error(error_code::io_failure, "no free name for " + std::string(name));
}

// An empty list takes the plural form, with a count of 0 and no names, so front() is reached only
// when there is one.
notification_request saved_downloads_notice(const std::vector<std::string>& names) {
  if (names.size() == 1) return {"Descarga completada", names.front()};
  return {std::to_string(names.size()) + " descargas completadas", listed(names)};
}

notification_request failed_downloads_notice(const std::vector<std::string>& names) {
  if (names.size() == 1) return {"Descarga fallida", "No se pudo descargar " + names.front() + "."};
  return {std::to_string(names.size()) + " descargas fallidas", "No se pudieron descargar " + listed(names) + "."};
}

}  // namespace quillane
