#pragma once
// The Linux shell wires its view where it builds the window, in gtk/main_window.cpp.
// One web view wired to the program: its scripts and settings, its navigations
// (view_navigation.h), its local content (local_content.h), the page's web messages, the
// processes it loses and the dialogs it opens. Each event has an installer of its own. The
// environment and controller come from outside (the runtime, or a test's double), so that this
// wiring can be driven without the runtime.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_badge.h"
#include "app_config.h"
#include "commands.h"
#include "crash_recovery.h"
#include "event_subscription.h"
#include "hresult_error.h"
#include "local_content.h"
#include "result.h"
#include "shell.h"
#include "view_navigation.h"
#include "webview2.h"
#include "window_messages.h"

namespace quillane::shell::win32 {

// Only the top-level document runs the bootstrap script; the runtime runs scripts added on
// document creation in every frame, so the script is wrapped in this test of its own.
std::string top_level_only(const std::string& script);

// The bootstrap script as the web view runs it: in the top-level document only, with a window
// whose location hands bridge addresses to the shell as web messages.
std::string top_level_bootstrap(const std::string& script);

// The watch over the top document's own navigations (navigation_watch.js), in the top-level
// document only: it cancels in the page each one these settings do not plainly allow, before
// the runtime asks the page whether it may be left and before any request leaves, and sends
// its address as a web message, which starts with `secret`. NavigationStarting still decides
// whatever gets past it.
std::string top_level_navigation_watch(const navigation_settings& settings, std::string_view secret);

// Right after the page script, in the top-level document only: registration.showNotification
// through the page script's queue and bridge.
std::string top_level_service_worker_notifications();

// The Badging API in the top-level document, its requests sent as web messages with the secret.
std::string top_level_app_badge(std::string_view secret);

struct web_view_wiring {
  const ApplicationConfig* config = nullptr;  // unowned; outlives the view (grant, identity)
  std::string label;
  std::optional<std::string> bootstrap_script;
  navigation_hook hook;
  local_content_state local_content;
  bool freeze_prototype = true;
  bool developer_tools = false;  // F12 and "Inspect" in the context menu
  // Shared by every view the window has had, so that a loop of crashes is seen across them.
  crash_recovery* crashes = nullptr;  // unowned; outlives the view
  // unowned; told with browser_exited_message, script_dialog_message and page_left_message
  HWND browser_exited_to = nullptr;
  navigation_settings navigation;  // what the hook decides with: which addresses are hand-offs
  // Starts every message of the navigation watch; made with the first view, kept by the views
  // that follow. Page scripts can post messages too; they never see this, which lives only in
  // the watch's closure.
  std::string watch_secret;
  // Hears the application's top document's badge requests, read and checked; the window's, so
  // the badge outlives any one view. The badge script's messages carry the watch's secret too.
  std::function<void(const app_badge&)> badge;
};

class web_view_host {
 public:
  // Installs the scripts and handlers on the controller's web view. Fails when the runtime
  // refuses one of them.
  static result<std::unique_ptr<web_view_host>> attach(ICoreWebView2Environment* environment,
                                                       ICoreWebView2Controller* controller, web_view_wiring wiring);
  ~web_view_host();
  // Ends the host and gives its wiring back, to wire a new view the same way.
  static web_view_wiring take_apart(std::unique_ptr<web_view_host> host);
  web_view_host(const web_view_host&) = delete;
  web_view_host& operator=(const web_view_host&) = delete;

  [[nodiscard]] ICoreWebView2Controller* controller() const noexcept { return m_controller.Get(); }
  [[nodiscard]] ICoreWebView2* web_view() const noexcept { return m_web_view.Get(); }
  [[nodiscard]] const std::string& label() const noexcept { return m_wiring.label; }

  // Loads the application address; the window comes back to it when the page's process dies.
  result<success> navigate(const std::string& address);

  // The user closes the window: the page is asked whether it may be left, as when it is left for
  // another (the runtime's Close never asks it). The runtime runs its beforeunload; a page that
  // guards unsaved work opens the question (a dialog, below), and a page that lets itself be
  // left is told with page_left_message, the navigation itself cancelled. stay() ends the close.
  result<success> leave_for_close();
  void stay() noexcept;

  // The window is minimised (false) or shown again: the page's visibility, and the window's own
  // page's tries, follow.
  void set_page_visible(bool visible);

  // A dialog the page has opened; the page waits until `done` is completed.
  struct page_dialog {
    ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> args;
    ComPtr<ICoreWebView2Deferral> done;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    std::wstring site_line;  // the asking frame's origin, when not the window document's
  };
  std::optional<page_dialog> next_dialog();

  // Only attach() makes one.
  class key {
    friend class web_view_host;
    key() = default;
  };
  web_view_host(key, ComPtr<ICoreWebView2Environment> environment, ComPtr<ICoreWebView2Controller> controller,
                ComPtr<ICoreWebView2> web_view, web_view_wiring wiring);

 private:
  result<success> install();
  // One installer for each of the view's concerns, in the order install() calls them.
  result<success> install_scripts();
  result<success> install_settings();
  result<success> install_navigation();
  result<success> install_local_content();
  result<success> install_web_messages();
  result<success> install_process_watch();
  result<success> install_dialog_watch();
  result<success> install_focus_cycle();
  result<success> install_permission_guard();
  void answer_web_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
  // Whether the message is the page script's bridge address; if it parses, the hook has it.
  bool deliver_bridge_address(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args,
                              std::wstring_view message) const;
  // Whether the message is the navigation watch's; if the application's top document sent it
  // with the watch's secret, the rules have its address.
  bool deliver_leave_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args,
                             std::wstring_view message);
  // Whether the message is the badge script's; if the application's top document sent it with
  // the secret, the window's badge has its request.
  bool deliver_badge_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args,
                             std::wstring_view message);

  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_web_view;
  web_view_wiring m_wiring;
  std::deque<page_dialog> m_dialogs;
  command_listeners m_commands;
  std::string m_address;  // the application address
  local_content m_local_content;
  std::unique_ptr<view_navigation> m_navigation;
  // The handlers refer to this host: they go first.
  web_message_received_event m_web_message;
  process_failed_event m_process_failed;
  script_dialog_opening_event m_script_dialog;
  move_focus_requested_event m_move_focus;
  permission_requested_event m_permissions;
};

}  // namespace quillane::shell::win32
