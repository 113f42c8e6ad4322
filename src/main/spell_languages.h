#pragma once
// The languages text fields are checked in: the user's, as the locale names them, or Spanish
// and English when it names none more specific than the C locale.

#include <string>
#include <string_view>
#include <vector>

namespace quillane {

// `locale_names`: the user's locale names in order of preference, as the system lists them
// ("es_MX.UTF-8", "es_MX", "es", "C"). The answer: dictionary names ("es_MX", "en_US"), each
// once, in that order.
std::vector<std::string> spell_languages(const std::vector<std::string>& locale_names);

}  // namespace quillane
