#include "main_window.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "com_object.h"
#include "completion.h"
#include "environment_options.h"
#include "fatal_failure.h"
#include "hresult_error.h"
#include "remembered_place.h"
#include "sign_in_text.h"
#include "wide_text.h"

namespace quillane::shell::win32 {

namespace {

constexpr DWORD resizable_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD fixed_style = WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
constexpr int logical_dpi = USER_DEFAULT_SCREEN_DPI;

// The timer that waits for the page's answer to a close.
constexpr UINT_PTR page_answer_timer = 1;

// The status the program ends with when its web view is lost for good.
constexpr int exit_web_view_lost = 1;

// The runtime reports a missing installation as "file not found".
constexpr HRESULT runtime_not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// What a new environment answers while the session ends (WebView2Feedback #3574).
constexpr auto runtime_refused_at_session_end = static_cast<HRESULT>(0x80070270);

int scaled(int logical, UINT dpi) { return ::MulDiv(logical, static_cast<int>(dpi), logical_dpi); }

// The outer size of a window whose content area is `content` logical pixels at `dpi`.
SIZE outer_size(HWND window, window_builder::size content, UINT dpi) {
  RECT rect{0, 0, scaled(content.width, dpi), scaled(content.height, dpi)};
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
  ::AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

RECT primary_work_area() {
  const HMONITOR primary = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (primary == nullptr || ::GetMonitorInfoW(primary, &info) == FALSE) {
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
  }
  return info.rcWork;
}

struct gdi_object_closer {
  void operator()(HGDIOBJ object) const noexcept { ::DeleteObject(object); }
};
using unique_bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, gdi_object_closer>;

// An icon from straight RGBA pixels (rows top to bottom).
unique_icon icon_from_rgba(const rgba_image& image) {
  const auto width = static_cast<LONG>(image.width);
  const auto height = static_cast<LONG>(image.height);
  if (width == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return {};
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // top-down rows
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  const unique_bitmap color(::CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                               &bits, nullptr, 0));
  if (!color || bits == nullptr) {
    return {};
  }
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    out[i + 0] = image.pixels[i + 2];  // blue
    out[i + 1] = image.pixels[i + 1];
    out[i + 2] = image.pixels[i + 0];  // red
    out[i + 3] = image.pixels[i + 3];
  }
  const std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((width + 15) / 16 * 2 * height), 0);
  const unique_bitmap mask(::CreateBitmap(width, height, 1, 1, mask_bits.data()));
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.get();
  info.hbmColor = color.get();
  return unique_icon(::CreateIconIndirect(&info));
}

HICON resource_icon(int size_metric) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                         ::GetSystemMetrics(size_metric), ::GetSystemMetrics(size_metric),
                                         LR_DEFAULTCOLOR | LR_SHARED));
}

result<ComPtr<ICoreWebView2Environment>> create_environment(const window_services& services, const ApplicationConfig* config,
                                                            const navigation_settings& settings, bool& runtime_missing) {
  const ComPtr<ICoreWebView2EnvironmentOptions> options =
      make_environment_options(local_content_scheme, to_wide(integrated_sign_in_hosts(settings)));
  if (!services.webview2.create_environment) {
    return make_error(error_code::shell_failure, "no way to create the web view environment");
  }
  // The IDL (DefaultBackgroundColor): set through the API, the colour can still flash white
  // while the view starts; the variable, read as the environment is made, avoids it.
  if (config != nullptr) {
    const rgb_colour colour = config->background_colour;
    constexpr const wchar_t* digits = L"0123456789ABCDEF";
    wchar_t value[9] = L"FF";
    int at = 2;
    for (const unsigned channel : {unsigned{colour.red}, unsigned{colour.green}, unsigned{colour.blue}}) {
      value[at++] = digits[(channel >> 4) & 0xF];
      value[at++] = digits[channel & 0xF];
    }
    value[at] = L'\0';
    ::SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", value);
  }
  // No runtime folder of our own: the system-wide runtime is the one.
  auto created = wait_for_completion<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return services.webview2.create_environment(nullptr, services.user_data_folder.c_str(), options.Get(), handler);
      });
  if (!created) {
    return created.error();
  }
  if (FAILED(created->hr)) {
    runtime_missing = means_runtime_missing(created->hr);
    return hresult_error("the web view environment cannot be created", created->hr);
  }
  return created->made;
}

result<ComPtr<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment* environment, HWND window) {
  auto created = wait_for_completion<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
        return environment->CreateCoreWebView2Controller(window, handler);
      });
  if (!created) {
    return created.error();
  }
  if (FAILED(created->hr)) {
    return hresult_error("the web view cannot be created", created->hr);
  }
  return created->made;
}

// Environment, controller and wiring of a web view in `window`; `runtime_missing` tells whether
// the runtime was found missing on the way.
result<std::unique_ptr<web_view_host>> open_web_view(HWND window, const window_services& services,
                                                     web_view_wiring wiring, bool& runtime_missing) {
  auto environment = create_environment(services, wiring.config, wiring.navigation, runtime_missing);
  if (!environment) {
    return environment.error();
  }
  auto controller = create_controller(environment->Get(), window);
  if (!controller) {
    return controller.error();
  }
  auto host = web_view_host::attach(environment->Get(), controller->Get(), std::move(wiring));
  if (!host) {
    (*controller)->Close();
    return host.error();
  }
  return std::move(*host);
}

bool runtime_installed(const webview2_entry_points& webview2) {
  if (!webview2.available_version) {
    return true;  // nothing to ask; creating the environment will tell
  }
  co_task_string version;
  return SUCCEEDED(webview2.available_version(nullptr, version.put())) && version;
}

}  // namespace

// FOLDERID_LocalAppData, spelled out here: the system's import library of such identifiers
// holds all of them in one piece, 40 KB the program would otherwise carry for this one.
constexpr KNOWNFOLDERID local_app_data_folder = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

result<std::wstring> user_data_folder(const std::string& identifier) {
  co_task_string local;
  if (const HRESULT hr = ::SHGetKnownFolderPath(local_app_data_folder, KF_FLAG_DEFAULT, nullptr, local.put());
      FAILED(hr) || !local) {
    return hresult_error("the local application data folder is unknown", hr);
  }
  return std::wstring(local.get()) + L"\\" + to_wide(identifier);
}

result<window_class_resources> register_window_class(const std::wstring& name, const ApplicationConfig& config) {
  window_class_resources resources;
  const rgb_colour colour = config.background_colour;
  resources.background.reset(::CreateSolidBrush(RGB(colour.red, colour.green, colour.blue)));
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = ::DefWindowProcW;  // each window installs its own once it exists
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = resources.background.get();
  window_class.lpszClassName = name.c_str();
  window_class.hIcon = resource_icon(SM_CXICON);
  window_class.hIconSm = resource_icon(SM_CXSMICON);
  if (window_class.hIcon == nullptr || window_class.hIconSm == nullptr) {
    // An executable without the icon group: the configuration's default window icon.
    resources.fallback_icon = icon_from_rgba(config.default_window_icon);
    if (window_class.hIcon == nullptr) window_class.hIcon = resources.fallback_icon.get();
    if (window_class.hIconSm == nullptr) window_class.hIconSm = resources.fallback_icon.get();
  }
  if (::RegisterClassExW(&window_class) == 0) {
    return hresult_error("the window class cannot be registered", HRESULT_FROM_WIN32(::GetLastError()));
  }
  return resources;
}

main_window::main_window(key, unique_window window, content_sizes sizes, const window_services& services,
                         std::string address)
    : m_window(std::move(window)), m_sizes(sizes), m_services(&services), m_address(std::move(address)) {
  ::SetWindowLongPtrW(m_window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(m_window.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&main_window::window_procedure));
}

main_window::~main_window() {
  m_host.reset();
  if (m_window) {
    ::SetWindowLongPtrW(m_window.get(), GWLP_USERDATA, 0);
  }
}

void main_window::raise() const {
  HWND window = m_window.get();
  if (window == nullptr) {
    return;
  }
  if (::IsIconic(window) != FALSE) {
    ::ShowWindow(window, SW_RESTORE);
  }
  ::SetForegroundWindow(window);
  // Already in front, the window is not activated again: the page is focused here too.
  focus_page();
}

void main_window::focus_page() const {
  if (m_host && ::IsIconic(m_window.get()) == FALSE) {
    m_host->controller()->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void main_window::save_place() const {
  if (!m_place_file.empty() && m_window) {
    write_place(m_window.get(), m_place_file);
  }
}

void main_window::close_asked() {
  HWND window = m_window.get();
  if (m_session_ending || !m_host) {
    ::DestroyWindow(window);
    return;
  }
  if (m_leaving) {
    return;  // asked already: the page answers once per close
  }
  m_leaving = true;
  if (!m_host->leave_for_close()) {
    ::DestroyWindow(window);
    return;
  }
  ::SetTimer(window, page_answer_timer, m_services->page_answer_wait_ms, nullptr);
}

void main_window::answer_page_dialogs() {
  using kind = script_dialog_request::kind;
  // One at a time: a dialog the page opens while the user answers another waits its turn.
  if (m_dialog_open) {
    return;
  }
  while (m_host) {
    auto dialog = m_host->next_dialog();
    if (!dialog) {
      return;
    }
    script_dialog_request request;
    request.site_line = std::move(dialog->site_line);
    co_task_string text;
    if (SUCCEEDED(dialog->args->get_Message(text.put())) && text) request.message = text.get();
    co_task_string default_text;
    if (SUCCEEDED(dialog->args->get_DefaultText(default_text.put())) && default_text) {
      request.default_text = default_text.get();
    }
    const bool leaving = dialog->kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD;
    const bool closing = leaving && m_leaving;
    switch (dialog->kind) {
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM: request.what = kind::confirm; break;
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT: request.what = kind::prompt; break;
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD: request.what = closing ? kind::leave_window : kind::leave_page; break;
      default: request.what = kind::alert; break;
    }
    if (closing) {
      ::KillTimer(m_window.get(), page_answer_timer);  // the user takes the time it takes
    }
    m_dialog_open = true;
    const script_dialog_answer answer =
        m_services->script_dialog ? m_services->script_dialog(m_window.get(), request) : script_dialog_answer{};
    m_dialog_open = false;
    if (answer.accepted) {
      if (request.what == kind::prompt) dialog->args->put_ResultText(answer.text.c_str());
      dialog->args->Accept();
    }
    dialog->done->Complete();
    if (!m_window) {
      return;  // gone meanwhile (the session ended)
    }
    if (closing) {
      if (answer.accepted) {
        // Left: the page's navigation comes next; a page that never lets it come does not keep
        // the window.
        ::SetTimer(m_window.get(), page_answer_timer, m_services->page_answer_wait_ms, nullptr);
      } else {
        m_leaving = false;
        if (m_host) m_host->stay();
      }
    }
  }
}

void main_window::fit_web_view() const {
  if (!m_host) {
    return;
  }
  RECT client{};
  ::GetClientRect(m_window.get(), &client);
  if (m_sign_in_bar) client = m_sign_in_bar->place(client);
  m_host->controller()->put_Bounds(client);
}

void main_window::replace_web_view() {
  if (!m_host) {
    return;
  }
  if (m_session_ending) {
    end_with_the_session();
    return;
  }
  if (!m_crashes.reload_after_crash(crash_recovery::clock::now())) {
    static_assert(crash_recovery::crashes_in_a_loop == 3);
    end_with_failure(web_view_keeps_closing,
                     failure{error_code::shell_failure, "its browser process ended 3 times within a minute"}, false);
    return;
  }
  // The runtime has closed the old view: everything of it goes, environment included, and
  // the new one starts from a new environment.
  if (m_sign_in_bar) m_sign_in_bar->stop_watching();
  web_view_wiring wiring = web_view_host::take_apart(std::move(m_host));
  bool missing = false;
  auto host = open_web_view(m_window.get(), *m_services, wiring, missing);
  // The IDL (CreateCoreWebView2Controller): a creation that failed is tried again, from a new
  // environment, "unless the error code is HRESULT_FROM_WIN32(ERROR_INVALID_STATE)" (another
  // instance holds the data folder with other options, which a new try would meet again). Once:
  // a second failure is not passing.
  if (!host && m_window && !m_session_ending && !missing &&
      hresult_in(host.error().message) != HRESULT_FROM_WIN32(ERROR_INVALID_STATE) &&
      hresult_in(host.error().message) != runtime_refused_at_session_end) {
    host = open_web_view(m_window.get(), *m_services, std::move(wiring), missing);
  }
  if (!m_window) {
    return;  // the user closed the window meanwhile: the loop ends as it always does
  }
  if (!host) {
    if (m_session_ending || hresult_in(host.error().message) == runtime_refused_at_session_end) {
      end_with_the_session();
      return;
    }
    if (missing && m_services->runtime_missing) m_services->runtime_missing();
    end_with_failure(web_view_not_reopened, host.error(), missing);
    return;
  }
  m_host = std::move(*host);
  if (m_sign_in_bar) m_sign_in_bar->watch(m_host->web_view());
  fit_web_view();
  // The new view starts visible and without the keyboard, whatever the window is now.
  if (::IsIconic(m_window.get()) != FALSE) {
    m_host->set_page_visible(false);
  }
  if (::GetActiveWindow() == m_window.get()) {
    focus_page();
  }
  if (auto loaded = m_host->navigate(m_address); !loaded) {
    end_with_failure(web_view_not_reopened, loaded.error(), false);
  }
}

// WebView2Feedback #3700: the runtime's processes end as soon as the session's end is asked,
// and none can start again until it is over (#3574). The program goes as the session does,
// without a word: a message box would only hold up the sign-out.
void main_window::end_with_the_session() {
  save_place();
  m_place_file.clear();  // kept now, from the window as it was
  m_host.reset();
  if (m_window) {
    ::DestroyWindow(m_window.get());
  }
}

void main_window::end_with_failure(std::wstring_view what, const failure& error, bool user_told) {
  std::fprintf(stderr, "%s %s\n", to_utf8(what).c_str(), error.message.c_str());
  if (!user_told && m_services->fatal_failure) {
    m_services->fatal_failure(what, error);
  }
  m_exit_status = exit_web_view_lost;
  m_host.reset();
  if (m_window) {
    ::DestroyWindow(m_window.get());  // the loop ends with the status
  }
}

LRESULT CALLBACK main_window::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<main_window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) {
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  return self->handle(message, wparam, lparam);
}

LRESULT main_window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = m_window.get();
  switch (message) {
    case WM_GETMINMAXINFO:
      if (m_sizes.minimum) {
        const SIZE minimum = outer_size(window, *m_sizes.minimum, ::GetDpiForWindow(window));
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = POINT{minimum.cx, minimum.cy};
      }
      return 0;
    case WM_DPICHANGED: {
      if (m_placing) {
        return 0;  // the saved rectangle is already in that monitor's pixels
      }
      // The system's suggestion keeps the content at the same logical size on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // A minimised window's client area is empty: the page would lay itself out for nothing and
      // again on restore. Its bounds stay as they were (Microsoft's WebView2 sample does so).
      if (wparam != SIZE_MINIMIZED) fit_web_view();
      // A minimised window hides the page: its document.visibilityState and visibilitychange
      // follow, as they do in a browser's minimised window.
      // The window's own page, when the service cannot be reached, waits likewise.
      if (m_host && (wparam == SIZE_MINIMIZED || wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED)) {
        m_host->set_page_visible(wparam != SIZE_MINIMIZED);
      }
      return 0;
    case WM_ACTIVATE: {
      // The default activation focuses the window itself; the keyboard belongs to the page.
      const LRESULT answer = ::DefWindowProcW(window, message, wparam, lparam);
      if (LOWORD(wparam) != WA_INACTIVE) {
        focus_page();
      }
      return answer;
    }
    case WM_SETFOCUS:
      focus_page();
      return 0;
    case raise_window_message:
      raise();
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (m_host) {
        m_host->controller()->NotifyParentWindowPositionChanged();
      }
      break;
    case browser_exited_message:
      replace_web_view();
      return 0;
    case WM_CLOSE:
      close_asked();
      return 0;
    case WM_TIMER:
      if (wparam == taskbar_badge::timer_id && m_badge) {
        m_badge->wake();
        return 0;
      }
      if (wparam == page_answer_timer) {
        // A dialog of the page's before the user (an alert, say) holds the page: the wait goes on.
        if (m_leaving && m_dialog_open) return 0;
        ::KillTimer(window, page_answer_timer);
        if (m_leaving) ::DestroyWindow(window);
        return 0;
      }
      break;
    case page_leaving_message:
      if (m_leaving) {
        // The place first: a hidden window's is no longer maximised.
        save_place();
        m_place_file.clear();
        if (m_host) m_host->controller()->put_IsVisible(FALSE);
        ::ShowWindow(window, SW_HIDE);
      }
      return 0;
    case page_left_message:
      if (m_leaving) ::DestroyWindow(window);
      return 0;
    case script_dialog_message:
      answer_page_dialogs();
      return 0;
    case WM_QUERYENDSESSION:
      // The session's end waits for nothing of ours, nor for the page. The runtime's processes
      // end now (end_with_the_session); a close from here on does not ask.
      m_session_ending = true;
      return TRUE;
    case WM_ENDSESSION:
      if (wparam != FALSE) {
        // The process ends after this: the place is kept now.
        save_place();
      } else {
        m_session_ending = false;  // the session goes on after all
      }
      return 0;
    case WM_DESTROY:
      save_place();
      if (m_host) {
        m_host->controller()->Close();
      }
      // The one window is gone: the event loop ends.
      ::PostQuitMessage(m_exit_status);
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      static_cast<void>(m_window.release());  // the system has destroyed it
      return ::DefWindowProcW(window, message, wparam, lparam);
    default:
      // A registered message, so no case of its own.
      if (message == taskbar_button_created_message() && message != 0 && m_badge) {
        m_badge->button_created();
        return 0;
      }
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

result<std::unique_ptr<main_window>> main_window::build(window_builder builder, const ApplicationConfig& config,
                                                       const window_services& services, bool& runtime_dialog) {
  const RECT work = primary_work_area();
  const DWORD style = builder.resizable() ? resizable_style : fixed_style;
  unique_window native(::CreateWindowExW(0, services.window_class.c_str(), to_wide(builder.title()).c_str(), style,
                                         work.left, work.top, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                         ::GetModuleHandleW(nullptr), nullptr));
  if (!native) {
    return hresult_error("the window cannot be created", HRESULT_FROM_WIN32(::GetLastError()));
  }
  content_sizes sizes{builder.inner_size().value_or(window_builder::size{800, 600}), builder.min_inner_size()};
  // Created on the primary monitor, the window has its scale; sized and centred there.
  const UINT dpi = ::GetDpiForWindow(native.get());
  const SIZE outer = outer_size(native.get(), sizes.initial, dpi);
  int x = work.left;
  int y = work.top;
  if (builder.is_centred()) {
    x = work.left + ((work.right - work.left) - outer.cx) / 2;
    y = work.top + ((work.bottom - work.top) - outer.cy) / 2;
  }
  std::optional<window_place> place;
  std::string place_file;
  if (builder.place_remembered()) {
    place_file = place_file_in(services.user_data_folder);
    window_extent minimum{1, 1};
    if (sizes.minimum) {
      const SIZE least = outer_size(native.get(), *sizes.minimum, dpi);
      minimum = {least.cx, least.cy};
    }
    place = restored_place(place_file, minimum);
  }
  auto window = std::make_unique<main_window>(main_window::key{}, std::move(native), sizes, services,
                                             builder.address().href());
  window->m_place_file = std::move(place_file);
  if (place) {
    window->m_placing = true;
    ::SetWindowPos(window->hwnd(), nullptr, place->normal.x, place->normal.y, place->normal.width,
                   place->normal.height, SWP_NOZORDER | SWP_NOACTIVATE);
    window->m_placing = false;
  } else {
    ::SetWindowPos(window->hwnd(), nullptr, x, y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  if (!runtime_installed(services.webview2)) {
    runtime_dialog = true;
    if (services.runtime_missing) services.runtime_missing();
    return hresult_error("the WebView2 runtime is not installed", runtime_not_found);
  }
  HWND hwnd = window->hwnd();
  if (!builder.navigation_policy_settings().sign_in_hosts.empty()) {
    main_window* const laid_out = window.get();
    window->m_sign_in_bar =
        sign_in_bar::create(hwnd, builder.navigation_policy_settings(), [laid_out] { laid_out->fit_web_view(); });
  }
  window->m_badge = std::make_unique<taskbar_badge>(hwnd, services.taskbar ? services.taskbar() : nullptr);
  web_view_wiring wiring{&config,
                         builder.label(),
                         builder.initialization_script(),
                         builder.take_navigation_hook(),
                         {AssetTable(embedded_assets()), config.content_security_policy, config.extra_response_headers},
                         config.freeze_prototype,
                         QUILLANE_DEVELOPER_BUILD != 0,
                         &window->m_crashes,
                         hwnd,
                         builder.navigation_policy_settings(),
                         {},
                         [badge = window->m_badge.get()](const app_badge& wanted) { badge->request(wanted); }};
  bool missing = false;
  auto host = open_web_view(hwnd, services, std::move(wiring), missing);
  if (!host) {
    runtime_dialog = missing;
    if (missing && services.runtime_missing) services.runtime_missing();
    return host.error();
  }
  window->m_host = std::move(*host);
  if (window->m_sign_in_bar) window->m_sign_in_bar->watch(window->m_host->web_view());
  window->fit_web_view();
  ::ShowWindow(window->hwnd(), place && place->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  ::UpdateWindow(window->hwnd());
  // Shown in front, the window may have been activated before its page existed.
  window->focus_page();
  if (auto loaded = window->m_host->navigate(window->m_address); !loaded) {
    return loaded.error();
  }
  return window;
}

result<std::unique_ptr<main_window>> build_main_window(window_builder builder, const ApplicationConfig& config,
                                                       const window_services& services) {
  bool runtime_dialog = false;
  auto built = main_window::build(std::move(builder), config, services, runtime_dialog);
  // The runtime dialog has told the user already; anything else is told now, with no window left.
  if (!built && !runtime_dialog && services.fatal_failure) {
    services.fatal_failure(window_failed, built.error());
  }
  return built;
}

}  // namespace quillane::shell::win32
