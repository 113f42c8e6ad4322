// Domain to ASCII on Windows, where the program ships no ICU of its own.
//
// 1. Windows 10 1903 and later ship ICU as the system library icu.dll; when it is there, its
//    UTS #46 processor is used with exactly the flags of the Linux build.
// 2. Otherwise IdnToAscii (normaliz.dll) does the work, label by label, without
//    IDN_ALLOW_UNASSIGNED and without IDN_USE_STD3_ASCII_RULES, the flags closest to the
//    Standard's; labels that already begin with "xn--" are checked here, since IdnToAscii takes
//    ASCII as it stands. It follows the system's own IDNA data and rules, which may be those of
//    IDNA2003 (transitional mapping of ß, ς and the joiners, no bidi or joiner checks, a
//    63-character label limit), so some cases differ; the conformance runner lists them apart.
// Only the parser calls this, for hosts that are not plain ASCII or hold a label beginning
// with "xn--"; everyday ASCII hosts never get here.

#include <windows.h>

#include <winnls.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "idna.h"

namespace quillane::idna {
namespace {

// The few ICU declarations needed, as the C API defines them.
struct icu_idna;  // UIDNA
struct icu_info {
  std::int16_t size;
  std::int8_t is_transitional_different;
  std::int8_t reserved_b3;
  std::uint32_t errors;
  std::int32_t reserved_i2;
  std::int32_t reserved_i3;
};
using icu_open_fn = icu_idna* (*)(std::uint32_t options, int* status);
using icu_close_fn = void (*)(icu_idna*);
using icu_to_ascii_fn = std::int32_t (*)(const icu_idna*, const char* name, std::int32_t length, char* dest,
                                         std::int32_t capacity, icu_info* info, int* status);

constexpr std::uint32_t icu_check_bidi = 4;
constexpr std::uint32_t icu_check_contextj = 8;
constexpr std::uint32_t icu_nontransitional_to_ascii = 0x10;
constexpr std::uint32_t icu_nontransitional_to_unicode = 0x20;
constexpr int icu_buffer_overflow = 15;
// Empty label, label too long, domain name too long, leading hyphen, trailing hyphen, hyphen in
// third and fourth position: what CheckHyphens=false and VerifyDnsLength=false leave unreported.
constexpr std::uint32_t icu_ignored_errors = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20;

struct module_closer {
  void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
using module_ptr = std::unique_ptr<std::remove_pointer_t<HMODULE>, module_closer>;

template <class F>
F symbol(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class system_icu {
 public:
  system_icu() {
    m_module.reset(LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!m_module) return;
    const auto open = symbol<icu_open_fn>(m_module.get(), "uidna_openUTS46");
    m_close = symbol<icu_close_fn>(m_module.get(), "uidna_close");
    m_to_ascii = symbol<icu_to_ascii_fn>(m_module.get(), "uidna_nameToASCII_UTF8");
    if (open == nullptr || m_close == nullptr || m_to_ascii == nullptr) return;
    int status = 0;
    m_idna = open(icu_check_bidi | icu_check_contextj | icu_nontransitional_to_ascii | icu_nontransitional_to_unicode,
                  &status);
    if (status > 0) m_idna = nullptr;
  }
  ~system_icu() {
    if (m_idna != nullptr) m_close(m_idna);
  }
  system_icu(const system_icu&) = delete;
  system_icu& operator=(const system_icu&) = delete;

  bool available() const noexcept { return m_idna != nullptr; }

  std::optional<std::string> to_ascii(std::string_view domain) const {
    if (domain.size() > 0x7fffffffU / 4) return std::nullopt;
    std::string output(domain.size() * 4 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      int status = 0;
      icu_info info{static_cast<std::int16_t>(sizeof(icu_info)), 0, 0, 0, 0, 0};
      const std::int32_t written = m_to_ascii(m_idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                              output.data(), static_cast<std::int32_t>(output.size()), &info, &status);
      if (status == icu_buffer_overflow) {
        output.assign(static_cast<std::size_t>(written) + 1, '\0');
        continue;
      }
      if (status > 0 || (info.errors & ~icu_ignored_errors) != 0) return std::nullopt;
      output.resize(static_cast<std::size_t>(written));
      return output;
    }
    return std::nullopt;
  }

 private:
  module_ptr m_module;
  icu_idna* m_idna = nullptr;
  icu_close_fn m_close = nullptr;
  icu_to_ascii_fn m_to_ascii = nullptr;
};

const system_icu& icu() {
  // Loaded once and never changed afterwards.
  static const system_icu instance;
  return instance;
}

std::optional<std::wstring> utf8_to_wide(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// One label through IdnToAscii; ASCII output only.
std::optional<std::string> label_to_ascii(const std::wstring& label) {
  wchar_t buffer[256];
  const int length = IdnToAscii(0, label.c_str(), static_cast<int>(label.size()), buffer, 256);
  if (length <= 0) return std::nullopt;
  std::string output;
  for (int i = 0; i < length; ++i) {
    if (buffer[i] > 0x7F) return std::nullopt;
    output += static_cast<char>(buffer[i]);
  }
  return output;
}

// RFC 3492 Punycode decoding of the part of a label after "xn--", as UTF-16.
std::optional<std::wstring> punycode_decode(std::string_view input) {
  constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
  constexpr std::uint32_t max_int = 0x7FFFFFFF;
  const auto adapt = [](std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
      delta /= base - tmin;
      k += base;
    }
    return k + (base - tmin + 1) * delta / (delta + skew);
  };
  std::vector<std::uint32_t> output;
  const std::size_t last_delimiter = input.rfind('-');
  std::size_t in = 0;
  if (last_delimiter != std::string_view::npos) {
    for (std::size_t j = 0; j < last_delimiter; ++j) output.push_back(static_cast<unsigned char>(input[j]));
    in = last_delimiter + 1;
  }
  std::uint32_t n = 0x80, i = 0, bias = 72;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = base;; k += base) {
      if (in >= input.size()) return std::nullopt;
      const char c = input[in++];
      std::uint32_t digit = 0;
      if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint32_t>(c - 'a');
      } else if (c >= 'A' && c <= 'Z') {
        digit = static_cast<std::uint32_t>(c - 'A');
      } else if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0') + 26;
      } else {
        return std::nullopt;
      }
      if (digit > (max_int - i) / w) return std::nullopt;
      i += digit * w;
      const std::uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
      if (digit < t) break;
      if (w > max_int / (base - t)) return std::nullopt;
      w *= base - t;
    }
    const auto points = static_cast<std::uint32_t>(output.size() + 1);
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > max_int - n) return std::nullopt;
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    output.insert(output.begin() + i, n);
    ++i;
  }
  std::wstring wide;
  for (std::uint32_t c : output) {
    if (c >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(c);
    }
  }
  return wide;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// IdnToAscii takes an ASCII label as it stands, so a label that already begins with "xn--" is
// checked here as UTS #46 asks: valid Punycode, decoding to a label that is not empty, not all
// ASCII, and made only of code points that mapping leaves unchanged (the system must encode
// it back to the same label). Systems with transitional IDNA2003 rules map ß, ς and the
// joiners, so a label holding one of them only has to be accepted.
bool is_valid_ace_label(const std::wstring& label) {
  std::string ascii;
  for (wchar_t c : label.substr(4)) {
    if (c > 0x7F) return false;
    ascii += static_cast<char>(c);
  }
  const auto decoded = punycode_decode(ascii);
  if (!decoded || decoded->empty()) return false;
  if (std::all_of(decoded->begin(), decoded->end(), [](wchar_t c) { return c <= 0x7F; })) return false;
  const auto encoded = label_to_ascii(*decoded);
  if (!encoded) return false;
  const bool has_deviation = std::any_of(decoded->begin(), decoded->end(), [](wchar_t c) {
    return c == 0x00DF || c == 0x03C2 || c == 0x200C || c == 0x200D;
  });
  return has_deviation || ascii_lower(*encoded) == "xn--" + ascii_lower(ascii);
}

bool starts_with_ace_prefix(const std::wstring& label) {
  return label.size() >= 4 && (label[0] == L'x' || label[0] == L'X') && (label[1] == L'n' || label[1] == L'N') &&
         label[2] == L'-' && label[3] == L'-';
}

}  // namespace

std::optional<std::string> to_ascii(std::string_view utf8_domain) {
  if (icu().available()) return icu().to_ascii(utf8_domain);

  auto wide = utf8_to_wide(utf8_domain);
  if (!wide) return std::nullopt;
  // UTS #46 maps the ideographic and full-width full stops to "."; do it first so that the
  // domain can be cut into labels, which lets empty labels through as the Standard does.
  for (wchar_t& c : *wide) {
    if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) c = L'.';
  }
  std::string output;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = wide->find(L'.', start);
    const std::wstring label = wide->substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    const bool ascii_label = std::all_of(label.begin(), label.end(), [](wchar_t c) { return c <= 0x7F; });
    if (starts_with_ace_prefix(label)) {
      if (!is_valid_ace_label(label)) return std::nullopt;
      for (wchar_t c : label) output += static_cast<char>(c);
    } else if (ascii_label) {
      // UTS #46 only lowercases ASCII labels when UseSTD3ASCIIRules is false; IdnToAscii
      // would also impose a DNS length limit.
      for (wchar_t c : label) output += static_cast<char>(c);
    } else {
      auto ascii = label_to_ascii(label);
      if (!ascii) return std::nullopt;
      output += *ascii;
    }
    if (end == std::wstring::npos) break;
    output += '.';
    start = end + 1;
  }
  return ascii_lower(std::move(output));
}

}  // namespace quillane::idna
