/*
 * Keeps the prompt's state: how long it has been up in a focused window, and which kinds of
 * request wait, as bits.
 */
#include "permission_prompt.h"

namespace quillane {

void prompt_input_gate::shown(clock::time_point now) {
  m_shown = true;
  restart(now);
}

void prompt_input_gate::hidden() {
  m_shown = false;
  m_seen = false;
}

void prompt_input_gate::focused(bool focused, clock::time_point now) {
  if (focused == m_focused) {
    return;  // a repeated report must not start the wait again
  }
  m_focused = focused;
  restart(now);
}

void prompt_input_gate::restart(clock::time_point now) {
  m_seen = m_shown && m_focused;
  m_since = now;
}

bool prompt_input_gate::accepts(clock::time_point now) const { return m_seen && now - m_since >= delay; }

bool pending_permissions::admit(unsigned kinds) {
  // With bit 1 waiting, a request for 3 is refused whole and bit 2 stays unset.
  if ((m_waiting & kinds) != 0) {
    return false;
  }
  m_waiting |= kinds;
  return true;
}

void pending_permissions::settled(unsigned kinds) { m_waiting &= ~kinds; }

}  // namespace quillane
