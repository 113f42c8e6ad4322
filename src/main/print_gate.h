#pragma once
// When the window opens a print dialog. One at a time: a page that keeps calling window.print()
// while one is open gets nothing. A page's own print needs a press on the page that nothing
// used yet, as a browser allows one pop-up per click; the window's print command (its key) is
// the user's and needs none, but it uses the press that made it, so the same key press cannot
// also open the page's dialog.

#include "hand_off.h"

namespace quillane {

class print_gate {
 public:
  // A real press on the page (a button, a key), not a page's event.
  void user_gesture() { m_presses.user_gesture(); }

  // The user's print command: a dialog unless one is open.
  bool open_for_user() {
    m_presses.allow(true);
    return open();
  }

  // window.print(): a dialog unless one is open or no press is left for it.
  bool open_for_page() {
    if (m_open || !m_presses.allow(true)) {
      return false;
    }
    return open();
  }

  // The dialog is gone; the next may open.
  void closed() { m_open = false; }

 private:
  bool open() {
    if (m_open) {
      return false;
    }
    m_open = true;
    return true;
  }

  hand_off_gate m_presses;
  bool m_open = false;
};

}  // namespace quillane
