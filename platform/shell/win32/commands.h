#pragma once
// The Linux shell's counterpart is gtk/commands.h.
// The command channel on WebView2: pages call the shell's built-in commands through
// window.__QUILLANE_INVOKE__(command, args), which returns a promise of the answer. Calls travel
// as web messages of the top-level document; the runtime, never the message, says which
// document sent one. The rules (reading a call, the grant, the answer's form) and the table of
// commands are the portable core's; this shell gives what Windows knows about its window.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "command_table.h"
#include "webview2.h"

namespace quillane::shell::win32 {

// The page side, for the top-level document only: it sends each call as a string message and
// settles its promise when the answer with the same id comes back.
std::wstring command_page_script();

// One window and its web view as Windows knows them. The process is per-monitor aware, so
// every position and length is already in physical pixels.
class win32_window_facts final : public native_window {
 public:
  win32_window_facts(HWND window, ICoreWebView2Controller* controller, ICoreWebView2Environment* environment)
      : m_window(window), m_controller(controller), m_environment(environment) {}

  double scale_factor() override;
  pixel_point inner_position() override;
  pixel_point outer_position() override;
  pixel_size inner_size() override;
  pixel_size outer_size() override;
  bool has(window_flag flag) override;
  std::optional<std::string> title() override;
  std::string theme() override;
  std::optional<monitor_facts> current_monitor() override;
  std::optional<monitor_facts> primary_monitor() override;
  std::optional<monitor_facts> monitor_at(pixel_point point) override;
  std::vector<monitor_facts> monitors() override;
  pixel_point cursor_position() override;
  void toggle_maximize() override;
  pixel_rect web_view_bounds() override;
  std::string shell_version() override;
  std::string package_type() override;

 private:
  HWND m_window;                            // unowned
  ICoreWebView2Controller* m_controller;    // unowned
  ICoreWebView2Environment* m_environment;  // unowned
};

}  // namespace quillane::shell::win32
