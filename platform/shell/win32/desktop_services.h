#pragma once
// The Linux shell's counterpart is gtk/desktop_services.h.
// The desktop notification service and the external opener on Windows, each on a thread of its
// own so that the window's thread never waits for the system.

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>

#include "bridge.h"
#include "message_thread.h"
#include "navigation.h"
#include "diagnostic_log.h"
#include "toast_notifications.h"

namespace quillane::shell::win32 {

// A balloon's title and text hold at most these many UTF-16 units.
inline constexpr std::size_t balloon_title_units = 63;
inline constexpr std::size_t balloon_text_units = 255;

// Notifications under the application's identity: with `toasts`, each is first offered as a
// toast (toast_notifications.h); a balloon of a notification-area icon of the program's own
// (shown as a toast by Windows 10 and 11, under the application's name and icon) shows it when
// no toast can be shown, or always without `toasts`. Failures are dropped, each with a line in
// the diagnostic log (the sizes of the texts, never the texts). A click on one calls `on_click`
// on the service's thread.
class desktop_notification_service final : public notification_service {
 public:
  // `on_shown`, when given, hears whether each notification reached the desktop.
  desktop_notification_service(std::wstring tip, std::function<void()> on_click,
                               std::function<void(bool)> on_shown = {},
                               std::unique_ptr<toast_notifier> toasts = nullptr, diagnostic_log log = {});
  ~desktop_notification_service() override;

  void show(const notification_request& request) override;

  // The thread's window, owner of the icon: for tests, which ask the system about it.
  [[nodiscard]] HWND window() const noexcept { return m_thread->window(); }

 private:
  struct state;
  std::shared_ptr<state> m_state;
  std::unique_ptr<message_thread> m_thread;
};

// ShellExecuteW "open" with the whole address, for web addresses only, on the opener's thread.
class shell_execute_opener final : public external_opener {
 public:
  shell_execute_opener();
  void open(const std::string& href) override;

 private:
  std::unique_ptr<message_thread> m_thread;
};

// The notification-area icon as the service adds it (with its version), and a balloon as the
// service shows it.
NOTIFYICONDATAW tray_icon_data(HWND owner, HICON icon, const std::wstring& tip);
NOTIFYICONDATAW balloon_data(HWND owner, HICON icon, const std::wstring& title, const std::wstring& text);

// The title and text of a balloon: each cut to its field at a code point boundary.
std::wstring balloon_field(const std::string& utf8, std::size_t units);

}  // namespace quillane::shell::win32
