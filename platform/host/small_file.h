#pragma once
// Small files of the program's own, read and written the same way on every system. Paths are
// UTF-8.

#include <cstddef>
#include <cstdint>
#include <memory>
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
// file. The temporary file is a new one with a name of its own, so what stands at the file's
// name or any other is replaced, never written through. The folder is made when it is missing.
result<success> replace_small_file(const std::string& path, std::string_view text);

// A file the program only adds to at its end, kept open: each append goes out whole before it
// returns (no buffer of the program's own to lose when the process dies).
class appended_file {
 public:
  virtual ~appended_file() = default;
  virtual bool append(std::string_view bytes) = 0;
  // Its size when it was opened.
  [[nodiscard]] virtual std::uint64_t size_at_open() const = 0;
};

// Opens the file for appending, made with its folder when missing; nothing when something other
// than a regular file is in its place: a link to elsewhere is never followed, so a file the
// program writes is never one another program pointed it at.
std::unique_ptr<appended_file> open_appended_file(const std::string& path);

}  // namespace quillane
