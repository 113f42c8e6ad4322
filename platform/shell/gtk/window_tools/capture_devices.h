#pragma once
// Whether the pages of this program see the engine's stand-in camera and microphone instead
// of the machine's. Fixed when each program is linked: only the end-to-end test program, which
// runs where there is no camera, has them.
// Linux only: the Windows runtime asks for the machine's camera and microphone by itself.

namespace quillane::shell::gtk {

extern const bool stand_in_capture_devices;

}  // namespace quillane::shell::gtk
