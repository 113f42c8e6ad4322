#pragma once
// What the window does when the page's process ends unexpectedly: it reloads the application
// address, unless the process has ended three times within a minute. A page that brings its
// process down as it loads would otherwise reload for ever; the window then keeps what the
// engine shows.

#include <array>
#include <chrono>
#include <cstddef>

namespace quillane {

class crash_recovery {
 public:
  using clock = std::chrono::steady_clock;

  static constexpr std::size_t crashes_in_a_loop = 3;
  static constexpr clock::duration loop_window = std::chrono::minutes(1);

  // Called once per unexpected end of the page's process; true: reload.
  bool reload_after_crash(clock::time_point now);

 private:
  // The times of the last crashes, oldest first; only as many as make a loop are kept.
  std::array<clock::time_point, crashes_in_a_loop> m_recent{};
  std::size_t m_count = 0;
};

}  // namespace quillane
