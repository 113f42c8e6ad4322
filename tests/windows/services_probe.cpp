// Drives the program's notification service and external opener from a console program under
// Wine, as the window's thread would, and reports what happened:
//   services_probe notify <title> <body>   prints "shown <0|1> off-thread <0|1>"
//   services_probe toast <app id> <title> <body>
//                                          the same with the toast path tried first, through the
//                                          system's Windows Runtime; prints "toast <its HRESULT>
//                                          shown <0|1>", then the diagnostic log's line for it
//   services_probe open <address>...       hands each address to the opener
//   services_probe taskbar                 shows a notification, takes the icon out of the
//                                          notification area as an Explorer restart does, and
//                                          prints "after broadcast <0|1>" (the icon came back
//                                          on "TaskbarCreated") and "after lost icon shown <0|1>"
//                                          (a notification still shows when the icon vanished
//                                          unannounced)
// The opener's result is seen by the recording browser of the test that runs this.

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "desktop_services.h"
#include "toast_notifications.h"
#include "wide_text.h"
#include "win32_handles.h"

namespace {

void wait_for_notification_area() {
  // A desktop always has its notification area; Wine's appears with its desktop process, which
  // may still be starting on a busy machine.
  for (int waited = 0; ::FindWindowW(L"Shell_TrayWnd", nullptr) == nullptr && waited < 600; ++waited) ::Sleep(100);
}

// Whether the notification area holds the service's icon: only an icon it holds can be changed.
bool icon_present(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = 1;
  data.uFlags = NIF_TIP;
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

void forget_icon(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = 1;
  ::Shell_NotifyIconW(NIM_DELETE, &data);
}

int taskbar() {
  using namespace quillane;
  using namespace quillane::shell::win32;
  wait_for_notification_area();
  const unique_handle done(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::atomic<bool> shown{false};
  desktop_notification_service service(L"Quillane", [] {}, [&](bool ok) {
    shown = ok;
    ::SetEvent(done.get());
  });
  const auto notify = [&] {
    service.show(notification_request{"Hola", "Nuevo mensaje"});
    return ::WaitForSingleObject(done.get(), 60000) == WAIT_OBJECT_0 && shown;
  };
  if (!notify() || !icon_present(service.window())) {
    std::puts("no icon");
    return 1;
  }
  // A new notification area, announced to every top-level window as Explorer does.
  forget_icon(service.window());
  const bool gone = !icon_present(service.window());
  ::SendMessageTimeoutW(HWND_BROADCAST, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 10000,
                        nullptr);
  bool back = false;
  for (int waited = 0; !back && waited < 100; ++waited) {
    back = icon_present(service.window());
    if (!back) ::Sleep(100);
  }
  // Unannounced: the next notification finds the icon gone.
  forget_icon(service.window());
  const bool shown_after = notify();
  std::printf("gone %d after broadcast %d after lost icon shown %d\n", gone ? 1 : 0, back ? 1 : 0, shown_after ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillane;
  using namespace quillane::shell::win32;
  if (argc == 2 && std::string(argv[1]) == "taskbar") {
    return taskbar();
  }
  if (argc >= 4 && std::string(argv[1]) == "notify") {
    wait_for_notification_area();
    const DWORD caller = ::GetCurrentThreadId();
    const unique_handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> shown{false};
    std::atomic<bool> elsewhere{false};
    {
      desktop_notification_service service(L"Quillane", [] {}, [&](bool ok) {
        shown = ok;
        elsewhere = ::GetCurrentThreadId() != caller;
        ::SetEvent(done.get());
      });
      service.show(notification_request{argv[2], argv[3]});
      if (::WaitForSingleObject(done.get(), 60000) != WAIT_OBJECT_0) {
        std::puts("no answer");
        return 1;
      }
    }
    std::printf("shown %d off-thread %d\n", shown ? 1 : 0, elsewhere ? 1 : 0);
    return 0;
  }
  if (argc >= 5 && std::string(argv[1]) == "toast") {
    for (int waited = 0; ::FindWindowW(L"Shell_TrayWnd", nullptr) == nullptr && waited < 600; ++waited) ::Sleep(100);
    const unique_handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> shown{false};
    std::atomic<HRESULT> toast{S_FALSE};  // no toast tried
    auto logged = std::make_shared<std::string>();  // written on the service's thread, read once it is gone
    {
      desktop_notification_service service(
          L"Quillane", [] {},
          [&](bool ok) {
            shown = ok;
            ::SetEvent(done.get());
          },
          std::make_unique<toast_notifier>(to_wide(argv[2]), [] {}, system_winrt_activation(),
                                           [&](HRESULT hr) { toast = hr; }),
          quillane::diagnostic_log(quillane::log_sink{[logged](std::string_view line) {
                                                        logged->append(line);
                                                        return true;
                                                      },
                                                      0}));
      service.show(notification_request{argv[3], argv[4]});
      if (::WaitForSingleObject(done.get(), 60000) != WAIT_OBJECT_0) {
        std::puts("no answer");
        return 1;
      }
    }
    std::printf("toast 0x%08lX shown %d\n%s", static_cast<unsigned long>(toast.load()), shown ? 1 : 0, logged->c_str());
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "open") {
    shell_execute_opener opener;
    for (int i = 2; i < argc; ++i) opener.open(argv[i]);
    return 0;  // the opener's thread finishes what was asked before it ends
  }
  std::fputs("usage: services_probe notify <title> <body> | toast <app id> <title> <body> | open <address>... | taskbar\n", stderr);
  return 2;
}
