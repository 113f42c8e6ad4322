#pragma once
// Windows only: a program that Explorer starts has no console, so its failures need a box.
// What a user sees when the program has to end: before its window, while making it, or when
// the web view is lost for good. A program started from Explorer has no console: a failure
// that only reached standard error would be seen by nobody, so each one is also shown in a
// message box, in Spanish, with what went wrong and the system's description.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "hresult_error.h"
#include "result.h"
#include "texts.h"

namespace quillane::shell::win32 {

// The box's first line is one of the sentences of texts.h for the way the program ends.

// Whether the runtime's answer means that no usable runtime is installed: the runtime dialog
// tells the user then, not a failure box.
bool means_runtime_missing(HRESULT hr);

// The box's text: `what` (one of the sentences above), what the code means for this program,
// and the error's own description with the system's wording of the code.
std::wstring fatal_failure_text(std::wstring_view what, const failure& error, std::wstring_view data_folder);

// Shows the box and waits for the user to close it.
void show_fatal_failure(std::wstring_view what, const failure& error, std::wstring_view data_folder);

}  // namespace quillane::shell::win32
