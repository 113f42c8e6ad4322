/*
 * Runs a callable on a pthread with the requested stack size and joins it before returning, so the
 * thread can use the parameter work by address without a copy.
 */
#include <pthread.h>

#include "joined_thread.h"

namespace quillane {

result<success> run_on_joined_thread(std::size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    return make_error(error_code::shell_failure, "cannot prepare a thread");
  }
  const int sized = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  // A refused stack size, such as one below the system's minimum, skips the creation and is
  // reported like a thread that did not start.
  const int started = sized != 0 ? sized
                                 : pthread_create(
                                       &thread, &attr,
                                       [](void* p) -> void* {
                                         (*static_cast<std::function<void()>*>(p))();
                                         return nullptr;
                                       },
                                       &work);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    return make_error(error_code::shell_failure, "cannot start a thread");
  }
  pthread_join(thread, nullptr);
  return success{};
}

}  // namespace quillane
