#pragma once
// Windows only: the runtime makes its environment, its views and their scripts in its own time
// and answers through a completion handler on this thread, which must keep its messages flowing
// meanwhile; WebKitGTK's calls made the same way answer in the GLib main loop by themselves.
// One way to wait for such an answer.

#include <functional>
#include <memory>
#include <utility>

#include "com_object.h"
#include "result.h"
#include "webview2.h"

namespace quillane::shell::win32 {

// Runs the thread's messages until `done` holds. False when the thread was asked to quit in the
// meantime; the quit request is then left for the outer loop.
bool pump_until(const std::function<bool()>& done);

// The error of a wait that the program's end cut short.
failure closed_while_starting();

// What the runtime handed a completion handler: its code, and the object it made.
template <class Made>
struct completion {
  HRESULT hr = E_FAIL;
  ComPtr<Made> made;
};

namespace detail {
template <class Invoke>
struct completion_handler;
template <class Handler, class Made>
struct completion_handler<HRESULT (STDMETHODCALLTYPE Handler::*)(HRESULT, Made*)> {
  using made = Made;
};
}  // namespace detail

// Calls `start` with a completion handler of the kind `Handler` and waits for the runtime to
// call it. The code is the start's when the start fails, else the completion's, and E_POINTER
// when the runtime says it succeeded but made nothing. An error when the thread was asked to
// quit before the answer came.
template <class Handler, class Start>
auto wait_for_completion(Start&& start)
    -> result<completion<typename detail::completion_handler<decltype(&Handler::Invoke)>::made>> {
  using made_type = typename detail::completion_handler<decltype(&Handler::Invoke)>::made;
  struct outcome {
    bool done = false;
    completion<made_type> answer;
  };
  // Shared with the handler, which may be called after a failed wait has returned.
  const auto shared = std::make_shared<outcome>();
  const auto handler = make_handler<Handler>([shared](HRESULT hr, made_type* made) -> HRESULT {
    shared->done = true;
    shared->answer.hr = hr;
    shared->answer.made = made;
    return S_OK;
  });
  completion<made_type> answer;
  answer.hr = std::forward<Start>(start)(handler.Get());
  if (SUCCEEDED(answer.hr)) {
    if (!pump_until([&shared] { return shared->done; })) {
      return closed_while_starting();
    }
    answer = shared->answer;
  }
  if (SUCCEEDED(answer.hr) && !answer.made) {
    answer.hr = E_POINTER;
  }
  return answer;
}

}  // namespace quillane::shell::win32
