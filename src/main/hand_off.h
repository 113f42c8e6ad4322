#pragma once
// How often a page may hand an address to the default browser. A browser's pop-up rules allow
// one window per user gesture; here every hand-off opens a browser window, so a press on the
// page (a click or a key) lets the page hand over one address, however many it asks for and
// whether or not the engine still counts its gesture. Before the first press, and after the
// last one has been used, the page has one more without a gesture: a server's redirect to
// another site, or a script sending the page there, works once; a page that sends itself
// elsewhere on a timer, or through a chain of redirects, opens no second browser window until
// the user presses on it again.
// The print dialogs a page asks for are held to the gesture rule alone (allow(true)).

#include <cstdint>

namespace quillane {

class hand_off_gate {
 public:
  // The user pressed a button or key on the page (a real input event, not a page's event).
  void user_gesture() {
    ++m_gestures;
    m_spare = true;
  }

  // Whether to hand this address over. One made in a gesture needs a press not yet used; one
  // made without needs the spare. Either uses up both: one address per press.
  bool allow(bool in_gesture) {
    if (in_gesture ? m_used == m_gestures : !m_spare) {
      return false;
    }
    m_used = m_gestures;
    m_spare = false;
    return true;
  }

 private:
  std::uint64_t m_gestures = 0;
  std::uint64_t m_used = 0;
  bool m_spare = true;
};

}  // namespace quillane
