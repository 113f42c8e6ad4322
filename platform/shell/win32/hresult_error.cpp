/*
 * Writes an HRESULT at the end of an error message and reads it back, which lets the code travel
 * inside plain text. The two functions must agree on the form: parentheses, 0x and eight uppercase
 * digits.
 */
#include "hresult_error.h"

#include <cstdio>
#include <string>

namespace quillane::shell::win32 {

failure hresult_error(std::string_view what, HRESULT hr) {
  // Ten characters and the terminator take 11 of the 16.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return make_error(error_code::shell_failure, std::string(what) + " (" + code + ")");
}

std::optional<HRESULT> hresult_in(std::string_view message) {
  // "... (0x80070002)", as hresult_error() writes it.
  constexpr std::size_t code_length = 12;  // "(0x", eight digits, ")"
  if (message.size() < code_length || message.back() != ')') {
    return std::nullopt;
  }
  const std::string_view code = message.substr(message.size() - code_length);
  if (code.substr(0, 3) != "(0x") {
    return std::nullopt;
  }
  unsigned long value = 0;
  for (const char digit : code.substr(3, 8)) {
    // Each digit moves the earlier ones up four bits: 8, 0, 0, 7 gives 0x8007. Lowercase digits
    // are refused, since the writer produces none.
    value <<= 4;
    if (digit >= '0' && digit <= '9') {
      value |= static_cast<unsigned long>(digit - '0');
    } else if (digit >= 'A' && digit <= 'F') {
      value |= static_cast<unsigned long>(digit - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return static_cast<HRESULT>(value);
}

}  // namespace quillane::shell::win32
