#include "spell_languages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quillane {

namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// The dictionary usually installed for a language named without its country.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> usual_country = {{
    {"es", "es_ES"}, {"en", "en_US"}, {"pt", "pt_PT"}, {"fr", "fr_FR"},
    {"de", "de_DE"}, {"it", "it_IT"}, {"ca", "ca_ES"}, {"gl", "gl_ES"},
}};

// "ll_CC" from "ll_CC.codeset@modifier", the language alone from "ll", nothing from anything
// else (C, POSIX, a name no dictionary has).
std::string dictionary_name(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  const bool language = locale.size() >= 2 && is_lower(locale[0]) && is_lower(locale[1]) &&
                        (locale.size() == 2 || (locale.size() == 3 && is_lower(locale[2])) || locale[2] == '_');
  if (!language) {
    return {};
  }
  const std::size_t underscore = locale.find('_');
  if (underscore == std::string_view::npos) {
    for (const auto& [bare, full] : usual_country) {
      if (bare == locale) return std::string(full);
    }
    return {};
  }
  const std::string_view country = locale.substr(underscore + 1);
  if (underscore > 3 || country.size() != 2 || !is_upper(country[0]) || !is_upper(country[1])) {
    return {};
  }
  return std::string(locale);
}

}  // namespace

std::vector<std::string> spell_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> languages;
  for (const std::string& locale : locale_names) {
    std::string name = dictionary_name(locale);
    if (name.empty()) {
      continue;
    }
    // A bare language only adds its usual country when the same language is not there yet.
    const bool bare = locale.substr(0, locale.find_first_of(".@")).find('_') == std::string::npos;
    const std::string prefix = name.substr(0, name.find('_') + 1);
    const bool language_present = std::any_of(languages.begin(), languages.end(),
                                              [&](const std::string& known) { return known.starts_with(prefix); });
    if (std::find(languages.begin(), languages.end(), name) == languages.end() && !(bare && language_present)) {
      languages.push_back(std::move(name));
    }
  }
  if (languages.empty()) {
    return {"es_ES", "en_US"};
  }
  return languages;
}

}  // namespace quillane
