#pragma once
// Notifications under the application's identity, through the desktop's notification server
// on the session bus.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "bridge.h"
#include "diagnostic_log.h"

namespace quillane::gtk {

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

}  // namespace quillane::gtk
