// Domain to ASCII through ICU's UTS #46 implementation.

#include <memory>
#include <unicode/uidna.h>

#include "idna.h"

namespace quillane::idna {
namespace {

// Turns a UTF-8 domain into its ASCII form with one ICU processor, opened by the first call and
// shared by later ones. The conversion writes into a buffer of guessed size and, if that is too
// small, runs once more at the length ICU reported. A failed call and a domain error outside the
// ignored set both give an empty optional.
struct uidna_closer {
  void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
};
using uidna_ptr = std::unique_ptr<UIDNA, uidna_closer>;

// The errors that CheckHyphens=false and VerifyDnsLength=false leave unreported.
constexpr std::uint32_t ignored_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

const UIDNA* processor() {
  // Opened once and never changed afterwards; ICU allows concurrent use of one UIDNA.
  static const uidna_ptr instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    uidna_ptr idna(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                       UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                   &status));
    // A failed open leaves null in the static for good, so to_ascii then returns nothing for every
    // domain.
    if (U_FAILURE(status)) idna.reset();
    return idna;
  }();
  return instance.get();
}

}  // namespace

std::optional<std::string> to_ascii(std::string_view utf8_domain) {
  const UIDNA* idna = processor();
  if (idna == nullptr || utf8_domain.size() > 0x7fffffffU / 4) return std::nullopt;
  const auto length = static_cast<std::int32_t>(utf8_domain.size());
  std::string output(utf8_domain.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU does nothing when status already holds a failure, so the retry needs a fresh one.
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t written = uidna_nameToASCII_UTF8(idna, utf8_domain.data(), length, output.data(),
                                                        static_cast<std::int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow, written is the full length needed; the extra byte holds ICU's terminating
      // null.
      output.assign(static_cast<std::size_t>(written) + 1, '\0');
      continue;
    }
    // An empty label, as in "ü..de", sets only an ignored bit, so the mask leaves 0 and the domain
    // passes.
    if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0) return std::nullopt;
    output.resize(static_cast<std::size_t>(written));
    return output;
  }
  return std::nullopt;
}

}  // namespace quillane::idna
