#pragma once
// A page's alert, confirm and prompt are asked by the program's own dialog, under its title:
// from a frame of another origin than the window's document they would look like the
// application's own, and could ask for its password. Such a dialog opens with a line naming
// the frame's origin, shown as it is. The Windows shell shows it; WebKitGTK's script-dialog
// signal says nothing of the asking frame, so the Linux shell has no origin to give it yet.

#include <optional>
#include <string>

#include "url.h"

namespace quillane {

// The line for a dialog that `asking` (the document that called it) opens over `shown` (the
// window's document), or nothing when both are of one origin. A document whose origin cannot be
// told (about:blank, data:, a sandboxed frame) is named as unknown: a frame of another site can
// make one of those and ask from it.
// Either may be null: a document whose address could not be read or parsed.
std::optional<std::string> script_dialog_site_line(const url* shown, const url* asking);

}  // namespace quillane
