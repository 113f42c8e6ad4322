#pragma once
// Small files of the program's own, read and written the same way on every system. Paths are
// UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace quillane {

// The file's first `limit` + 1 bytes at most (one more than the limit tells a file that is
// too large); nothing when it is missing, not a regular file or unreadable.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit);

// Replaces the file with `text` whole or not at all: written to a temporary file beside it,
// flushed to the disk and renamed over it, so that a crash or a full disk leaves the last good
// file. The folder is made when it is missing.
result<success> replace_small_file(const std::string& path, std::string_view text);

}  // namespace quillane
