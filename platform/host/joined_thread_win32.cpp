/*
 * Runs a callable on a new Windows thread and waits without a time limit for its end, so the
 * address of the parameter work stays valid while the thread uses it.
 */
#include <windows.h>

#include <memory>
#include <type_traits>

#include "joined_thread.h"

namespace quillane {

namespace {

// CreateThread returns null on failure, and unique_ptr does not call its deleter for null.
struct handle_closer {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using thread_handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, handle_closer>;

}  // namespace

result<success> run_on_joined_thread(std::size_t stack_bytes, std::function<void()> work) {
  // The size is the stack's reservation: its pages are committed as it grows.
  const thread_handle thread(::CreateThread(
      nullptr, stack_bytes,
      [](void* p) -> DWORD {
        (*static_cast<std::function<void()>*>(p))();
        return 0;
      },
      &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) {
    return make_error(error_code::shell_failure, "cannot start a thread");
  }
  ::WaitForSingleObject(thread.get(), INFINITE);
  return success{};
}

}  // namespace quillane
