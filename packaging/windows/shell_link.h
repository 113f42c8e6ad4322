#pragma once
// The bytes of a Windows shortcut (.lnk) to a program on a local drive, carrying the program's
// application identity (System.AppUserModel.ID). The shell groups the program's windows and
// shows its notifications under its name only when its Start-menu shortcut carries that
// identity. The setup writes these bytes itself because the system's own writer cannot be
// relied on to keep the property: Wine's accepts it and drops it.

#include <cstdint>
#include <string>
#include <vector>

#include "result.h"

namespace quillane {

struct shell_link {
  std::u16string target;             // absolute path on a drive, e.g. C:\...\quillane.exe
  std::u16string working_directory;  // may be empty
  std::u16string icon_location;      // file holding the icon; index 0. May be empty
  std::u16string description;        // the tooltip; may be empty
  std::u16string app_user_model_id;  // may be empty: then no property store is written
  // The COM class that the system starts for a click on one of the program's notifications
  // after it ended (System.AppUserModel.ToastActivatorCLSID), as "{XXXXXXXX-XXXX-XXXX-XXXX-
  // XXXXXXXXXXXX}". May be empty; written only with an identity.
  std::u16string toast_activator_clsid = {};
};

// Fails when the target is not an absolute path on a drive letter, when a text holds a NUL or
// is too long for the format, when the identity is longer than the system accepts, or when the
// activator class is not a braced class id or comes without an identity.
result<std::vector<std::uint8_t>> shell_link_bytes(const shell_link& link);

}  // namespace quillane
