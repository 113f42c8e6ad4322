/*
 * Linked into a program, this definition selects the machine's own devices.
 */
#include "capture_devices.h"

namespace quillane::shell::gtk {

extern const bool stand_in_capture_devices = false;

}  // namespace quillane::shell::gtk
