#pragma once
// UTS #46 ToASCII as the URL Standard's "domain to ASCII" asks for it (CheckHyphens false,
// CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules false, Transitional_Processing false,
// VerifyDnsLength false). Only the parser calls it, and only for a domain that is not plain
// ASCII.

#include <optional>
#include <string>
#include <string_view>

namespace quillane::idna {

// The ASCII form of a UTF-8 domain, or nothing when UTS #46 reports an error that the
// Standard does not ignore.
std::optional<std::string> to_ascii(std::string_view utf8_domain);

}  // namespace quillane::idna
