#include "desktop_services.h"

#include <shellapi.h>

#include <cwchar>
#include <utility>

#include "notification_text.h"
#include "unicode_text.h"
#include "url.h"
#include "wide_text.h"

namespace quillane::shell::win32 {

namespace {

constexpr UINT tray_message = WM_APP + 0x52;
constexpr UINT tray_icon_id = 1;

template <std::size_t n>
void copy_field(wchar_t (&field)[n], const std::wstring& text) {
  const std::size_t count = text.size() < n ? text.size() : n - 1;
  std::wmemcpy(field, text.data(), count);
  field[count] = L'\0';
}

}  // namespace

std::wstring balloon_field(const std::string& utf8, std::size_t units) {
  // A U+0000 would end the balloon's text where it stands.
  const std::u16string all = utf8_to_utf16_lossy(replace_nul_characters(utf8));
  const std::u16string_view cut = truncate_utf16_units(all, units);
  return std::wstring(cut.begin(), cut.end());
}

// What the thread owns: whether the icon is in the notification area.
struct balloon_notification_service::state {
  std::wstring tip;
  std::function<void()> on_click;
  std::function<void(bool)> on_shown;
  std::unique_ptr<toast_notifier> toasts;  // made, used and released on the thread's COM
  HICON icon = nullptr;  // shared with the executable's resources
  bool added = false;
};

balloon_notification_service::balloon_notification_service(std::wstring tip, std::function<void()> on_click,
                                                           std::function<void(bool)> on_shown,
                                                           std::unique_ptr<toast_notifier> toasts)
    : m_state(std::make_shared<state>()) {
  m_state->tip = std::move(tip);
  m_state->toasts = std::move(toasts);
  m_state->on_click = std::move(on_click);
  m_state->on_shown = std::move(on_shown);
  m_state->icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                                  ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                                  LR_DEFAULTCOLOR | LR_SHARED));
  if (m_state->icon == nullptr) {
    m_state->icon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
  }
  std::weak_ptr<state> weak = m_state;
  m_thread = std::make_unique<message_thread>([weak](HWND, UINT message, WPARAM, LPARAM lparam) {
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
  });
}

balloon_notification_service::~balloon_notification_service() {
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

void balloon_notification_service::show(const notification_request& request) {
  const HWND owner = m_thread->window();
  m_thread->post([state = m_state, owner, request, title = balloon_field(request.title, balloon_title_units),
                  text = balloon_field(request.body, balloon_text_units)] {
    // A toast under the application's identity first; a balloon when none can be shown.
    if (state->toasts && state->toasts->show(request.title, request.body)) {
      if (state->on_shown) state->on_shown(true);
      return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = tray_icon_id;
    if (!state->added) {
      data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
      data.uCallbackMessage = tray_message;
      data.hIcon = state->icon;
      copy_field(data.szTip, state->tip);
      if (::Shell_NotifyIconW(NIM_ADD, &data) == FALSE) {
        if (state->on_shown) state->on_shown(false);
        return;  // dropped: no notification area
      }
      data.uVersion = NOTIFYICON_VERSION_4;
      ::Shell_NotifyIconW(NIM_SETVERSION, &data);
      state->added = true;
    }
    NOTIFYICONDATAW info{};
    info.cbSize = sizeof info;
    info.hWnd = owner;
    info.uID = tray_icon_id;
    info.uFlags = NIF_INFO;
    info.dwInfoFlags = NIIF_USER;
    info.hBalloonIcon = state->icon;
    copy_field(info.szInfoTitle, title);
    copy_field(info.szInfo, text);
    const bool shown = ::Shell_NotifyIconW(NIM_MODIFY, &info) != FALSE;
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
