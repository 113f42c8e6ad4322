#pragma once
// The Linux shell's counterpart is gtk/commands.h.
// The command channel on WebView2: pages call the shell's built-in commands through
// window.__QUILLANE_INVOKE__(command, args), which returns a promise of the answer. Calls travel
// as web messages of the top-level document; the runtime, never the message, says which
// document sent one. The rules (reading a call, the grant, the answer's form) are the portable
// core's; this shell runs the commands it implements on its window.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app_config.h"
#include "command_channel.h"
#include "webview2.h"

namespace quillane::shell::win32 {

// The page side, for the top-level document only: it sends each call as a string message and
// settles its promise when the answer with the same id comes back.
std::wstring command_page_script();

// What one web view's channel keeps between calls.
struct command_channel_state {
  std::set<std::int64_t> app_listeners;
  std::int64_t next_listener = 1;
};

// The commands of this program on one window and its web view.
class win32_command_runner final : public command_runner {
 public:
  win32_command_runner(HWND window, ICoreWebView2Controller* controller, ICoreWebView2Environment* environment,
                       const std::string& label, const ApplicationConfig& config, command_channel_state& state)
      : m_window(window),
        m_controller(controller),
        m_environment(environment),
        m_label(label),
        m_config(config),
        m_state(state) {}

  std::optional<command_answer> run(std::string_view command, const nlohmann::json& args) override;

 private:
  HWND m_window;                             // unowned
  ICoreWebView2Controller* m_controller;     // unowned
  ICoreWebView2Environment* m_environment;   // unowned
  const std::string& m_label;
  const ApplicationConfig& m_config;
  command_channel_state& m_state;
};

}  // namespace quillane::shell::win32
