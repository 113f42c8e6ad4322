#pragma once
// Windows only: the system and the runtime answer with HRESULT codes; GTK's calls with GError.
// The shell's error text for such an answer, and the code read back out of that text for the
// user's failure box (fatal_failure.h).

#include <windows.h>

#include <optional>
#include <string_view>

#include "result.h"

namespace quillane::shell::win32 {

// "<what> failed (0x80070002)": the runtime's answer in the shell's error text.
failure hresult_error(std::string_view what, HRESULT hr);

// The code that hresult_error() wrote at the end of the shell's error text, if there is one.
std::optional<HRESULT> hresult_in(std::string_view message);

}  // namespace quillane::shell::win32
