#pragma once
// A short-lived thread with a stack of a given size, waited for before the call returns: for
// work that needs more stack than the caller's thread may have. The same on every system.

#include <cstddef>
#include <functional>

#include "result.h"

namespace quillane {

// Runs `work` on a new thread whose stack is `stack_bytes` long and waits for it to end. Fails
// only when the thread cannot be started; `work` has then not run.
result<success> run_on_joined_thread(std::size_t stack_bytes, std::function<void()> work);

}  // namespace quillane
