#include "crash_recovery.h"

#include <algorithm>

namespace quillane {

bool crash_recovery::reload_after_crash(clock::time_point now) {
  if (m_count == m_recent.size()) {
    std::shift_left(m_recent.begin(), m_recent.end(), 1);
    --m_count;
  }
  m_recent[m_count++] = now;
  // A loop: this crash and the ones before it, as many as make a loop, all within the window.
  const bool loop = m_count == m_recent.size() && now - m_recent.front() <= loop_window;
  return !loop;
}

}  // namespace quillane
