#pragma once
// Windows only: the Linux shell's slow system calls are asynchronous by themselves.
// A thread of the shell's own with a message loop and a window of its own: work posted to it
// runs there, in order, so that slow system calls never hold up the window's thread.

#include <windows.h>

#include <functional>
#include <thread>

namespace quillane::shell::win32 {

class message_thread {
 public:
  // Messages for the thread's window that are not the thread's own work; answers whether it
  // took the message. Runs on the thread.
  using message_handler = std::function<bool(HWND window, UINT message, WPARAM wparam, LPARAM lparam)>;

  // A message-only window hears nothing but what is sent to it; a hidden top-level window also
  // hears the system's broadcasts (the taskbar's "TaskbarCreated").
  enum class window_kind { message_only, hidden_top_level };

  explicit message_thread(message_handler handler = {}, window_kind kind = window_kind::message_only);
  // Work already queued is done first.
  ~message_thread();
  message_thread(const message_thread&) = delete;
  message_thread& operator=(const message_thread&) = delete;

  // Queues the work for the thread; never waits for it. False when it cannot be queued.
  bool post(std::function<void()> work);

  // Runs the work on the thread and waits for it: for what must happen there before the
  // thread ends (a tray icon's removal).
  void run(const std::function<void()>& work);

  [[nodiscard]] HWND window() const noexcept { return m_window; }

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void loop(HANDLE ready, window_kind kind);

  message_handler m_handler;
  HWND m_window = nullptr;  // owned by the thread, which destroys it on leaving
  DWORD m_thread_id = 0;
  std::thread m_thread;
};

}  // namespace quillane::shell::win32
