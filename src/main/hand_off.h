#pragma once
// How often a page may hand an address to the default browser. A browser's pop-up rules allow
// one window per user gesture; here every hand-off opens a browser window, so a click or key
// press lets the page hand over one address, however many it asks for in that gesture.
// Hand-offs that come without a gesture (a script or a server moving the page) are the
// navigation policy's alone.
// The print dialogs a page asks for are held to the same rule, as if each came in a gesture.

#include <cstdint>

namespace quillane {

class hand_off_gate {
 public:
  // The user pressed a button or key on the page (a real input event, not a page's event).
  void user_gesture() { ++m_gestures; }

  // Whether to hand this address over; a hand-off made in a gesture uses that gesture up.
  bool allow(bool in_gesture) {
    if (!in_gesture) {
      return true;
    }
    if (m_used == m_gestures) {
      return false;
    }
    m_used = m_gestures;
    return true;
  }

 private:
  std::uint64_t m_gestures = 0;
  std::uint64_t m_used = 0;
};

}  // namespace quillane
