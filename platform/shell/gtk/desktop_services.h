#pragma once
// The desktop's services to the program: notifications under the application's identity,
// through the desktop's notification server on the session bus, and the default application
// for an address. The Windows shell's counterpart is win32/desktop_services.h.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "bridge.h"
#include "navigation.h"
#include "diagnostic_log.h"

namespace quillane::shell::gtk {

// An asynchronous Notify call with the application name and the identifier as the desktop
// entry. The loop never waits for it and its failures are dropped without a word (but for a
// line in the diagnostic log, with the sizes of the texts and never the texts); with no
// session bus nothing is sent. A click on one of ours (its default action) activates the
// application's "raise" action, or the notification's own action when it has one.
class desktop_notification_service final : public notification_service {
 public:
  desktop_notification_service(GApplication* app, std::string app_name, diagnostic_log log = {});

  // Starts following the server (its capabilities, clicks and closings) once the application
  // has its bus connection, so the first notification does not wait for that.
  void watch_server();

  void show(const notification_request& request) override;
  // The shell's own notifications (a finished download, say): a click runs on_click instead
  // of raising the window.
  void show(const notification_request& request, std::function<void()> on_click);

  struct state;  // shared with the bus callbacks, which may outlive this object

 private:
  std::shared_ptr<state> m_state;
};

// The desktop's default application for an address (a browser for a web address, the file's
// own application for a file: address), started asynchronously; its outcome is not used.
void open_with_default_application(const char* uri);

// The system's default handler for web addresses, launched asynchronously; never through a
// shell, never with anything but an http(s) address. Its outcome is not used. The launch waits
// for the loop's next idle moment, so the page's request that led here (a window.open, say,
// which the page waits for) is answered first: the hand-off never holds the page up.
class default_application_opener final : public external_opener {
 public:
  void open(const std::string& href) override;
};

}  // namespace quillane::shell::gtk
