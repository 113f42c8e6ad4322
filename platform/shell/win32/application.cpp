// The Linux shell's counterpart is gtk/application.cpp.
// The window shell on Win32 and WebView2. It maps the web view's events onto the program's
// navigation hook and carries out its answers; the decisions are the program's.

#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "application_builder.h"
#include "desktop_services.h"
#include "diagnostic_log.h"
#include "fatal_failure.h"
#include "hresult_error.h"
#include "main_window.h"
#include "product.h"
#include "shell.h"
#include "texts.h"
#include "toast_notifications.h"
#include "wide_text.h"
#include "win32_handles.h"
#include "window_messages.h"

namespace quillane::shell {

namespace win32 {

constexpr int exit_setup_failed = 1;

constexpr const wchar_t* runtime_download_page = product::runtime_download_page.data();

// The runtime dialog: what is missing and where to get it, with the choice of opening the
// download page at once.
void show_runtime_missing_dialog() {
  const std::wstring text = filled(runtime_missing_question, L"{direccion}", runtime_download_page);
  const std::wstring title(dialog_title);
  if (::MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND) == IDYES) {
    ::ShellExecuteW(nullptr, L"open", runtime_download_page, nullptr, nullptr, SW_SHOWNORMAL);
  }
}

// WebView2Loader.dll from the program's folder or System32 only, never from the current
// folder or PATH, bound by name so that a missing DLL gets the program's own message.
struct webview2_loader {
  unique_library library;
  webview2_entry_points entry_points;
};

result<webview2_loader> load_webview2_loader() {
  webview2_loader loader;
  loader.library.reset(::LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                                        LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!loader.library) {
    return hresult_error("WebView2Loader.dll cannot be loaded", HRESULT_FROM_WIN32(::GetLastError()));
  }
  const auto create = reinterpret_cast<create_environment_function>(
      reinterpret_cast<void*>(::GetProcAddress(loader.library.get(), "CreateCoreWebView2EnvironmentWithOptions")));
  const auto version = reinterpret_cast<available_version_function>(
      reinterpret_cast<void*>(::GetProcAddress(loader.library.get(), "GetAvailableCoreWebView2BrowserVersionString")));
  if (create == nullptr || version == nullptr) {
    return hresult_error("WebView2Loader.dll lacks its entry points", HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  }
  loader.entry_points.create_environment = create;
  loader.entry_points.available_version = version;
  return loader;
}

// One program per identifier and user session: a later launch brings the first window forward.
std::wstring window_class_name(const std::string& identifier) { return L"Quillane:" + to_wide(identifier); }

bool bring_forward_first_instance(const std::wstring& class_name) {
  HWND first = ::FindWindowW(class_name.c_str(), nullptr);
  if (first == nullptr || ::IsWindowVisible(first) == FALSE) {
    return false;
  }
  // The user's launch may give the foreground away; the first program then raises its window
  // itself and gives its page the keyboard.
  DWORD first_process = 0;
  ::GetWindowThreadProcessId(first, &first_process);
  ::AllowSetForegroundWindow(first_process);
  ::PostMessageW(first, raise_window_message, 0, 0);
  ::SetForegroundWindow(first);
  return true;
}

namespace {

// The application as this shell builds and runs it.
struct application_state {
  setup_step setup;
  std::optional<ApplicationConfig> config;
  win32::webview2_loader loader;
  win32::window_services services;
  win32::window_class_resources window_class;
  std::shared_ptr<notification_service> notifications;
  std::unique_ptr<win32::toast_activator> activator;
  std::shared_ptr<external_opener> opener;
  std::unique_ptr<win32::main_window> window;
  // The window, for the notification service's thread, which raises it by a message to it.
  std::shared_ptr<std::atomic<HWND>> window_handle = std::make_shared<std::atomic<HWND>>(nullptr);
  diagnostic_log log;  // quillane.log in the data folder when QUILLANE_LOG=1
  int exit_code = 0;
};

class running_win32_application final : public running_application {
 public:
  explicit running_win32_application(application_state& state) : m_state(state) {}

  application_handle handle() override { return application_handle(m_state.notifications, m_state.opener, m_state.log); }

  // Local content is served under the shell's own scheme only: no web host is local content.
  local_content_location local_content() const override {
    return {win32::to_utf8(win32::local_content_scheme), std::string()};
  }

  result<window_handle> build_window(window_builder builder) override {
    if (m_state.window) {
      return make_error(error_code::shell_failure, "this program has one window");
    }
    const std::string label = builder.label();
    auto window = win32::build_main_window(std::move(builder), *m_state.config, m_state.services);
    if (!window) {
      return window.error();
    }
    m_state.window = std::move(*window);
    m_state.window_handle->store(m_state.window->hwnd());
    return window_handle{label};
  }

 private:
  application_state& m_state;
};

void run_setup(application_state& state) {
  if (!state.setup) {
    return;
  }
  running_win32_application running(state);
  if (!run_setup_step(state.setup, running)) {
    state.exit_code = win32::exit_setup_failed;
    state.window.reset();
    ::PostQuitMessage(win32::exit_setup_failed);
  }
}

int run_event_loop(application_state& state) {
  ::PostThreadMessageW(::GetCurrentThreadId(), win32::setup_message, 0, 0);
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == win32::setup_message) {
      run_setup(state);
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return state.exit_code != 0 ? state.exit_code : static_cast<int>(message.wParam);
}

}  // namespace
}  // namespace win32

failure run_application(application_settings settings, result<ApplicationConfig> config) {
  using win32::application_state;
  int status = 0;
  {
    auto owned = std::make_unique<application_state>();
    application_state& s = *owned;
    s.setup = std::move(settings.setup);
    // Sizes are logical pixels at each monitor's own scale: the manifest declares it.
    // Every failure from here on is shown as well as returned: standard error has no reader
    // when Explorer starts the program.
    const auto failed = [&s](failure error) {
      s.log.record("start_failed", {{"error", error.message}});
      win32::show_fatal_failure(win32::start_failed, error, s.services.user_data_folder);
      return error;
    };
    if (!config) {
      return failed(config.error());
    }
    s.config = std::move(*config);
    const std::string& id = s.config->identifier;
    // The process is the application its shortcut names, before it shows anything: one taskbar
    // button with a pinned shortcut, and notifications under the application's name.
    ::SetCurrentProcessExplicitAppUserModelID(win32::to_wide(id).c_str());
    const win32::com_apartment com;
    if (FAILED(com.result())) {
      return failed(win32::hresult_error("COM cannot be initialised", com.result()));
    }

    s.services.window_class = win32::window_class_name(id);
    const win32::unique_handle instance(::CreateMutexW(nullptr, FALSE, (L"Local\\" + win32::to_wide(id) + L".instance").c_str()));
    if (instance && ::GetLastError() == ERROR_ALREADY_EXISTS) {
      win32::bring_forward_first_instance(s.services.window_class);
      std::exit(0);
    }

    auto data_folder = win32::user_data_folder(id);
    if (!data_folder) {
      return failed(data_folder.error());
    }
    s.services.user_data_folder = std::move(*data_folder);
    // A program started from Explorer has no console: the log goes where the profile is.
    s.log = diagnostic_log_from_environment([&s] {
      return file_sink(win32::to_utf8(s.services.user_data_folder) + "\\" + std::string(log_file_name));
    });
    auto loader = win32::load_webview2_loader();
    if (!loader) {
      return failed(loader.error());
    }
    s.loader = std::move(*loader);
    s.services.webview2 = s.loader.entry_points;
    s.services.runtime_missing = win32::show_runtime_missing_dialog;
    s.services.taskbar = [] {
      win32::ComPtr<ITaskbarList3> taskbar;
      ::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&taskbar));
      return taskbar;
    };
    s.services.script_dialog = win32::ask_script_dialog;
    s.services.fatal_failure = [folder = s.services.user_data_folder](std::wstring_view what, const failure& error) {
      win32::show_fatal_failure(what, error, folder);
    };
    auto window_class = win32::register_window_class(s.services.window_class, *s.config);
    if (!window_class) {
      return failed(window_class.error());
    }
    s.window_class = std::move(*window_class);

    s.opener = std::make_shared<win32::shell_execute_opener>();
    if (settings.notification_service) {
      // A click on a notification, toast or balloon, brings the window forward, on the window's
      // own thread.
      const auto raise = [window = s.window_handle] {
        if (HWND raised = window->load()) ::PostMessageW(raised, win32::raise_window_message, 0, 0);
      };
      s.notifications = std::make_shared<win32::desktop_notification_service>(
          win32::to_wide(s.config->display_name), raise, std::function<void(bool)>{},
          std::make_unique<win32::toast_notifier>(win32::to_wide(id), raise), s.log);
      // A click in the notification centre after the program ended starts it and arrives here.
      CLSID activator{};
      if (SUCCEEDED(::CLSIDFromString(QUILLANE_TOAST_ACTIVATOR_CLSID, &activator))) {
        s.activator = std::make_unique<win32::toast_activator>(activator, raise);
      }
    }

    status = win32::run_event_loop(s);
    s.window_handle->store(nullptr);
    s.window.reset();
    s.activator.reset();
    s.notifications.reset();
    s.opener.reset();
  }
  std::exit(status);
}

}  // namespace quillane::shell
