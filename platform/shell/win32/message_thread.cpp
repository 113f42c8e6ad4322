#include "message_thread.h"

#include <memory>
#include <utility>

#include "win32_handles.h"
#include "window_messages.h"

namespace quillane::shell::win32 {

namespace {

constexpr const wchar_t* class_name = L"QuillaneMessageThread";

using work_item = std::function<void()>;

}  // namespace

message_thread::message_thread(message_handler handler, window_kind kind) : m_handler(std::move(handler)) {
  const unique_handle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  m_thread = std::thread([this, kind, event = ready.get()] { loop(event, kind); });
  // The window exists (or could not be made) once the thread says so.
  ::WaitForSingleObject(ready.get(), INFINITE);
}

message_thread::~message_thread() {
  if (m_thread.joinable()) {
    ::PostThreadMessageW(m_thread_id, WM_QUIT, 0, 0);
    m_thread.join();
  }
}

void message_thread::loop(HANDLE ready, window_kind kind) {
  const com_apartment com;  // the shell's calls on this thread (ShellExecuteW) want COM
  m_thread_id = ::GetCurrentThreadId();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &message_thread::window_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  ::RegisterClassExW(&window_class);  // fails harmlessly when another thread registered it
  // Never shown, and a tool window, so that nothing of it reaches the taskbar.
  m_window = kind == window_kind::message_only
                 ? ::CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr)
                 : ::CreateWindowExW(WS_EX_TOOLWINDOW, class_name, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     ::GetModuleHandleW(nullptr), nullptr);
  if (m_window != nullptr) {
    ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // The queue exists once the thread has asked for its first message; PeekMessage makes it.
  MSG message{};
  ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  ::SetEvent(ready);
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (m_window != nullptr) {
    // Work that could not run (posted after the end was asked for) is freed unrun.
    MSG left{};
    while (::PeekMessageW(&left, m_window, work_message, work_message, PM_REMOVE) != FALSE) {
      const std::unique_ptr<work_item> dropped(reinterpret_cast<work_item*>(left.lParam));
    }
    ::DestroyWindow(m_window);
  }
}

bool message_thread::post(std::function<void()> work) {
  if (m_window == nullptr) {
    return false;
  }
  auto item = std::make_unique<work_item>(std::move(work));
  if (::PostMessageW(m_window, work_message, 0, reinterpret_cast<LPARAM>(item.get())) == FALSE) {
    return false;
  }
  static_cast<void>(item.release());  // the thread owns it now
  return true;
}

void message_thread::run(const std::function<void()>& work) {
  if (m_window == nullptr) {
    return;
  }
  if (::GetCurrentThreadId() == m_thread_id) {
    work();
    return;
  }
  ::SendMessageW(m_window, work_message, 1, reinterpret_cast<LPARAM>(&work));
}

LRESULT CALLBACK message_thread::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<message_thread*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == work_message) {
    if (wparam == 1) {
      (*reinterpret_cast<const work_item*>(lparam))();  // lent by run()
    } else {
      const std::unique_ptr<work_item> item(reinterpret_cast<work_item*>(lparam));
      (*item)();
    }
    return 0;
  }
  if (self != nullptr && self->m_handler && self->m_handler(window, message, wparam, lparam)) {
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace quillane::shell::win32
