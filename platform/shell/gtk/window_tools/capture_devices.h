#pragma once
// Whether the pages of this program see the engine's stand-in camera and microphone instead
// of the machine's. Fixed when each program is linked: only the end-to-end test program, which
// runs where there is no camera, has them.

namespace quillane::shell::gtk {

extern const bool stand_in_capture_devices;

}  // namespace quillane::shell::gtk
