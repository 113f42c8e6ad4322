/*
 * Feeds lists of locale names, some in the shape GLib reports them, to spell_languages and
 * compares the dictionaries it picks. A later name for a language already chosen adds nothing, and
 * es_ES with en_US is the answer when no name yields a language.
 */
#include "spell_languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillane {
namespace {

struct row {
  const char* name;
  std::vector<std::string> locale_names;
  std::vector<std::string> expected;
};

TEST(spell_languages, the_users_languages_or_spanish_and_english) {
  const row rows[] = {
      {"nothing set", {}, {"es_ES", "en_US"}},
      {"the C locale", {"C.UTF-8", "C"}, {"es_ES", "en_US"}},
      {"POSIX", {"POSIX"}, {"es_ES", "en_US"}},
      {"Mexican Spanish, as GLib lists it", {"es_MX.UTF-8", "es_MX", "es.UTF-8", "es", "C"}, {"es_MX"}},
      {"LANGUAGE with two", {"ca_ES", "ca", "en_GB", "en", "C"}, {"ca_ES", "en_GB"}},
      {"a bare language gets its usual country", {"es", "C"}, {"es_ES"}},
      {"a bare language without a usual country", {"xx", "C"}, {"es_ES", "en_US"}},
      {"a modifier", {"ca_ES@valencia", "ca_ES", "ca", "C"}, {"ca_ES"}},
      {"English alone", {"en_US.UTF-8", "en_US", "en", "C"}, {"en_US"}},
      {"nonsense is left out", {"../../etc", "es_mx", "ES_MX", "e", "es_MXX", "es_MX"}, {"es_MX"}},
  };
  // Vectors compare by order and length too, so "es" after "es_MX" fails the row if it adds es_ES.
  for (const auto& [name, locale_names, expected] : rows) {
    EXPECT_EQ(spell_languages(locale_names), expected) << name;
  }
}

}  // namespace
}  // namespace quillane
