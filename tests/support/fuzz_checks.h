#pragma once
// The properties that the fuzz targets check, shared with the unit test that replays the
// inputs kept under tests/fuzz/regressions/. Each returns "" when the input passes, or what
// went wrong.

#include <string>
#include <string_view>

namespace quillane::fuzz {

// The URL parser: no crash; a URL that parses serialises to printable ASCII, and its
// serialisation parses again to the same text (with and without a base URL).
std::string check_url_input(std::string_view input);

// The URL parser's two paths: wherever the fast path gives a URL, the state machine gives the
// same one, with or without a base; and parse_url gives the state machine's answer.
std::string check_url_paths_input(std::string_view input);

// The bridge decoder: any query gives valid UTF-8, a title that is not blank and at most 120
// code points, a body of at most 400.
std::string check_bridge_input(std::string_view input);

// The navigation policy: every parsed address gets one answer; only http(s) reaches the
// opener, always as the full serialisation; only the bridge scheme reaches the bridge.
std::string check_navigation_input(std::string_view input);

// The command channel: every call text gets one answer, a JSON object with its id and an
// outcome; a remote page's call never runs, nor does a call the grant refuses.
std::string check_command_input(std::string_view input);

bool is_valid_utf8(std::string_view text);

}  // namespace quillane::fuzz
