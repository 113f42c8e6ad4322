/*
 * Shows a one-line text above the web view while sign_in_bar_text has words for the current
 * document, and hides it otherwise. Each completed navigation of the watched view passes its
 * parsed Source to document_shown, which updates the text and calls m_moved when the bar appears
 * or disappears. The layout then goes through place, which reads m_shown to decide whether to take
 * a strip off the client area.
 */
#include "sign_in_bar.h"

#include <optional>
#include <string>
#include <utility>

#include "sign_in_text.h"
#include "wide_text.h"

namespace quillane::shell::win32 {

namespace {

// The bar's height in logical pixels, at the monitor's own scale.
constexpr int bar_height = 24;

}  // namespace

std::unique_ptr<sign_in_bar> sign_in_bar::create(HWND window, navigation_settings settings,
                                                 std::function<void()> moved) {
  auto bar = std::make_unique<sign_in_bar>(key{}, window, std::move(settings), std::move(moved));
  // The constructor cannot return a failure, so an empty m_bar is how a refused window shows.
  if (!bar->m_bar) {
    return nullptr;
  }
  return bar;
}

sign_in_bar::sign_in_bar(key, HWND window, navigation_settings settings, std::function<void()> moved)
    : m_window(window), m_settings(std::move(settings)), m_moved(std::move(moved)) {
  // A static text: a screen reader reads it as the window's text.
  m_bar.reset(::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS, 0, 0, 0, 0,
                                window, nullptr, ::GetModuleHandleW(nullptr), nullptr));
  if (m_bar) {
    ::SendMessageW(m_bar.get(), WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  }
}

// The handler captures `this`, so it is unsubscribed before any member is destroyed.
sign_in_bar::~sign_in_bar() { m_completed.reset(); }

void sign_in_bar::watch(ICoreWebView2* view) {
  // Dropped before the null check, so a null view simply ends the watching.
  m_completed.reset();
  if (view == nullptr) {
    return;
  }
  m_completed.subscribe(view, [this](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
    co_task_string source;
    if (SUCCEEDED(sender->get_Source(source.put())) && source) {
      if (const auto document = parse_url(to_utf8(source.get()))) {
        document_shown(*document);
      }
    }
    return S_OK;
  });
}

void sign_in_bar::document_shown(const url& document) {
  const std::optional<std::string> text = sign_in_bar_text(document, m_settings);
  if (text) {
    ::SetWindowTextW(m_bar.get(), to_wide(*text).c_str());
  }
  const bool shown = text.has_value();
  // Going from one sign-in page to another changes only the text: no new layout is needed.
  if (shown == m_shown) {
    return;
  }
  m_shown = shown;
  ::ShowWindow(m_bar.get(), shown ? SW_SHOWNA : SW_HIDE);
  // Called after m_shown is set, since a layout run from here reads it in place().
  if (m_moved) m_moved();
}

RECT sign_in_bar::place(RECT client) const {
  if (!m_shown) {
    return client;
  }
  // Scaled at each call, so a changed DPI is picked up: at 144 DPI the height is 24 * 144 / 96 =
  // 36 pixels and the padding 12.
  const int height = ::MulDiv(bar_height, static_cast<int>(::GetDpiForWindow(m_window)), USER_DEFAULT_SCREEN_DPI);
  const int padding = ::MulDiv(8, static_cast<int>(::GetDpiForWindow(m_window)), USER_DEFAULT_SCREEN_DPI);
  ::SetWindowPos(m_bar.get(), nullptr, client.left + padding, client.top, client.right - client.left - padding,
                 height, SWP_NOZORDER | SWP_NOACTIVATE);
  client.top += height;
  return client;
}

}  // namespace quillane::shell::win32
