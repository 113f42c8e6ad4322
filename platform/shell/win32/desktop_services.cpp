#include "desktop_services.h"

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>

#include "notification_text.h"
#include "unicode_text.h"
#include "url.h"
#include "wide_text.h"
#include "window_messages.h"

namespace quillane::shell::win32 {

namespace {

constexpr UINT tray_icon_id = 1;

template <std::size_t n>
void copy_field(wchar_t (&field)[n], const std::wstring& text) {
  const std::size_t count = text.size() < n ? text.size() : n - 1;
  std::wmemcpy(field, text.data(), count);
  field[count] = L'\0';
}

HICON program_icon(int width_metric, int height_metric) {
  auto* icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                               ::GetSystemMetrics(width_metric), ::GetSystemMetrics(height_metric),
                                               LR_DEFAULTCOLOR | LR_SHARED));
  return icon != nullptr ? icon : ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
}

// An HRESULT as the documentation lists it, for the log.
std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return code;
}

}  // namespace

NOTIFYICONDATAW tray_icon_data(HWND owner, HICON icon, const std::wstring& tip) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = tray_icon_id;
  // Under version 4 the tooltip shows only when asked for.
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = tray_message;
  data.hIcon = icon;
  copy_field(data.szTip, tip);
  data.uVersion = NOTIFYICON_VERSION_4;
  return data;
}

NOTIFYICONDATAW balloon_data(HWND owner, HICON icon, const std::wstring& title, const std::wstring& text) {
  NOTIFYICONDATAW info{};
  info.cbSize = sizeof info;
  info.hWnd = owner;
  info.uID = tray_icon_id;
  info.uFlags = NIF_INFO;
  // The program's icon at full size (a small one otherwise), and nothing during quiet time.
  info.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON | NIIF_RESPECT_QUIET_TIME;
  info.hBalloonIcon = icon;
  copy_field(info.szInfoTitle, title);
  copy_field(info.szInfo, text);
  return info;
}

std::wstring balloon_field(const std::string& utf8, std::size_t units) {
  // A U+0000 would end the balloon's text where it stands.
  const std::u16string all = utf8_to_utf16_lossy(replace_nul_characters(utf8));
  const std::u16string_view cut = truncate_utf16_units(all, units);
  return std::wstring(cut.begin(), cut.end());
}

// What the thread owns: whether the icon is in the notification area.
struct desktop_notification_service::state {
  std::wstring tip;
  std::function<void()> on_click;
  std::function<void(bool)> on_shown;
  std::unique_ptr<toast_notifier> toasts;  // made, used and released on the thread's COM
  diagnostic_log log;
  HICON icon = nullptr;          // shared with the executable's resources
  HICON balloon_icon = nullptr;  // the same at the size of a large icon
  bool added = false;

  // Puts the icon into the notification area (again); false when there is none.
  bool add(HWND owner) {
    NOTIFYICONDATAW data = tray_icon_data(owner, icon, tip);
    if (::Shell_NotifyIconW(NIM_ADD, &data) == FALSE) {
      return false;
    }
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
    added = true;
    return true;
  }
};

desktop_notification_service::desktop_notification_service(std::wstring tip, std::function<void()> on_click,
                                                           std::function<void(bool)> on_shown,
                                                           std::unique_ptr<toast_notifier> toasts, diagnostic_log log)
    : m_state(std::make_shared<state>()) {
  m_state->log = std::move(log);
  m_state->tip = std::move(tip);
  m_state->toasts = std::move(toasts);
  m_state->on_click = std::move(on_click);
  m_state->on_shown = std::move(on_shown);
  m_state->icon = program_icon(SM_CXSMICON, SM_CYSMICON);
  m_state->balloon_icon = program_icon(SM_CXICON, SM_CYICON);
  std::weak_ptr<state> weak = m_state;
  // A restarted Explorer has a new, empty notification area, and says so to every top-level
  // window: the icon is added again, or every later notification would be lost.
  const UINT taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
  m_thread = std::make_unique<message_thread>([weak, taskbar_created](HWND window, UINT message, WPARAM, LPARAM lparam) {
    if (message == taskbar_created && taskbar_created != 0) {
      if (auto s = weak.lock(); s && s->added) {
        s->add(window);
      }
      return true;
    }
    if (message != tray_message) {
      return false;
    }
    // Version 4 callbacks: the event in the low word.
    if (LOWORD(lparam) == NIN_BALLOONUSERCLICK) {
      if (auto s = weak.lock(); s && s->on_click) {
        s->on_click();
      }
    }
    return true;
  }, message_thread::window_kind::hidden_top_level);
}

desktop_notification_service::~desktop_notification_service() {
  // The icon leaves the notification area with the program.
  m_thread->run([this] {
    m_state->toasts.reset();
    if (!m_state->added) {
      return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = m_thread->window();
    data.uID = tray_icon_id;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    m_state->added = false;
  });
}

void desktop_notification_service::show(const notification_request& request) {
  const HWND owner = m_thread->window();
  m_thread->post([state = m_state, owner, request, title = balloon_field(request.title, balloon_title_units),
                  text = balloon_field(request.body, balloon_text_units)] {
    const auto record = [&](std::string_view outcome, std::string_view shown_as) {
      if (!state->log.on()) return;
      const std::string toast = state->toasts ? hresult_text(state->toasts->last_result()) : "-";
      // Which, and why not a toast: no shortcut carrying the identifier, notifications turned
      // off, a call refused; "-" for a toast shown.
      const std::string why = state->toasts && !state->toasts->last_reason().empty()
                                  ? std::string(state->toasts->last_reason())
                                  : std::string(state->toasts ? "-" : "no_toasts");
      const std::string title_bytes = std::to_string(request.title.size());
      const std::string body_bytes = std::to_string(request.body.size());
      state->log.record("notification", {{"outcome", outcome}, {"as", shown_as}, {"toast_result", toast}, {"toast_refused", why},
                                         {"title_bytes", title_bytes}, {"body_bytes", body_bytes}});
    };
    // A toast under the application's identity first; a balloon when none can be shown.
    if (state->toasts && state->toasts->show(request.title, request.body)) {
      record("shown", "toast");
      if (state->on_shown) state->on_shown(true);
      return;
    }
    if (!state->added && !state->add(owner)) {
      record("dropped", "no_notification_area");
      if (state->on_shown) state->on_shown(false);
      return;  // dropped: no notification area
    }
    NOTIFYICONDATAW info = balloon_data(owner, state->balloon_icon, title, text);
    bool shown = ::Shell_NotifyIconW(NIM_MODIFY, &info) != FALSE;
    if (!shown) {
      // The icon is gone from under the program (a restart the program did not hear of): put
      // it back once and try again.
      state->add(owner);
      shown = ::Shell_NotifyIconW(NIM_MODIFY, &info) != FALSE;
    }
    record(shown ? "shown" : "failed", "balloon");
    if (state->on_shown) state->on_shown(shown);
  });
}

shell_execute_opener::shell_execute_opener() : m_thread(std::make_unique<message_thread>()) {}

void shell_execute_opener::open(const std::string& href) {
  // Only a web address reaches the system, and only as one whole argument of the "open" verb:
  // no command interpreter is involved.
  const auto target = parse_url(href);
  if (!target || !is_web_scheme(target->scheme())) {
    return;
  }
  m_thread->post([address = to_wide(target->href())] {
    ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  });
}

}  // namespace quillane::shell::win32
