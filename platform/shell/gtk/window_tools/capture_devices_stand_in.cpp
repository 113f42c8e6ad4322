#include "capture_devices.h"

namespace quillane::shell::gtk {

// A program can link only one definition.
extern const bool stand_in_capture_devices = true;

}  // namespace quillane::shell::gtk
