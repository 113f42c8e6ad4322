#pragma once
// Rules of the permission prompt that do not depend on the window system.
//
// The prompt appears over the page when the page asks, so a click or key the user aimed at the
// page (the second click of a double click, a key pressed twice) could answer it. Its buttons
// take input only once it has been on screen, in a focused window, for a moment: a window that
// was in the background has not been seen, however long the prompt was up in it.
//
// A page may ask again and again while its question waits; every request held costs memory in
// the program and in the engine. One request of each kind waits per document; the others are
// refused at once, as a browser refuses them.

#include <chrono>

namespace quillane {

class prompt_input_gate {
 public:
  using clock = std::chrono::steady_clock;

  static constexpr clock::duration delay = std::chrono::milliseconds(500);

  // A question comes on screen (a new one, or the next in turn), or the prompt folds away.
  void shown(clock::time_point now);
  void hidden();
  // The window gains or loses the keyboard focus.
  void focused(bool focused, clock::time_point now);

  // Whether a click or key on the prompt is the user's answer.
  bool accepts(clock::time_point now) const;

 private:
  // Since when the prompt has been shown in a focused window; unset while it is not.
  void restart(clock::time_point now);

  bool m_shown = false;
  bool m_focused = false;
  bool m_seen = false;
  clock::time_point m_since{};
};

// What a document is asking for: sets of kinds (camera, microphone, location…) as bits.
class pending_permissions {
 public:
  // Whether a request for these kinds may wait for the user; it then waits until settled.
  // False while a request for any of them already waits: refuse it at once.
  bool admit(unsigned kinds);
  // The request that waited for these kinds has its answer.
  void settled(unsigned kinds);
  // The document is gone, and its requests with it.
  void clear() { m_waiting = 0; }

 private:
  unsigned m_waiting = 0;
};

}  // namespace quillane
