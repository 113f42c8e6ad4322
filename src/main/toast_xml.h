#pragma once
// The content of a desktop toast: a notification's title and body as the XML document that the
// system's toast notifications load. Pure text work, shared by nothing platform-specific.

#include <string>
#include <string_view>

namespace quillane {

// A ToastGeneric toast with two text lines, the title then the body, as UTF-8. The texts are
// cut to the bridge's limits and written as character data: markup characters as entities,
// every character XML 1.0 cannot carry (controls other than tab and line feed, U+FFFE, U+FFFF,
// ill-formed UTF-8) as U+FFFD, a carriage return as a character reference so that the parser
// keeps it.
std::string toast_xml(std::string_view title, std::string_view body);

// One text as XML character data under the rules above, without the cut.
std::string xml_character_data(std::string_view utf8);

}  // namespace quillane
