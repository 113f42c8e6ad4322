/*
 * Lets a thread wait for an answer while its messages, which may carry that answer, are still
 * dispatched.
 */
#include "completion.h"

namespace quillane::shell::win32 {

bool pump_until(const std::function<bool()>& done) {
  MSG message{};
  while (!done()) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) {
      return false;
    }
    // GetMessageW has taken WM_QUIT off the queue, so it is posted again with its exit code.
    if (got == 0) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return true;
}

failure closed_while_starting() {
  return make_error(error_code::shell_failure, "the program was closed while the web view was starting");
}

}  // namespace quillane::shell::win32
