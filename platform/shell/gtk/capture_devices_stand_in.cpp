/*
 * Defines a true constant; extern gives the const external linkage.
 */
#include "capture_devices.h"

namespace quillane::gtk {

extern const bool stand_in_capture_devices = true;

}  // namespace quillane::gtk
