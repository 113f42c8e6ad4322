#pragma once
// The two ways parse_url can take, apart, so that the tests and a fuzz round can hold them to
// the same answer on the same input.

#include <optional>
#include <string_view>

#include "url.h"

namespace quillane::url_paths {

// The fast path for plain absolute addresses of a special scheme other than file (printable
// ASCII, "//", a domain host, no credentials, no backslash or dot segment); nothing when the
// input is not one it takes. Its answer does not depend on a base.
std::optional<url> parse_fast(std::string_view input);

// The full state machine, for every input.
result<url> parse_full(std::string_view input, const url* base = nullptr);

}  // namespace quillane::url_paths
