#pragma once
// The name a download is saved under. A page chooses it (Content-Disposition, the download
// attribute, the address), so it is made safe first: one plain name inside the downloads
// folder, never a path, a hidden file or a device. An existing file is never replaced: the
// name is numbered until one is free.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "result.h"

namespace quillane {

inline constexpr std::string_view fallback_download_name = "descarga";
// Room left for " (9999)" and for the folder on systems with short path limits.
inline constexpr std::size_t max_download_name_bytes = 200;
inline constexpr unsigned max_download_name_number = 9999;

// Path separators, control and bidirectional formatting characters, and the characters
// Windows refuses in names become "_"; leading and trailing dots and spaces go; a device name
// of Windows (CON, NUL, COM1…) gets a "_" in front; a long name is cut to
// max_download_name_bytes, keeping its extension; nothing left gives "descarga".
std::string safe_download_name(std::string_view suggested);

// n = 0 gives the name itself, then "informe (1).pdf", "informe (2).pdf"…, the number before
// the extension ("copia (1).tar.gz").
std::string numbered_download_name(std::string_view name, unsigned n);

enum class placement { placed, name_taken, failed };

// Gives the file the name or its first free numbered form. try_name moves the file to a name
// only if nothing has that name (atomically, so no existing file is ever replaced) and says
// whether it did, or whether the name was taken. The name given, or a failure when try_name
// fails or every number up to max_download_name_number is taken.
result<std::string> place_under_free_name(std::string_view name,
                                          const std::function<placement(const std::string& candidate)>& try_name);

// What the desktop is told about downloads that ended, by the names they were saved under or
// meant to have: one notice for all those that ended close together, so that a page starting
// a hundred downloads cannot bury the desktop in notifications. At most three names are listed.
notification_request saved_downloads_notice(const std::vector<std::string>& names);
notification_request failed_downloads_notice(const std::vector<std::string>& names);

}  // namespace quillane
