// The Windows shell driven through the WebView2 test double: the real window, wiring,
// navigation hook, local content and command channel code, with the runtime replaced. Runs
// under Wine with a display.

#include <windows.h>
// The known folders need the Windows types first.
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "app_badge.h"
#include "app_config.h"
#include "desktop_services.h"
#include "fatal_failure.h"
#include "local_response.h"
#include "main_window.h"
#include "navigation.h"
#include "navigation_watch.h"
#include "offline_watch.h"
#include "recording_services.h"
#include "badge.h"
#include "taskbar_double.h"
#include "webview2_double.h"
#include "window_place.h"

namespace quillane::shell::win32 {
namespace {

using testing_double = testing::web_view;

constexpr const char* app_address = "https://quillane.example/?qx_client=desktop";
constexpr const wchar_t* class_name = L"QuillaneShellTest";
constexpr HRESULT runtime_not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// The navigation settings that build() gives its window.
navigation_settings builder_policy() {
  navigation_settings settings;
  settings.app_host = "quillane.example";
  settings.api_host = "api.quillane.example";
  settings.local_scheme = "quillane";
  settings.local_host_suffix = "";
  return settings;
}

// The secret the shell rendered into one of its page scripts: the text that follows the
// message prefix in the script's string literal.
std::string secret_after(const testing_double& view, std::string_view prefix) {
  const std::wstring start = L"\"" + to_wide(std::string(prefix));
  for (const auto& script : view.scripts) {
    const auto at = script.find(start);
    if (at == std::wstring::npos) continue;
    const auto from = at + start.size();
    return to_utf8(script.substr(from, script.find(L'"', from) - from));
  }
  return {};
}

std::string watch_secret(const testing_double& view) { return secret_after(view, leave_message_prefix); }
std::string badge_secret(const testing_double& view) { return secret_after(view, badge_message_prefix); }

class Shell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The test program has no icon group: the configuration's default window icon stands in.
    static const ApplicationConfig config = make_application_config("com.montavel.quillane.test");
    static auto icon = register_window_class(class_name, config);
    ASSERT_TRUE(icon) << icon.error().message;
    ASSERT_TRUE(icon->fallback_icon) << "the default window icon was not made";
  }

  void SetUp() override {
    services.window_class = class_name;
    auto folder = user_data_folder(config.identifier);
    ASSERT_TRUE(folder);
    services.user_data_folder = *folder;
    services.runtime_missing = [this] { ++dialogs; };
    services.taskbar = [this] { return taskbar_object; };
    services.script_dialog = [this](HWND owner, const script_dialog_request& request) {
      questions.push_back(request);
      question_owners.push_back(owner);
      if (answers.empty()) return script_dialog_answer{};
      auto answer = answers.front();
      answers.pop_front();
      return answer;
    };
    services.page_answer_wait_ms = 300;
    services.fatal_failure = [this](std::wstring_view what, const failure& error) {
      reported_what.emplace_back(what);
      reported.push_back(error.message);
      window_left_when_reported = ::FindWindowW(class_name, nullptr) != nullptr;
    };
    services.webview2.available_version = [this](PCWSTR, LPWSTR* version) -> HRESULT {
      if (!runtime_installed) {
        *version = nullptr;
        return runtime_not_found;
      }
      return co_task_copy(L"120.0.0.0", version);
    };
    services.webview2.create_environment = [this](PCWSTR browser_folder, PCWSTR data_folder,
                                                  ICoreWebView2EnvironmentOptions* options,
                                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
      ++environments_asked;
      wchar_t colour[16] = L"";
      background_variable = ::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", colour, 16) != 0
                                ? std::wstring(colour)
                                : std::wstring();
      browser_folder_given = browser_folder != nullptr;
      data_folder_given = testing::text_of(data_folder);
      options_given = options;
      if (environments_asked > 1 && window) {  // the window starts its runtime again
        if (processes.session_ending) return testing::session_ending_refusal;
        if (!restart_results.empty()) {
          const HRESULT hr = restart_results.front();
          restart_results.pop_front();
          if (FAILED(hr)) return hr;
        } else if (FAILED(restart_returns)) {
          return restart_returns;
        }
        restarted.push_back(std::make_unique<testing::restarted_runtime>());
        handler->Invoke(S_OK, &restarted.back()->env);
        return S_OK;
      }
      if (FAILED(create_returns)) return create_returns;
      if (completion_result != S_FALSE) {  // S_FALSE: the runtime never calls back
        handler->Invoke(completion_result, SUCCEEDED(completion_result) ? environment_given : nullptr);
      }
      return S_OK;
    };
  }

  void TearDown() override { window.reset(); }

  result<std::unique_ptr<main_window>> build(bool keeps_place = false) {
    navigation_settings settings;
    settings.app_host = "quillane.example";
    settings.api_host = "api.quillane.example";
    settings.local_scheme = "quillane";
    settings.local_host_suffix = "";
    settings.log = log;
    settings.sign_in_hosts = sign_in_hosts;
    window_builder builder("main", *parse_url(app_address));
    builder.title("Montavel Quillane").inner_size(1280, 832).min_inner_size(960, 600).resizable(true).centred();
    if (keeps_place) builder.remembers_place();
    builder.initialization_script("window.arranque = 1;");
    builder.on_navigation(settings, [this, settings](const url& target) {
      return handle_navigation(target, settings, notifications, opener);
    });
    return build_main_window(std::move(builder), config, services);
  }

  void build_ok(bool keeps_place = false) {
    auto built = build(keeps_place);
    ASSERT_TRUE(built) << built.error().message;
    window = std::move(*built);
  }

  // The session's end as Windows brings it: WM_QUERYENDSESSION sent to each top-level window,
  // the runtime's processes' among them, in an order nobody chooses. The web view is lost; the
  // program ends with its place kept and nothing before the user.
  void ends_with_the_session(bool runtime_first) {
    build_ok(true);
    HWND hwnd = window->hwnd();
    std::filesystem::remove(std::filesystem::path(services.user_data_folder) / "ventana.json");
    const std::vector<HWND> order = runtime_first ? std::vector<HWND>{processes.window(), hwnd}
                                                  : std::vector<HWND>{hwnd, processes.window()};
    for (HWND each : order) EXPECT_EQ(::SendMessageW(each, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_TRUE(view.closed);
    ASSERT_TRUE(testing::run_messages_until([hwnd] { return ::IsWindow(hwnd) == FALSE; }));
    MSG quit{};
    ASSERT_NE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE), FALSE);
    EXPECT_EQ(quit.wParam, 0u);
    EXPECT_TRUE(reported.empty()) << "a message box in the way of the sign-out";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(services.user_data_folder) / "ventana.json"))
        << "the window's place";
  }

  ApplicationConfig config = make_application_config("com.montavel.quillane.test");
  std::vector<std::string> sign_in_hosts;  // none, as a deployment lists by default
  testing_double view;
  testing::controller control{view};
  testing::environment env{control};
  testing::environment* environment_given = &env;
  fakes::recording_notifications notifications;
  fakes::recording_opener opener;
  diagnostic_log log;  // off, as without QUILLANE_LOG
  ComPtr<ITaskbarList3> taskbar_object = make_com<testing::taskbar_list, ITaskbarList3>();
  testing::taskbar_list& taskbar = *static_cast<testing::taskbar_list*>(taskbar_object.Get());
  window_services services;
  std::unique_ptr<main_window> window;

  bool runtime_installed = true;
  HRESULT create_returns = S_OK;
  HRESULT completion_result = S_OK;
  int dialogs = 0;
  // The program's dialogs for the page, as the user was asked them, and the answers to give.
  std::vector<script_dialog_request> questions;
  std::vector<HWND> question_owners;
  std::deque<script_dialog_answer> answers;
  // Told to the user as the program ends: the sentence, and the shell's own text.
  std::vector<std::wstring> reported_what;
  std::vector<std::string> reported;
  bool window_left_when_reported = false;
  int environments_asked = 0;
  HRESULT restart_returns = S_OK;
  std::deque<HRESULT> restart_results;  // the next tries', before restart_returns
  std::deque<std::unique_ptr<testing::restarted_runtime>> restarted;
  // The runtime's processes, which end as the session does.
  testing::runtime_processes processes{[this] {
    if (!view.closed) view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    for (auto& runtime : restarted) {
      if (!runtime->view.closed) runtime->view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    }
  }};
  bool browser_folder_given = true;
  std::wstring background_variable;  // WEBVIEW2_DEFAULT_BACKGROUND_COLOR as the environment was made
  std::wstring data_folder_given;
  ComPtr<ICoreWebView2EnvironmentOptions> options_given;
};

TEST_F(Shell, TheWindowIsSizedCentredAndShownWithItsWebView) {
  build_ok();
  HWND hwnd = window->hwnd();
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  wchar_t title[64] = {};
  ::GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"Montavel Quillane");

  const UINT dpi = ::GetDpiForWindow(hwnd);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, ::MulDiv(1280, static_cast<int>(dpi), 96));
  EXPECT_EQ(client.bottom, ::MulDiv(832, static_cast<int>(dpi), 96));
  // The web view fills the content area.
  EXPECT_EQ(control.bounds.right, client.right);
  EXPECT_EQ(control.bounds.bottom, client.bottom);
  EXPECT_EQ(control.parent, hwnd);

  // Centred on the primary monitor's work area.
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  RECT frame{};
  ::GetWindowRect(hwnd, &frame);
  EXPECT_NEAR((frame.left + frame.right) / 2, (info.rcWork.left + info.rcWork.right) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, (info.rcWork.top + info.rcWork.bottom) / 2, 1);

  // The smallest the user can drag it: a content area of 960 by 600 logical pixels.
  MINMAXINFO limits{};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  RECT minimum{0, 0, ::MulDiv(960, static_cast<int>(dpi), 96), ::MulDiv(600, static_cast<int>(dpi), 96)};
  ::AdjustWindowRectExForDpi(&minimum, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
  EXPECT_EQ(limits.ptMinTrackSize.x, minimum.right - minimum.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, minimum.bottom - minimum.top);

  // Following resizes.
  ::SetWindowPos(hwnd, nullptr, 0, 0, 1500, 1000, SWP_NOMOVE | SWP_NOZORDER);
  ::GetClientRect(hwnd, &client);
  EXPECT_EQ(control.bounds.right, client.right);
  EXPECT_EQ(control.bounds.bottom, client.bottom);

  // The first page is the application address, query unchanged.
  ASSERT_EQ(view.navigated.size(), 1u);
  EXPECT_EQ(view.navigated[0], L"https://quillane.example/?qx_client=desktop");
}

TEST_F(Shell, TheEnvironmentUsesTheProfileFolderAndTheSystemRuntime) {
  build_ok();
  co_task_string local;
  ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, local.put())));
  EXPECT_EQ(data_folder_given, std::wstring(local.get()) + L"\\com.montavel.quillane.test");
  EXPECT_FALSE(browser_folder_given);
  EXPECT_EQ(::GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr, 0), 0u);

  // The shell's scheme for local content is registered: secure, with an authority, for no
  // other origin.
  ASSERT_TRUE(options_given);
  ComPtr<ICoreWebView2EnvironmentOptions4> options4;
  ASSERT_TRUE(SUCCEEDED(options_given.As(&options4)));
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  ASSERT_TRUE(SUCCEEDED(options4->GetCustomSchemeRegistrations(&count, &registrations)));
  ASSERT_EQ(count, 1u);
  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme;
  scheme.Attach(registrations[0]);
  ::CoTaskMemFree(registrations);
  co_task_string name;
  scheme->get_SchemeName(name.put());
  EXPECT_STREQ(name.get(), L"quillane");
  BOOL secure = FALSE;
  BOOL authority = FALSE;
  scheme->get_TreatAsSecure(&secure);
  scheme->get_HasAuthorityComponent(&authority);
  EXPECT_TRUE(secure);
  EXPECT_TRUE(authority);
  UINT32 origins = 1;
  LPWSTR* origin_list = nullptr;
  scheme->GetAllowedOrigins(&origins, &origin_list);
  EXPECT_EQ(origins, 0u);
  co_task_string target;
  options_given->get_TargetCompatibleBrowserVersion(target.put());
  EXPECT_STREQ(target.get(), QUILLANE_WEBVIEW2_TARGET_VERSION);
}

TEST_F(Shell, ScriptsFreezeEveryFrameAndBootTheTopLevelDocumentOnly) {
  build_ok();
  ASSERT_EQ(view.scripts.size(), 6u);
  EXPECT_EQ(view.scripts[0], L"Object.freeze(Object.prototype);");  // first, in every frame
  EXPECT_EQ(view.scripts[1], command_page_script());
  // The command page measures calls by the limit the channel reads, written in.
  EXPECT_NE(view.scripts[1].find(to_wide("llamada.length > " + std::to_string(max_command_call_units) + ")")),
            std::wstring::npos);
  EXPECT_EQ(view.scripts[1].find(L"@LIMITE@"), std::wstring::npos);
  // The page script runs in the top-level document only, inside its bridge window.
  const std::wstring& boot = view.scripts[2];
  EXPECT_EQ(boot.rfind(L"if (window === window.top) {\n(", 0), 0u);
  EXPECT_NE(boot.find(L"window.arranque = 1;\n"), std::wstring::npos);
  EXPECT_NE(boot.find(L"chrome.webview"), std::wstring::npos);
  // The watch over the top document's own navigations, with the window's policy and a secret
  // of the nonce's strength.
  const std::string secret = watch_secret(view);
  EXPECT_EQ(secret.size(), 24u);
  EXPECT_EQ(view.scripts[3], to_wide(top_level_navigation_watch(builder_policy(), secret)));
  // Right after the page script, whose Notification it takes: the registration's notifications.
  EXPECT_EQ(view.scripts[4], to_wide(top_level_service_worker_notifications()));
  EXPECT_EQ(view.scripts[4].rfind(L"if (window === window.top) {\n", 0), 0u);
  // The badge, whose messages carry the same secret.
  EXPECT_EQ(badge_secret(view), secret);
  EXPECT_EQ(view.scripts[5], to_wide(top_level_app_badge(secret)));
}

// The identity provider's pages are shown in the window, but the service's scripts guard
// themselves against them: the runtime runs every document script in every top document.
TEST_F(Shell, WithSignInHostsTheServicesScriptsRunInNoSignInPage) {
  sign_in_hosts = {"login.idp.example"};
  build_ok();
  ASSERT_EQ(view.scripts.size(), 6u);
  navigation_settings policy = builder_policy();
  policy.sign_in_hosts = sign_in_hosts;
  const std::string secret = watch_secret(view);
  EXPECT_EQ(view.scripts[0], L"Object.freeze(Object.prototype);");
  EXPECT_EQ(view.scripts[1], to_wide(for_service_pages(to_utf8(command_page_script()), policy)));
  EXPECT_EQ(view.scripts[3], to_wide(top_level_navigation_watch(policy, secret)));  // the watch stays
  EXPECT_EQ(view.scripts[4], to_wide(for_service_pages(top_level_service_worker_notifications(), policy)));
  EXPECT_EQ(view.scripts[5], to_wide(for_service_pages(top_level_app_badge(secret), policy)));
  for (const std::size_t guarded : {1u, 2u, 4u, 5u}) {
    EXPECT_EQ(view.scripts[guarded].rfind(L"if (!new RegExp(", 0), 0u) << guarded;
    EXPECT_NE(view.scripts[guarded].find(L"login\\\\.idp\\\\.example"), std::wstring::npos) << guarded;
  }
  EXPECT_NE(view.scripts[2].find(L"window.arranque = 1;\n"), std::wstring::npos);
}

TEST_F(Shell, TheTopDocumentGoesToTheProviderAndBackButAProviderPageReachesNoNotification) {
  sign_in_hosts = {"login.idp.example"};
  build_ok();
  const std::wstring service = L"https://quillane.example/?qx_client=desktop";
  const std::wstring provider = L"https://login.idp.example/authorize?state=s";
  // A navigation that goes on commits its document, which Source then names.
  const auto loads = [this](const std::wstring& uri, bool redirected, bool by_user) {
    if (view.navigate_top(uri, redirected, by_user).cancelled) return false;
    view.complete(uri, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
    return true;
  };
  EXPECT_TRUE(loads(L"https://quillane.example/entrar", false, true));
  EXPECT_TRUE(loads(provider, true, false));  // the service's redirect
  ASSERT_EQ(view.source, provider);
  // What the provider's page does, or its server's redirect, to the bridge: nothing shown.
  EXPECT_TRUE(view.navigate_top(L"quillane-notify://show?title=a", false, true).cancelled);
  EXPECT_TRUE(view.navigate_top(L"quillane-notify://show?title=b", true, false).cancelled);
  EXPECT_EQ(view.message(provider, provider, L"quillane-notify://show?title=c"), std::nullopt);
  EXPECT_TRUE(notifications.shown.empty());
  // Its links elsewhere go to the browser; the provider over plain http is elsewhere too.
  EXPECT_TRUE(view.navigate_top(L"https://ayuda.example/clave", false, true).cancelled);
  EXPECT_TRUE(view.navigate_top(L"http://login.idp.example/", false, true).cancelled);
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://ayuda.example/clave", "http://login.idp.example/"}));
  // Back on the service with a code, the bridge is the service's again.
  EXPECT_TRUE(loads(service + L"&code=abc", true, false));
  EXPECT_EQ(view.message(view.source, view.source, L"quillane-notify://show?title=servicio"), std::nullopt);
  EXPECT_TRUE(view.navigate_top(L"quillane-notify://show?title=otra", false, false).cancelled);
  ASSERT_EQ(notifications.shown.size(), 2u);
  EXPECT_EQ(notifications.shown[0].title, "servicio");
  EXPECT_EQ(notifications.shown[1].title, "otra");
}

// Integrated sign-in only where the deployment lists sign-in hosts, and then for the listed
// hosts only: the runtime's options are read once, as the environment is created.
TEST_F(Shell, WindowsSignInIsOnlyForTheServiceAndItsSignInHosts) {
  const auto options_of = [this](BOOL& single_sign_on, std::wstring& arguments) {
    ASSERT_TRUE(options_given);
    single_sign_on = TRUE;
    ASSERT_TRUE(SUCCEEDED(options_given->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on)));
    co_task_string given;
    ASSERT_TRUE(SUCCEEDED(options_given->get_AdditionalBrowserArguments(given.put())));
    arguments = given ? std::wstring(given.get()) : L"";
  };
  BOOL single_sign_on = TRUE;
  std::wstring arguments = L"?";
  build_ok();
  options_of(single_sign_on, arguments);
  EXPECT_FALSE(single_sign_on);
  EXPECT_EQ(arguments, L"");
  window.reset();
  options_given.Reset();
  sign_in_hosts = {"login.idp.example", "*.sso.example"};
  build_ok();
  options_of(single_sign_on, arguments);
  EXPECT_TRUE(single_sign_on);
  EXPECT_EQ(arguments,
            L"--auth-server-allowlist=\"quillane.example,api.quillane.example,login.idp.example,*.sso.example\"");
}

TEST_F(Shell, WithoutSignInHostsTheWindowHasNoSignInBar) {
  build_ok();
  EXPECT_EQ(::FindWindowExW(window->hwnd(), nullptr, L"STATIC", nullptr), nullptr);
}

TEST_F(Shell, ASignInPageIsNamedInABarAboveThePageUntilTheServiceIsBack) {
  sign_in_hosts = {"login.idp.example"};
  build_ok();
  HWND bar = ::FindWindowExW(window->hwnd(), nullptr, L"STATIC", nullptr);
  ASSERT_NE(bar, nullptr);
  RECT client{};
  ::GetClientRect(window->hwnd(), &client);
  const auto shows = [&](const std::wstring& uri) {
    ASSERT_FALSE(view.navigate_top(uri, true, false).cancelled);
    view.complete(uri, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  };
  const auto text = [bar] {
    wchar_t buffer[200] = {};
    ::GetWindowTextW(bar, buffer, 200);
    return std::wstring(buffer);
  };
  EXPECT_FALSE(::IsWindowVisible(bar));
  EXPECT_EQ(control.bounds.top, client.top);
  shows(L"https://login.idp.example/authorize?state=s");
  EXPECT_TRUE(::IsWindowVisible(bar));
  EXPECT_EQ(text(), L"Inicio de sesión en login.idp.example · Conexión segura");
  // The page moves down under the bar, which takes the rest of nothing.
  EXPECT_GT(control.bounds.top, client.top);
  EXPECT_EQ(control.bounds.bottom, client.bottom);
  shows(L"https://quillane.example/?code=abc");
  EXPECT_FALSE(::IsWindowVisible(bar));
  EXPECT_EQ(control.bounds.top, client.top);
}

TEST_F(Shell, DeveloperToolsAreOffOutsideADeveloperBuild) {
  build_ok();
  ASSERT_TRUE(view.the_settings.dev_tools.has_value());
  EXPECT_EQ(*view.the_settings.dev_tools, FALSE);
}

TEST_F(Shell, AViewWithoutSettingsStillShowsThePage) {
  view.has_settings = false;
  build_ok();
  EXPECT_EQ(view.navigated.size(), 1u);
}

TEST_F(Shell, TopLevelNavigationsGoThroughTheHook) {
  build_ok();
  struct row {
    const wchar_t* address;
    bool redirected;
    bool by_user;
    bool cancelled;
    std::vector<std::string> opened;
    std::size_t notifications;
  };
  const row rows[] = {
      {L"https://quillane.example/inbox?x=1#y", false, false, false, {}, 0},
      {L"https://api.quillane.example/", true, false, false, {}, 0},  // a redirect is asked about too
      {L"about:blank", false, false, false, {}, 0},
      {L"quillane://localhost/", false, false, false, {}, 0},
      {L"https://elsewhere.example:8443/a?b=c#d", false, true, true, {"https://elsewhere.example:8443/a?b=c#d"}, 0},
      {L"http://sub.quillane.example/", false, true, true, {"http://sub.quillane.example/"}, 0},
      // A redirect is the server's choice: it has no gesture of its own, and the click's was used.
      {L"https://elsewhere.example/redirigido", true, true, true, {}, 0},
      {L"quillane-notify://show?title=Hola&body=Nuevo%20mensaje", false, false, true, {}, 1},
      {L"mailto:someone@quillane.example", false, true, true, {}, 0},
      {L"file:///C:/Windows/win.ini", false, true, true, {}, 0},
      {L"https://bad host/", false, true, true, {}, 0},  // an address that does not parse is never allowed
  };
  for (const auto& r : rows) {
    opener.opened.clear();
    notifications.shown.clear();
    const auto args = view.navigate_top(r.address, r.redirected, r.by_user);
    EXPECT_EQ(args.cancelled, r.cancelled) << to_utf8(r.address);
    EXPECT_EQ(opener.opened, r.opened) << to_utf8(r.address);
    EXPECT_EQ(notifications.shown.size(), r.notifications) << to_utf8(r.address);
  }
}

TEST_F(Shell, TheTopDocumentsOwnBridgeAddressesNotifyAsThePageScriptsDo) {
  // A link, a location assignment, a GET form or a meta refresh of the top document to a bridge
  // address: the runtime raises NavigationStarting for each, with or without a gesture, and
  // each is decoded and cut as the page script's requests are; the page stays.
  build_ok();
  const struct {
    std::wstring address;
    bool by_user;
    std::string title;
    std::string body;
  } rows[] = {
      {L"quillane-notify://show?title=Hola&body=Nuevo%20mensaje", true, "Hola", "Nuevo mensaje"},
      {L"quillane-notify://show?title=a+b&body=100%", false, "a b", "100%"},
      {L"quillane-notify://show?title=%20&body=x#title=y", false, "Montavel Quillane", "x"},
      {L"quillane-notify://show?title=" + std::wstring(130, L't'), false, std::string(120, 't'), ""},
      {L"quillane-notify:", false, "Montavel Quillane", ""},
  };
  for (const auto& r : rows) {
    notifications.shown.clear();
    const auto args = view.navigate_top(r.address, false, r.by_user);
    EXPECT_TRUE(args.cancelled) << to_utf8(r.address);
    ASSERT_EQ(notifications.shown.size(), 1u) << to_utf8(r.address);
    EXPECT_EQ(notifications.shown[0].title, r.title) << to_utf8(r.address);
    EXPECT_EQ(notifications.shown[0].body, r.body) << to_utf8(r.address);
  }
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(Shell, WithoutAGestureThePageHandsOneAddressToTheBrowser) {
  // A page that sends itself elsewhere every second, by script or through its server's
  // redirects: the first address reaches the browser, the next only after a gesture.
  build_ok();
  const struct {
    const wchar_t* address;
    bool redirected;
    bool by_user;
    bool opens;
  } rows[] = {
      {L"https://elsewhere.example/1", false, false, true},
      {L"https://elsewhere.example/2", false, false, false},
      {L"https://elsewhere.example/3", true, false, false},
      {L"quillane-notify://show?title=sigue", false, false, false},  // notifications go on
      {L"https://quillane.example/otra", false, false, false},       // its own pages too
      {L"https://elsewhere.example/4", true, false, false},
      {L"https://elsewhere.example/5", false, true, true},  // a click
      {L"https://elsewhere.example/6", false, false, false},
      // A click on one of its own pages whose server sends it out: the runtime raises the
      // click's navigation, then its redirect under the same id (IDL, add_NavigationStarting).
      {L"https://quillane.example/salir", false, true, false},
      {L"https://elsewhere.example/7", true, true, true},
      // A script's navigation whose redirect leaves: the runtime's word on the redirect is the
      // script's, and the press of the click before is used up.
      {L"https://quillane.example/otra-vez", false, false, false},
      {L"https://elsewhere.example/8", true, false, false},
  };
  std::vector<std::string> expected;
  for (const auto& r : rows) {
    const auto args = view.navigate_top(r.address, r.redirected, r.by_user);
    const bool stays = std::wstring_view(r.address).starts_with(L"https://quillane.example/");
    EXPECT_EQ(args.cancelled, !stays) << to_utf8(r.address);
    if (r.opens) expected.push_back(to_utf8(r.address));
    EXPECT_EQ(opener.opened, expected) << to_utf8(r.address);
  }
  EXPECT_EQ(notifications.shown.size(), 1u);
}

TEST_F(Shell, FramesLoadOnlyWhatAFrameCanFetchAndOpenNothing) {
  // The same rule as the Linux program's: a frame loads in place from the schemes a frame can
  // fetch a document from and from the window's own addresses; nothing else loads, and no
  // frame asks the runtime to start another program, opens the browser or notifies.
  build_ok();
  const struct {
    const wchar_t* address;
    bool by_user;
    bool redirected;
    bool loads;
  } rows[] = {
      {L"https://elsewhere.example/marco", false, false, true},
      {L"https://elsewhere.example/redirigido", false, true, true},
      {L"https://quillane.example/marco", true, false, true},
      {L"about:blank", false, false, true},
      {L"about:srcdoc", false, false, true},
      {L"blob:https://quillane.example/0b1c", false, false, true},
      {L"data:text/html,<p>x</p>", false, false, true},
      {L"quillane://localhost/", false, false, true},
      {L"mailto:a@b.example", true, false, false},
      {L"tel:+34900000000", false, false, false},
      {L"mailto:a@b.example", false, true, false},
      {L"quillane-notify://show?title=marco", true, false, false},
      {L"file:///C:/Windows/win.ini", true, false, false},
      {L"file://servidor/compartida/x", false, false, false},
      {L"otro-esquema://x", true, false, false},
  };
  std::vector<std::wstring> loaded;
  for (const auto& r : rows) {
    EXPECT_EQ(view.navigate_frame(r.address, r.by_user, r.redirected), r.loads) << to_utf8(r.address);
    if (r.loads) loaded.push_back(r.address);
  }
  EXPECT_EQ(view.frames_loaded, loaded);
  EXPECT_TRUE(view.external_asked.empty());
  EXPECT_TRUE(view.launched.empty());
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_TRUE(notifications.shown.empty());
  // Frames used up nothing of the top document's: its one address without a gesture is left.
  EXPECT_TRUE(view.navigate_top(L"https://elsewhere.example/arriba").cancelled);
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://elsewhere.example/arriba"});
}

TEST_F(Shell, NewWindowRequestsNeverMakeASecondWindow) {
  build_ok();
  view.navigated.clear();
  struct row {
    const wchar_t* address;
    std::vector<std::wstring> loaded_here;
    std::vector<std::string> opened;
  };
  const row rows[] = {
      {L"https://quillane.example/other", {L"https://quillane.example/other"}, {}},
      {L"https://elsewhere.example/x", {}, {"https://elsewhere.example/x"}},
      {L"quillane-notify://show?title=x", {}, {}},
      {L"quillane://localhost/", {}, {}},
      {L"mailto:someone@quillane.example", {}, {}},
  };
  for (const auto& r : rows) {
    view.navigated.clear();
    opener.opened.clear();
    const auto args = view.open_window(r.address);
    EXPECT_TRUE(args.handled) << to_utf8(r.address);
    EXPECT_FALSE(args.new_window_given) << to_utf8(r.address);
    EXPECT_EQ(view.navigated, r.loaded_here) << to_utf8(r.address);
    EXPECT_EQ(opener.opened, r.opened) << to_utf8(r.address);
  }
  EXPECT_TRUE(notifications.shown.empty());
}

std::string nonce_in_body(const std::string& body) {
  const std::string marker = "<style nonce=\"";
  const std::size_t at = body.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + marker.size();
  return body.substr(begin, body.find('"', begin) - begin);
}

TEST(Balloon, TextsKeepEveryCharacterUpToTheirLimit) {
  using namespace std::string_literals;
  // The balloon's fields are fixed arrays: a U+0000 would end the text, a cut inside a pair
  // would leave half a character.
  EXPECT_EQ(balloon_field("a\0b"s, 63), L"a\uFFFDb");
  EXPECT_EQ(balloon_field("\0"s, 63), L"\uFFFD");
  EXPECT_EQ(balloon_field(std::string(70, 'x'), 63), std::wstring(63, L'x'));
  EXPECT_EQ(balloon_field(std::string(62, 'x') + "\U0001F600", 63), std::wstring(62, L'x'));
}

TEST_F(Shell, WindowsAScriptOpensAfterOneClickHandOverOneAddress) {
  // The same gate as the top document's hand-offs: one address per gesture.
  build_ok();
  view.navigated.clear();
  std::vector<std::wstring> flood;
  for (int i = 0; i < 20; ++i) flood.push_back(L"https://elsewhere.example/" + std::to_wstring(i));
  flood.push_back(L"https://quillane.example/sigue");
  for (const auto& args : view.script_opens_windows(flood)) {
    EXPECT_TRUE(args.handled);
    EXPECT_FALSE(args.new_window_given);
  }
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://elsewhere.example/0"});
  EXPECT_TRUE(view.navigated.empty());
  // Its address used up the page's one without a gesture too, as any hand-off does.
  opener.opened.clear();
  EXPECT_TRUE(view.navigate_top(L"https://elsewhere.example/script").cancelled);
  EXPECT_EQ(opener.opened, std::vector<std::string>{});
  // The next click opens one more.
  view.script_opens_windows({L"https://elsewhere.example/otra", L"https://elsewhere.example/otra-mas"});
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://elsewhere.example/otra"});
}

TEST_F(Shell, WindowsOpenedWithoutTheUsersGestureOpenNothing) {
  build_ok();
  for (const wchar_t* address : {L"https://elsewhere.example/x", L"https://quillane.example/other"}) {
    view.navigated.clear();
    const auto args = view.open_window(address, false);
    EXPECT_TRUE(args.handled);
    EXPECT_FALSE(args.new_window_given);
    EXPECT_TRUE(view.navigated.empty());
  }
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(Shell, ThePageComesBackWhenItsProcessDiesUnlessItKeepsDying) {
  build_ok();
  const std::vector<std::wstring> start{L"https://quillane.example/?qx_client=desktop"};
  view.navigated.clear();
  // A frame's process, or a page that is slow to answer, is not the page's end.
  view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
  view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  EXPECT_TRUE(view.navigated.empty());
  // Twice within a minute it starts again; the third time it stays as the runtime shows it.
  for (int crash = 1; crash <= 3; ++crash) {
    view.navigated.clear();
    view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    EXPECT_EQ(view.navigated, crash < 3 ? start : std::vector<std::wstring>{}) << crash;
    EXPECT_EQ(view.error_page, crash == 3) << crash;
  }
  EXPECT_TRUE(reported.empty());
}

TEST_F(Shell, TheLogHasEachDecisionAndEachProcessFailureWhenOn) {
  auto lines = std::make_shared<std::vector<std::string>>();
  log = diagnostic_log(log_sink{[lines](std::string_view line) {
                                  // Without the time, which differs from run to run.
                                  lines->emplace_back(line.substr(line.find(' ') + 1));
                                  return true;
                                },
                                0});
  build_ok();
  lines->clear();
  view.navigate_top(L"https://elsewhere.example/a?code=SplxlOBeZQ#access_token=2YotnFZF", false, true);
  view.navigate_top(L"https://elsewhere.example/again", false, false);
  view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  for (int crash = 1; crash <= 3; ++crash) {
    view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  }
  const std::vector<std::string> expected{
      "navigation place=\"top\" redirect=\"no\" new_window=\"no\" gesture=\"yes\" policy=\"open_outside\" "
      "answer=\"cancel\" hand_off=\"-\" address=\"https://elsewhere.example/a\" length=\"65\" query_bytes=\"15\" "
      "fragment_bytes=\"21\"\n",
      "navigation place=\"top\" redirect=\"no\" new_window=\"no\" gesture=\"no\" policy=\"open_outside\" "
      "answer=\"cancel\" hand_off=\"refused_by_gesture_rule\" address=\"https://elsewhere.example/again\" "
      "length=\"31\" query_bytes=\"-\" fragment_bytes=\"-\"\n",
      "web_process_ended kind=\"render_process_unresponsive\" reload=\"no\"\n",
      "web_process_ended kind=\"render_process_exited\" reload=\"yes\"\n",
      "web_process_ended kind=\"render_process_exited\" reload=\"yes\"\n",
      "web_process_ended kind=\"render_process_exited\" reload=\"no_crash_loop\"\n",
  };
  // The reloads' own navigations come between; only these lines are checked here.
  std::vector<std::string> seen;
  for (const std::string& line : *lines) {
    if (line.find("elsewhere") != std::string::npos || line.starts_with("web_process_ended")) seen.push_back(line);
  }
  EXPECT_EQ(seen, expected);
  for (const std::string& line : *lines) {
    EXPECT_EQ(line.find("SplxlOBeZQ"), std::string::npos) << line;
    EXPECT_EQ(line.find("2YotnFZF"), std::string::npos) << line;
  }
  EXPECT_EQ(opener.opened,
            std::vector<std::string>{"https://elsewhere.example/a?code=SplxlOBeZQ#access_token=2YotnFZF"});
}

// --- the window without its service -----------------------------------------------------------

const std::wstring app_wide = L"https://quillane.example/?qx_client=desktop";
const std::wstring retry_script = L"location.replace(\"https://quillane.example/?qx_client=desktop\");";

// The messages of the thread for a while, whatever comes.
void run_messages_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  testing::run_messages_until([end] { return std::chrono::steady_clock::now() >= end; });
}

// What NotifyRouteChange2's callback posts when the machine's routes change, with whether the
// machine then has a network.
void network_changes(bool available = true) {
  HWND watch = ::FindWindowExW(HWND_MESSAGE, nullptr, offline_watch::window_class, nullptr);
  ASSERT_NE(watch, nullptr);
  ::PostMessageW(watch, network_changed_message, available ? 1 : 0, 0);
}

// The network gone and back.
void network_comes_back() {
  network_changes(false);
  network_changes(true);
}

TEST_F(Shell, OnlyAFailedLoadOfTheServiceThatGotNoAnswerShowsTheWindowsOwnPage) {
  build_ok();
  struct row {
    const wchar_t* address;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    int http_status;
    const char* shown;  // a sentence of the page shown, or nothing
  };
  const row rows[] = {
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0, "El servicio no acepta conexiones"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, 0, "El servicio no acepta conexiones"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, 0, "No se encuentra la dirección"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, 0, "El equipo no está conectado"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, 0, "no ha respondido a tiempo"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, 0, "se ha cortado"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0, "se ha cortado"},
      // An answer cut in its status line or headers.
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, 0, "se ha cortado"},
      {L"https://api.quillane.example/x", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, 0, "no ha respondido a tiempo"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, 0, "no es segura"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, 0, "no es segura"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, 0, "no es segura"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, 0, "no es segura"},
      // No answer and no cause the table knows: the program's page, not the runtime's dead end.
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 0, "No se ha podido cargar el servicio"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, 0, "No se ha podido cargar el servicio"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED, 0, "No se ha podido cargar el servicio"},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED, 0, "El proxy de la red"},
      // The service answered: its own page, error status or not.
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 404, nullptr},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 503, nullptr},
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, 401, nullptr},
      // IDL: a page that calls window.stop() after a 200 ends CONNECTION_ABORTED.
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 200, nullptr},
      // Garbled after its status came: the service's.
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, 200, nullptr},
      // Stopped, or somebody else's site.
      {app_wide.c_str(), COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0, nullptr},
      {L"https://example.org/", COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, 0, nullptr},
      {L"https://example.org/", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0, nullptr},
  };
  for (const auto& [address, status, http_status, shown] : rows) {
    const std::wstring where = std::wstring(address) + L" " + std::to_wstring(status);
    view.strings.clear();
    view.complete(address, false, status, http_status);
    view.complete_string_page();
    if (shown == nullptr) {
      EXPECT_TRUE(view.strings.empty()) << to_utf8(where);
    } else {
      ASSERT_EQ(view.strings.size(), 1u) << to_utf8(where);
      EXPECT_EQ(view.source, L"about:blank");
      const std::string page = to_utf8(view.strings[0]);
      EXPECT_NE(page.find(shown), std::string::npos) << to_utf8(where);
      EXPECT_NE(page.find("href=\"https://quillane.example/?qx_client=desktop\""), std::string::npos);
      // Never the failed address: only the application's own.
      EXPECT_EQ(page.find("/x\""), std::string::npos);
    }
    view.complete(app_wide, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);  // back on the service
  }
  EXPECT_TRUE(view.executed.empty());
}

TEST_F(Shell, TheWindowsOwnPageTriesAgainByItselfAndAtOnceWhenTheNetworkComesBack) {
  build_ok();
  network_changes(true);  // whatever this machine has, the network is there to begin with
  run_messages_for(std::chrono::milliseconds(100));
  view.navigated.clear();
  view.complete(app_wide, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  view.complete_string_page();
  ASSERT_EQ(view.strings.size(), 1u);
  // A page's own data: address is still refused: only the shell's page, once, gets through.
  EXPECT_TRUE(view.navigate_top(L"data:text/html,<p>x</p>").cancelled);
  // The first try, in the page's place rather than after it in the history.
  const auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::run_messages_until([this] { return !view.executed.empty(); }));
  EXPECT_EQ(view.executed, std::vector<std::wstring>{retry_script});
  EXPECT_TRUE(view.navigated.empty());

  // It fails: the next pause is longer (4 s). Addresses that come and go while the network
  // stays (a VPN's) are no reason to try sooner; the network's return cuts the pause short.
  view.complete(app_wide, false, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED);
  view.complete_string_page();
  EXPECT_EQ(view.strings.size(), 2u);
  network_changes(true);
  network_changes(true);
  run_messages_for(std::chrono::milliseconds(600));
  EXPECT_EQ(view.executed.size(), 1u);
  network_comes_back();
  ASSERT_TRUE(testing::run_messages_until([this] { return view.executed.size() == 2; }));
  EXPECT_LT(std::chrono::steady_clock::now() - first, std::chrono::seconds(4));

  // The service answers: nothing more is tried, whatever the network does.
  view.complete(app_wide, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  network_comes_back();
  run_messages_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(view.executed.size(), 2u);
  EXPECT_TRUE(view.navigated.empty());
}

// A service that takes the connection and never answers: the runtime would wait for minutes or
// for ever, with nothing in the window for the user to press.
TEST_F(Shell, AFirstLoadThatGetsNoAnswerIsStoppedInTimeForTheWindowsOwnPage) {
  build_ok();
  ASSERT_EQ(view.navigated, std::vector<std::wstring>{app_wide});
  view.navigated.clear();
  ASSERT_FALSE(view.navigate_top(app_wide).cancelled);
  const auto started = std::chrono::steady_clock::now();
  // The messages of the thread until then (run_messages_for gives up after a few seconds).
  const auto run_until = [](std::chrono::steady_clock::time_point end) {
    while (std::chrono::steady_clock::now() < end) run_messages_for(std::chrono::milliseconds(200));
  };
  run_until(started + answer_deadline::limit - std::chrono::seconds(1));
  EXPECT_EQ(view.stops, 0);
  ASSERT_TRUE(testing::run_messages_until([this] { return view.stops == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, answer_deadline::limit);
  view.complete(app_wide, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
  view.complete_string_page();
  ASSERT_EQ(view.strings.size(), 1u);
  EXPECT_NE(to_utf8(view.strings[0]).find("El servicio no ha respondido a tiempo."), std::string::npos);
  // Then the schedule: the first try in its pause.
  ASSERT_TRUE(testing::run_messages_until([this] { return !view.executed.empty(); }));
  EXPECT_EQ(view.executed, std::vector<std::wstring>{retry_script});

  // A load that began to get its answer is never stopped, however long the rest takes; nor is a
  // page of the service the user went to.
  view.complete(app_wide, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  ASSERT_FALSE(view.navigate_top(app_wide).cancelled);
  testing::content_loading_args loading(false);
  view.content_loading.fire(&view, &loading);
  ASSERT_FALSE(view.navigate_top(L"https://quillane.example/informes").cancelled);
  run_until(std::chrono::steady_clock::now() + answer_deadline::limit + std::chrono::seconds(1));
  EXPECT_EQ(view.stops, 1);
}

TEST_F(Shell, TheUsersOwnTryStopsTheScheduleUntilItEnds) {
  build_ok();
  view.complete(app_wide, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  view.complete_string_page();
  ASSERT_EQ(view.strings.size(), 1u);
  // «Reintentar» before the first scheduled try: the service's page is on its way, and nothing
  // else loads it a second time meanwhile.
  view.navigate_top(app_wide, false, true);
  run_messages_for(std::chrono::milliseconds(3000));
  EXPECT_TRUE(view.executed.empty());
  // It fails: the schedule takes over again.
  view.complete(app_wide, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  view.complete_string_page();
  ASSERT_TRUE(testing::run_messages_until([this] { return !view.executed.empty(); }));
}

TEST_F(Shell, AMinimisedWindowTriesNothingUntilItIsShownAgain) {
  build_ok();
  HWND hwnd = window->hwnd();
  view.complete(app_wide, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  view.complete_string_page();
  ASSERT_EQ(view.strings.size(), 1u);
  ::ShowWindow(hwnd, SW_MINIMIZE);
  network_changes();
  run_messages_for(std::chrono::milliseconds(3000));
  EXPECT_TRUE(view.executed.empty()) << "a try while the window is hidden";
  ::ShowWindow(hwnd, SW_RESTORE);
  ASSERT_TRUE(testing::run_messages_until([this] { return !view.executed.empty(); }));
  EXPECT_EQ(view.executed, std::vector<std::wstring>{retry_script});
}

TEST_F(Shell, ACertificateErrorIsNeverTriedAgainByItself) {
  build_ok();
  view.navigated.clear();
  view.complete(app_wide, false, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID);
  view.complete_string_page();
  ASSERT_EQ(view.strings.size(), 1u);
  EXPECT_EQ(to_utf8(view.strings[0]).find("automáticamente"), std::string::npos);
  network_comes_back();
  run_messages_for(std::chrono::milliseconds(2500));
  EXPECT_TRUE(view.executed.empty());
  EXPECT_TRUE(view.navigated.empty());
}

TEST_F(Shell, ANavigationThatBecomesADownloadLeavesThePageAsItWas) {
  build_ok();
  view.navigate_top(app_wide, false, true);
  view.complete(app_wide, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  view.navigated.clear();
  ASSERT_TRUE(view.navigation_becomes_download(L"https://quillane.example/informes/3.pdf"));
  view.complete_string_page();
  run_messages_for(std::chrono::milliseconds(2500));
  EXPECT_TRUE(view.strings.empty()) << "the window's own page in place of the user's";
  EXPECT_TRUE(view.executed.empty());
  EXPECT_TRUE(view.navigated.empty());
  EXPECT_EQ(view.source, app_wide);

  // A download no navigation started says nothing of the next navigation, which can fail.
  view.download_without_navigation(L"blob:https://quillane.example/1");
  view.navigate_top(app_wide, false, false);
  view.complete(app_wide, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
  view.complete_string_page();
  EXPECT_EQ(view.strings.size(), 1u);
}

// The status of the quit request the window left, taken off the queue; nothing if none is there.
std::optional<int> quit_status();

std::filesystem::path place_file(const window_services& services) {
  return std::filesystem::path(services.user_data_folder) / "ventana.json";
}

RECT frame_of(HWND window) {
  RECT frame{};
  ::GetWindowRect(window, &frame);
  return frame;
}

screen_rect as_place(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// Runs the thread's messages for a while: long enough for anything due to happen.
void run_messages_for(DWORD ms) {
  const DWORD start = ::GetTickCount();
  testing::run_messages_until([start, ms] { return ::GetTickCount() - start >= ms; });
}

constexpr const wchar_t* first_page = L"https://quillane.example/?qx_client=desktop";

TEST_F(Shell, ClosingAsksAPageThatGuardsUnsavedWorkTheProgramsQuestionOncePerClose) {
  build_ok();
  HWND hwnd = window->hwnd();
  view.navigate_top(first_page, false, true);  // the first document, loaded with the program's settings
  view.page_guards_unsaved_work = true;

  // The runtime's Close would not ask the page: the window asks it to leave for a blank page.
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_EQ(view.navigated.back(), L"about:blank");
  const std::size_t asked = view.navigated.size();
  // Clicked again before the page answers: nothing more.
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(view.navigated.size(), asked);

  answers.push_back({false, {}});  // Cancelar
  EXPECT_FALSE(view.carry_out_navigate());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].what, script_dialog_request::kind::leave_window);
  EXPECT_EQ(question_owners[0], hwnd);
  EXPECT_TRUE(view.runtime_dialogs.empty()) << "the runtime's own dialog, in the system's language";
  // Well past the time a silent page gets, the window and its page are there.
  run_messages_for(800);
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_FALSE(view.closed);
  EXPECT_EQ(view.loaded, std::vector<std::wstring>{first_page});

  // The next close asks again; Salir lets the page unload, and the window goes.
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(view.navigated.size(), asked + 1);
  answers.push_back({true, {}});
  view.page_events.clear();
  EXPECT_TRUE(view.carry_out_navigate());
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(quit_status(), 0);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(view.page_events, (std::vector<std::string>{"visibilitychange:hidden", "pagehide", "unload"}));
  EXPECT_TRUE(view.runtime_dialogs.empty());
}

// A page that keeps its last edits on visibilitychange, pagehide or unload, as in a browser tab
// that is closed, gets all three: hidden first, then unloaded; the window goes once it is done.
TEST_F(Shell, APageWithoutAHandlerClosesAtOnceAndUnloadsHiddenFirst) {
  build_ok();
  HWND hwnd = window->hwnd();
  view.navigate_top(first_page, false, true);
  view.page_events.clear();
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_TRUE(view.carry_out_navigate()) << "the closing navigation commits";
  EXPECT_FALSE(::IsWindowVisible(hwnd));
  EXPECT_EQ(view.page_events, (std::vector<std::string>{"visibilitychange:hidden", "pagehide", "unload"}));
  EXPECT_EQ(quit_status(), 0);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_TRUE(questions.empty());
}

TEST_F(Shell, APageThatNeverAnswersDoesNotKeepTheWindow) {
  build_ok();
  HWND hwnd = window->hwnd();
  view.navigate_top(first_page, false, true);
  view.page_guards_unsaved_work = true;
  // Its handler never returns: the runtime raises nothing at all.
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(quit_status(), 0);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_TRUE(questions.empty());
}

TEST_F(Shell, AClosingWindowWaitsWhileAPagesDialogIsOpenAndNoLonger) {
  build_ok();
  HWND hwnd = window->hwnd();
  view.navigate_top(first_page, false, true);
  bool alive_while_open = false;
  services.script_dialog = [&](HWND, const script_dialog_request&) {
    // The user closes the window while reading the page's alert, and takes longer than the wait;
    // the dialog's own loop runs the window's messages meanwhile.
    ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    run_messages_for(800);
    alive_while_open = ::IsWindow(hwnd) != FALSE;
    return script_dialog_answer{};
  };
  view.page_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, L"Hola");
  EXPECT_TRUE(alive_while_open);
  EXPECT_EQ(view.navigated.back(), L"about:blank");
  // The page never answers the close: the window goes within the wait after the alert.
  EXPECT_EQ(quit_status(), 0);
  EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(Shell, TheSessionsEndNeverWaitsForThePage) {
  build_ok();
  HWND hwnd = window->hwnd();
  view.navigate_top(first_page, false, true);
  view.page_guards_unsaved_work = true;
  EXPECT_EQ(::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  ::SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  const std::size_t navigations = view.navigated.size();
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(view.navigated.size(), navigations) << "the page was asked";
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(quit_status(), 0);
}

TEST_F(Shell, AtTheSessionsEndALostWebViewEndsTheProgramQuietlyWhenTheWindowHearsFirst) {
  ends_with_the_session(false);
}

TEST_F(Shell, AtTheSessionsEndALostWebViewEndsTheProgramQuietlyWhenTheRuntimeHearsFirst) {
  ends_with_the_session(true);
}

TEST_F(Shell, ThePagesDialogsAreTheProgramsInSpanish) {
  build_ok();
  view.navigate_top(first_page, false, true);
  view.complete(first_page, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  EXPECT_FALSE(view.the_settings.default_script_dialogs);
  using kind = script_dialog_request::kind;

  EXPECT_FALSE(view.page_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, L"Guardado"));
  answers.push_back({true, {}});
  EXPECT_TRUE(view.page_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"¿Borrar?"));
  EXPECT_FALSE(view.page_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"¿Borrar otra vez?"));  // Cancelar
  std::wstring typed;
  answers.push_back({true, L"Ana"});
  EXPECT_TRUE(view.page_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, L"¿Nombre?", L"nadie", &typed));
  EXPECT_EQ(typed, L"Ana");
  // The page left for another of its own: the same question, about the page.
  answers.push_back({true, {}});
  EXPECT_TRUE(view.page_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD));

  ASSERT_GE(questions.size(), 5u);
  EXPECT_EQ(questions[0].what, kind::alert);
  EXPECT_EQ(questions[0].message, L"Guardado");
  EXPECT_EQ(questions[1].what, kind::confirm);
  EXPECT_EQ(questions[3].what, kind::prompt);
  EXPECT_EQ(questions[3].default_text, L"nadie");
  EXPECT_EQ(questions[4].what, kind::leave_page);
  EXPECT_TRUE(view.runtime_dialogs.empty());
  EXPECT_TRUE(::IsWindow(window->hwnd()));
  for (const auto& question : questions) EXPECT_EQ(question.site_line, L"") << question.message;
}

TEST_F(Shell, APageDialogOfAFrameOfAnotherOriginNamesIt) {
  build_ok();
  view.navigate_top(first_page, false, true);
  view.complete(first_page, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  const std::wstring own_frame = L"https://quillane.example/marco";
  const std::wstring site = L"Una página incrustada de https://anuncios.example dice:";
  const std::wstring unknown = L"Una página incrustada de origen desconocido dice:";
  using kind = script_dialog_request::kind;
  struct row {
    const wchar_t* asking;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND what;
    kind shown_as;
    std::wstring line;
  };
  const row rows[] = {
      {own_frame.c_str(), COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, kind::alert, L""},
      {L"https://anuncios.example/marco", COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, kind::alert, site},
      {L"https://anuncios.example/marco", COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, kind::confirm, site},
      {L"https://anuncios.example/marco", COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, kind::prompt, site},
      {L"about:blank", COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, kind::prompt, unknown},
  };
  for (const row& r : rows) {
    questions.clear();
    view.frame_dialog(r.asking, r.what, L"Su contraseña de Quillane");
    ASSERT_EQ(questions.size(), 1u) << r.asking;
    EXPECT_EQ(questions[0].what, r.shown_as) << r.asking;
    EXPECT_EQ(questions[0].site_line, r.line) << r.asking;
    EXPECT_EQ(questions[0].message, L"Su contraseña de Quillane") << r.asking;
  }
}

TEST_F(Shell, TheWindowOpensWhereItWasLeftWhileThatIsOnAMonitor) {
  // The first start: the place of every window that keeps none.
  std::filesystem::remove(place_file(services));
  build_ok(true);
  const screen_rect first = as_place(frame_of(window->hwnd()));
  const SIZE least = [&] {
    MINMAXINFO limits{};
    ::SendMessageW(window->hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    return SIZE{limits.ptMinTrackSize.x, limits.ptMinTrackSize.y};
  }();
  // Moved, sized and closed, it keeps that place.
  ::SetWindowPos(window->hwnd(), nullptr, 100, 80, 1400, 900, SWP_NOZORDER | SWP_NOACTIVATE);
  ::DestroyWindow(window->hwnd());
  EXPECT_EQ(quit_status(), 0);
  window.reset();
  EXPECT_EQ(read_window_place(to_utf8(place_file(services).wstring())), (window_place{{100, 80, 1400, 900}, false}));

  struct row {
    const char* name;
    std::string file;  // empty: none
    screen_rect expected;
    bool maximized;
  };
  const auto saved = [](int x, int y, int w, int h, bool maximized) {
    return window_place_json(window_place{{x, y, w, h}, maximized});
  };
  const row rows[] = {
      {"as it was left", saved(100, 80, 1400, 900, false), {100, 80, 1400, 900}, false},
      {"maximised, over its restored rectangle", saved(120, 90, 1300, 850, true), {120, 90, 1300, 850}, true},
      {"no file", "", first, false},
      {"nonsense", "{\"x\":\"cien\",\"y\":NaN}", first, false},
      {"wrong types", R"({"x":100,"y":80,"width":1400.5,"height":900,"maximized":0})", first, false},
      {"on no monitor", saved(60000, 60000, 1400, 900, false), first, false},
      {"smaller than the minimum", saved(100, 80, 200, 100, false), {100, 80, least.cx, least.cy}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove(place_file(services));
    if (!r.file.empty()) {
      std::ofstream(place_file(services), std::ios::binary) << r.file;
    }
    // A runtime of its own for each start.
    testing_double fresh_view;
    testing::controller fresh_control{fresh_view};
    testing::environment fresh_env{fresh_control};
    environment_given = &fresh_env;
    build_ok(true);
    HWND hwnd = window->hwnd();
    EXPECT_EQ(::IsZoomed(hwnd) != FALSE, r.maximized);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ::GetWindowPlacement(hwnd, &placement);
    EXPECT_EQ(as_place(placement.rcNormalPosition), r.expected);
    if (!r.maximized) {
      EXPECT_EQ(as_place(frame_of(hwnd)), r.expected);
    }
    // Closed maximised, it says so and keeps the rectangle it returns to.
    ::DestroyWindow(hwnd);
    EXPECT_EQ(quit_status(), 0);
    window.reset();
    EXPECT_EQ(read_window_place(to_utf8(place_file(services).wstring())), (window_place{r.expected, r.maximized}));
  }
  environment_given = &env;
  std::filesystem::remove(place_file(services));
}

std::optional<int> quit_status() {
  testing::run_messages_until([] {
    MSG message{};
    return ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
  });
  MSG message{};
  if (::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) == FALSE) return std::nullopt;
  return static_cast<int>(message.wParam);
}

TEST_F(Shell, WhenTheBrowserProcessEndsTheWindowMakesANewWebViewUnderTheSameRule) {
  build_ok();
  HWND hwnd = window->hwnd();
  const std::vector<std::wstring> start{L"https://quillane.example/?qx_client=desktop"};
  // A page process that dies counts towards the same loop as the browser's.
  view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);

  // The runtime has closed the view: environment, controller and view are made again, wired
  // as before, and the application address loaded once the scripts are in.
  view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(testing::run_messages_until([this] { return !restarted.empty() && !restarted[0]->view.navigated.empty(); }));
  EXPECT_EQ(environments_asked, 2);
  auto& again = *restarted[0];
  EXPECT_EQ(again.control.parent, hwnd);
  EXPECT_EQ(again.view.navigated, start);
  EXPECT_EQ(again.view.scripts_at_navigation, std::vector<std::size_t>{6});
  EXPECT_EQ(again.view.scripts, view.scripts);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  EXPECT_EQ(again.control.bounds.right, client.right);
  const auto outside = again.view.navigate_top(L"https://elsewhere.example/");
  EXPECT_TRUE(outside.cancelled);
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://elsewhere.example/"});
  EXPECT_TRUE(again.view.launch_external(L"mailto:a@b").cancelled);
  // The new view is the window's as the first was: the application's colour until the page
  // paints, the keyboard (the window is in front), Tab going round inside the page; the closed
  // view's handlers are gone with it.
  const rgb_colour colour = config.background_colour;
  EXPECT_EQ(again.control.background.R, colour.red);
  EXPECT_EQ(again.control.background.G, colour.green);
  EXPECT_EQ(again.control.background.B, colour.blue);
  EXPECT_TRUE(again.control.page_focused);
  again.control.focus_moves.clear();
  again.control.tab_out_of_page(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
  EXPECT_TRUE(again.control.page_focused);
  EXPECT_EQ(again.control.focus_moves, std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON>{COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT});
  EXPECT_EQ(control.move_focus_requested.size(), 0u);
  EXPECT_EQ(again.control.visibility_state(), "visible");
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  EXPECT_TRUE(reported.empty());

  // The third end within a minute: the user is told and the program ends with a failure.
  again.view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(testing::run_messages_until([this] { return !reported.empty(); }));
  EXPECT_EQ(environments_asked, 2);
  EXPECT_EQ(reported_what, std::vector<std::wstring>{std::wstring(web_view_keeps_closing)});
  EXPECT_EQ(reported, std::vector<std::string>{"its browser process ended 3 times within a minute"});
  EXPECT_EQ(quit_status(), 1);
  EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(Shell, AWebViewThatCannotBeMadeAgainEndsTheProgram) {
  build_ok();
  HWND hwnd = window->hwnd();
  restart_returns = E_ACCESSDENIED;
  view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(testing::run_messages_until([this] { return !reported.empty(); }));
  EXPECT_EQ(reported_what, std::vector<std::wstring>{std::wstring(web_view_not_reopened)});
  EXPECT_EQ(reported, std::vector<std::string>{"the web view environment cannot be created (0x80070005)"});
  EXPECT_EQ(quit_status(), 1);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(environments_asked, 3);  // the first, and two tries at a new one
}

TEST_F(Shell, AFailedRebuildIsTriedOnceMoreFromANewEnvironmentUnlessTheFolderIsHeldOtherwise) {
  // The IDL (CreateCoreWebView2Controller): try again on failure, from a new environment,
  // unless the error is ERROR_INVALID_STATE (the data folder in use with other options).
  build_ok();
  HWND hwnd = window->hwnd();
  restart_results = {E_FAIL};
  view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(testing::run_messages_until([this] { return !restarted.empty() && !restarted[0]->view.navigated.empty(); }));
  EXPECT_EQ(environments_asked, 3);
  EXPECT_TRUE(reported.empty());
  EXPECT_TRUE(::IsWindow(hwnd));

  restart_results = {HRESULT_FROM_WIN32(ERROR_INVALID_STATE), S_OK};
  restarted[0]->view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(testing::run_messages_until([this] { return !reported.empty(); }));
  EXPECT_EQ(environments_asked, 4);
  EXPECT_EQ(restarted.size(), 1u);
  EXPECT_EQ(quit_status(), 1);
  EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(Shell, TheFirstPageLoadsOnlyOnceTheRuntimeHasTakenItsScripts) {
  build_ok();
  ASSERT_EQ(view.navigated.size(), 1u);
  EXPECT_EQ(view.scripts_at_navigation[0], 6u);
}

TEST_F(Shell, AScriptTheRuntimeRefusesLateEndsTheStart) {
  const std::string refused[] = {"the prototype freezing script was refused (0x80004005)",
                                 "the command channel's script was refused (0x80004005)",
                                 "the page script was refused (0x80004005)",
                                 "the navigation watch was refused (0x80004005)",
                                 "the service worker notifications script was refused (0x80004005)",
                                 "the badge script was refused (0x80004005)"};
  std::vector<std::unique_ptr<testing::restarted_runtime>> runtimes;
  for (std::size_t failing = 0; failing < 6; ++failing) {
    runtimes.push_back(std::make_unique<testing::restarted_runtime>());
    runtimes.back()->view.script_failures = {{failing, E_FAIL}};
    environment_given = &runtimes.back()->env;
    const auto built = build();
    ASSERT_FALSE(built) << failing;
    EXPECT_EQ(built.error().message, refused[failing]);
    EXPECT_TRUE(runtimes.back()->view.navigated.empty());
  }
}

// The windows of this thread that can be seen.
int visible_windows() {
  int count = 0;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM counted) -> BOOL {
        if (::IsWindowVisible(window) != FALSE) ++*reinterpret_cast<int*>(counted);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

TEST_F(Shell, AWindowOpenedBlankAndMovedLaterIsTakenLikeANewWindowsAddress) {
  build_ok();
  const int seen = visible_windows();
  struct row {
    const wchar_t* opened;
    const wchar_t* moved_to;
    std::vector<std::wstring> loaded_here;
    std::vector<std::string> opened_outside;
  };
  const row rows[] = {
      {L"", L"https://quillane.example/other", {L"https://quillane.example/other"}, {}},
      {L"about:blank", L"https://elsewhere.example/x?y#z", {}, {"https://elsewhere.example/x?y#z"}},
      {L"", L"mailto:someone@quillane.example", {}, {}},
      {L"", L"quillane-notify://show?title=x", {}, {}},
      {L"", L"quillane://localhost/", {}, {}},
      {L"", L"file:///C:/Windows/win.ini", {}, {}},
  };
  for (const auto& r : rows) {
    const std::string name = to_utf8(r.moved_to);
    view.navigated.clear();
    opener.opened.clear();
    const auto opened = view.open_window(r.opened);
    EXPECT_TRUE(opened.handled) << name;
    ASSERT_TRUE(opened.new_window_given) << name;
    auto& hidden = env.made.back()->control;
    EXPECT_NE(hidden.parent, window->hwnd()) << name;
    EXPECT_FALSE(::IsWindowVisible(hidden.parent)) << name;
    // The window's own blank start is no navigation of the page's.
    EXPECT_FALSE(testing::web_view::assign_location(opened, L"about:blank")->cancelled) << name;
    EXPECT_TRUE(hidden.view().launch_external(L"mailto:someone@quillane.example").cancelled) << name;
    // A frame the opener writes into its blank page is held to the window's rules.
    EXPECT_FALSE(hidden.view().navigate_frame(L"mailto:someone@quillane.example", true)) << name;
    EXPECT_TRUE(hidden.view().navigate_frame(L"data:text/html,x")) << name;
    EXPECT_EQ(hidden.view().external_asked, std::vector<std::wstring>{L"mailto:someone@quillane.example"}) << name;

    const auto moved = testing::web_view::assign_location(opened, r.moved_to);
    ASSERT_TRUE(moved) << name;
    EXPECT_TRUE(moved->cancelled) << name;
    EXPECT_EQ(view.navigated, r.loaded_here) << name;
    EXPECT_EQ(opener.opened, r.opened_outside) << name;
    // Once: a second move of the same window goes nowhere.
    EXPECT_TRUE(testing::web_view::assign_location(opened, L"https://elsewhere.example/again")->cancelled) << name;
    EXPECT_EQ(view.navigated, r.loaded_here) << name;
    EXPECT_EQ(opener.opened, r.opened_outside) << name;
    // Then it is closed, having shown nothing.
    EXPECT_TRUE(testing::run_messages_until([&hidden] { return hidden.closed; })) << name;
    EXPECT_FALSE(::IsWindow(hidden.parent)) << name;
    EXPECT_EQ(hidden.view().loaded, std::vector<std::wstring>{L"about:blank"}) << name;
    EXPECT_EQ(visible_windows(), seen) << name;
  }
  EXPECT_TRUE(notifications.shown.empty());
}

TEST_F(Shell, BlankWindowsWithoutAGestureAreTheRuntimesDummyAndOnlyTheLatestIsKept) {
  build_ok();
  const auto unasked = view.open_window(L"", false);
  EXPECT_TRUE(unasked.handled);
  EXPECT_FALSE(unasked.new_window_given);
  EXPECT_FALSE(testing::web_view::assign_location(unasked, L"https://quillane.example/other").has_value());
  EXPECT_TRUE(env.made.empty());

  // A window the page opened and never moved gives way to the next one.
  const auto first = view.open_window(L"");
  ASSERT_TRUE(first.new_window_given);
  const auto second = view.open_window(L"about:blank");
  ASSERT_TRUE(second.new_window_given);
  ASSERT_EQ(env.made.size(), 2u);
  EXPECT_TRUE(env.made[0]->control.closed);
  EXPECT_FALSE(env.made[1]->control.closed);
  testing::web_view::assign_location(first, L"https://quillane.example/first");  // closed: goes nowhere
  testing::web_view::assign_location(second, L"https://quillane.example/second");
  EXPECT_EQ(view.navigated, (std::vector<std::wstring>{L"https://quillane.example/?qx_client=desktop",
                                                       L"https://quillane.example/second"}));
}

// A frame has the engine's own Notification; the desktop hears only the bridge.
TEST_F(Shell, NoFrameGetsTheRuntimesOwnNotificationsAndOtherPermissionsKeepTheirQuestion) {
  build_ok();
  for (const wchar_t* document : {L"https://quillane.example/", L"about:blank", L"https://otro.example/marco"}) {
    EXPECT_EQ(view.permission_asked(document, COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS),
              COREWEBVIEW2_PERMISSION_STATE_DENY)
        << to_utf8(document);
  }
  EXPECT_TRUE(view.runtime_prompts.empty()) << "the runtime's own notification prompt";
  EXPECT_EQ(view.permission_asked(L"https://quillane.example/", COREWEBVIEW2_PERMISSION_KIND_CAMERA),
            COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
  EXPECT_EQ(view.runtime_prompts, std::vector<COREWEBVIEW2_PERMISSION_KIND>{COREWEBVIEW2_PERMISSION_KIND_CAMERA});
}

TEST_F(Shell, NoLinkStartsAnotherProgram) {
  build_ok();
  // Schemes that programs register with the system: the navigation rules already cancel every
  // navigation to one, and should any get past them, the launch itself is refused.
  for (const wchar_t* address : {L"mailto:someone@quillane.example", L"tel:+34900000000",
                                 L"zoommtg://join?confno=1", L"ms-settings:privacy"}) {
    EXPECT_TRUE(view.launch_external(address).cancelled) << to_utf8(address);
  }
  EXPECT_TRUE(view.launched.empty());
}

TEST_F(Shell, LocalContentIsThePageWithAFreshNonceEachTime) {
  build_ok();
  ASSERT_EQ(view.resource_filters.size(), 1u);
  EXPECT_EQ(view.resource_filters[0], L"quillane:*");

  const auto stored = AssetTable(embedded_assets()).lookup("/index.html");
  ASSERT_TRUE(stored);
  std::vector<std::string> nonces;
  for (const wchar_t* address : {L"quillane://localhost/", L"quillane://localhost/index.html",
                                 L"quillane://localhost/scripts/app.js"}) {
    const auto* response = view.request(address);
    ASSERT_NE(response, nullptr) << to_utf8(address);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("Content-Type"), "text/html");
    const std::string nonce = nonce_in_body(response->body);
    ASSERT_EQ(nonce.size(), 24u);
    EXPECT_EQ(response->header("Content-Security-Policy"),
              "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-" + nonce +
                  "'; img-src 'self' data:; script-src 'self'");
    std::string expected = *stored;
    expected.replace(expected.find(style_nonce_placeholder), style_nonce_placeholder.size(), nonce);
    EXPECT_EQ(response->body, expected);
    nonces.push_back(nonce);
  }
  EXPECT_NE(nonces[0], nonces[1]);
  EXPECT_NE(nonces[1], nonces[2]);
  // Requests of other schemes are the network's: no answer from the shell.
  EXPECT_EQ(view.request(L"https://quillane.example/"), nullptr);
}

// The reply as JSON, so that member order plays no part; null when there is none.
nlohmann::json reply_of(const std::optional<std::string>& text) {
  return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
}

TEST_F(Shell, CommandCallsFromRemotePagesAreRefused) {
  build_ok();
  const std::wstring call = LR"({"id":7,"command":"window:title","args":{}})";
  struct row {
    const wchar_t* sender;
    const wchar_t* shown;
    std::string reply;
  };
  const row rows[] = {
      {L"quillane://localhost/", L"quillane://localhost/", R"({"id":7,"ok":true,"value":"Montavel Quillane"})"},
      {L"https://quillane.example/", L"https://quillane.example/", R"({"id":7,"ok":false,"error":"command not allowed: window:title"})"},
      // Local content that is being replaced, or a page that claims to be: both must be local.
      {L"quillane://localhost/", L"https://quillane.example/", R"({"id":7,"ok":false,"error":"command not allowed: window:title"})"},
      {L"https://quillane.example/", L"quillane://localhost/", R"({"id":7,"ok":false,"error":"command not allowed: window:title"})"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(reply_of(view.message(r.sender, r.shown, call)), nlohmann::json::parse(r.reply))
        << to_utf8(r.sender) << " in " << to_utf8(r.shown);
  }
  // Granted commands run for local content; setters are not granted to anyone.
  EXPECT_EQ(reply_of(view.message(L"quillane://localhost/", L"quillane://localhost/",
                         LR"({"id":"a","command":"app:name"})")),
            nlohmann::json::parse(R"({"id":"a","ok":true,"value":"Quillane"})"));
  EXPECT_EQ(reply_of(view.message(L"quillane://localhost/", L"quillane://localhost/",
                         LR"({"id":1,"command":"window:set-title","args":{"title":"x"}})")),
            nlohmann::json::parse(R"({"id":1,"ok":false,"error":"command not allowed: window:set-title"})"));
  // What is not a call at all.
  EXPECT_EQ(reply_of(view.message(L"quillane://localhost/", L"quillane://localhost/", std::nullopt)),
            nlohmann::json::parse(R"({"id":null,"ok":false,"error":"malformed command call"})"));
  EXPECT_EQ(reply_of(view.message(L"quillane://localhost/", L"quillane://localhost/", std::wstring(70000, L'['))),
            nlohmann::json::parse(R"({"id":null,"ok":false,"error":"malformed command call"})"));
  wchar_t title[64] = {};
  ::GetWindowTextW(window->hwnd(), title, 64);
  EXPECT_STREQ(title, L"Montavel Quillane");
}

TEST_F(Shell, BridgeAddressesArriveAsWebMessagesAndNotifyWithoutAReply) {
  build_ok();
  const std::wstring page = L"https://quillane.example/?qx_client=desktop";
  EXPECT_EQ(view.message(page, page, L"quillane-notify://show?title=Hola&body=Nuevo%20mensaje"), std::nullopt);
  ASSERT_EQ(notifications.shown.size(), 1u);
  EXPECT_EQ(notifications.shown[0].title, "Hola");
  EXPECT_EQ(notifications.shown[0].body, "Nuevo mensaje");

  // A message is never a way to the browser or a navigation: other addresses are no bridge
  // addresses, and as command calls they are malformed.
  notifications.shown.clear();
  for (const wchar_t* text : {L"https://elsewhere.example/", L"mailto:a@b", L"quillane-notifyx://show?title=x"}) {
    EXPECT_EQ(reply_of(view.message(page, page, text)),
              nlohmann::json::parse(R"({"id":null,"ok":false,"error":"malformed command call"})"))
        << to_utf8(text);
  }
  EXPECT_EQ(view.message(page, page, L"quillane-notify://[/show?title=x"), std::nullopt);  // taken; unparsable, dropped
  EXPECT_TRUE(notifications.shown.empty());
  EXPECT_TRUE(opener.opened.empty());
}

// The page side of the navigation watch, as tests/js shows the script to behave: when the
// shell has installed it in the top document, a navigation the pattern does not match is
// cancelled in the page and its address posted by the document the view shows, with the
// watch's secret and whether the user started it (the navigate event's userInitiated).
void watch_as_the_page_would(testing_double& view) {
  const std::string secret = watch_secret(view);
  const std::wstring installed = to_wide(top_level_navigation_watch(builder_policy(), secret));
  bool found = false;
  for (const auto& script : view.scripts) found = found || script == installed;
  ASSERT_TRUE(found) << "the top document has no navigation watch";
  const std::regex allowed(plainly_allowed_pattern(builder_policy()), std::regex::ECMAScript);
  view.navigate_listener = [&view, allowed, secret](const std::wstring& uri, bool by_user) {
    if (std::regex_search(to_utf8(uri), allowed)) return false;
    const std::wstring text = to_wide(std::string(leave_message_prefix) + secret) + (by_user ? L"1" : L"0") + uri;
    view.message(view.source, view.source, text);
    return true;
  };
}

TEST_F(Shell, TheTopDocumentsOwnNavigationsAreSettledInThePageBeforeAnythingLeavesIt) {
  build_ok();
  view.source = L"https://quillane.example/?qx_client=desktop";
  // What the runtime does on its own: the page is asked to be left, and the request has gone
  // before NavigationStarting cancels it.
  EXPECT_FALSE(view.page_navigates(L"https://una-vez.example/token", true));
  EXPECT_EQ(view.asked_to_leave, std::vector<std::wstring>{L"https://una-vez.example/token"});
  EXPECT_EQ(view.requests_sent, std::vector<std::wstring>{L"https://una-vez.example/token"});
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://una-vez.example/token"});
  view.asked_to_leave.clear();
  view.requests_sent.clear();
  opener.opened.clear();

  watch_as_the_page_would(view);
  // An outside link: the browser has it once, the page is never asked and nothing is sent.
  EXPECT_FALSE(view.page_navigates(L"https://una-vez.example/token", true));
  EXPECT_FALSE(view.page_navigates(L"https://quillane.example.evil.example/", true));
  EXPECT_EQ(opener.opened,
            (std::vector<std::string>{"https://una-vez.example/token", "https://quillane.example.evil.example/"}));
  // Addresses nothing may open.
  EXPECT_FALSE(view.page_navigates(L"data:text/html,hola", false));
  EXPECT_FALSE(view.page_navigates(L"file:///C:/Windows/win.ini", true));
  EXPECT_TRUE(view.asked_to_leave.empty());
  EXPECT_TRUE(view.requests_sent.empty());
  EXPECT_TRUE(view.loaded.empty());
  EXPECT_EQ(opener.opened.size(), 2u);
  EXPECT_TRUE(view.posted.empty());  // the watch's messages get no reply

  // The application's own addresses load as always.
  EXPECT_TRUE(view.page_navigates(L"https://api.quillane.example/informe", true));
  EXPECT_TRUE(view.page_navigates(L"about:blank", false));
  EXPECT_EQ(view.loaded, (std::vector<std::wstring>{L"https://api.quillane.example/informe", L"about:blank"}));

  // A scheme that fetches nothing (another program's, the bridge's) fires the navigate event
  // too (measured in Chromium, tests/chromium): the watch settles it, the page is never asked,
  // and the rules refuse it or take it as the bridge's. The page script never sends its
  // notifications this way.
  view.asked_to_leave.clear();
  view.requests_sent.clear();
  EXPECT_FALSE(view.page_navigates(L"mailto:alguien@example.net", true));
  EXPECT_FALSE(view.page_navigates(L"quillane-notify://show?title=Hola&body=x", false));
  EXPECT_TRUE(view.asked_to_leave.empty());
  EXPECT_TRUE(view.requests_sent.empty());
  EXPECT_EQ(notifications.shown.size(), 1u);
  EXPECT_EQ(opener.opened.size(), 2u);
  EXPECT_TRUE(view.launched.empty());
}

TEST_F(Shell, LeaveMessagesAreTakenOnlyFromTheApplicationsShownDocument) {
  build_ok();
  const std::wstring page = L"https://quillane.example/?qx_client=desktop";
  const std::string secret = watch_secret(view);
  const std::wstring leave = to_wide(std::string(leave_message_prefix) + secret);
  const std::wstring bare = to_wide(std::string(leave_message_prefix));
  struct row {
    std::wstring sender;
    std::wstring shown;
    std::wstring text;
    bool opens;
  };
  const row rows[] = {
      {page, page, leave + L"1https://elsewhere.example/a", true},
      {page, page, leave + L"0https://elsewhere.example/b", true},
      // A single-page application that changed its address an instant before (pushState, a
      // fragment): the same origin, which is what the policy decides on.
      {L"https://quillane.example/antes", page, leave + L"1https://elsewhere.example/c", true},
      {page + L"#editor", page, leave + L"1https://elsewhere.example/c2", true},
      // A message from a document of another origin than the one the view shows now.
      {L"https://api.quillane.example/", page, leave + L"1https://elsewhere.example/c3", false},
      {L"http://quillane.example/", page, leave + L"1https://elsewhere.example/c4", false},
      {L"https://quillane.example:8443/", page, leave + L"1https://elsewhere.example/c5", false},
      // A document of no page of the application's (only the top document's messages come here).
      {L"https://elsewhere.example/", L"https://elsewhere.example/", leave + L"1https://elsewhere.example/d", false},
      // Not a leave message of the watch's form, or no address.
      {page, page, leave + L"xhttps://elsewhere.example/e", false},
      {page, page, leave + L"1no es una direccion", false},
      {page, page, leave, false},
      {page, page, leave + L"1https://elsewhere.example/" + std::wstring(2 * 1024 * 1024, L'a'), false},
      // A page script posting the watch's form itself: without the secret, or with a wrong one,
      // it is the page's word only.
      {page, page, bare + L"1https://elsewhere.example/f", false},
      {page, page, bare + L"0https://elsewhere.example/g", false},
      {page, page, bare + to_wide(secret.substr(1)) + L"1https://elsewhere.example/h", false},
      {page, page, bare + to_wide(std::string(secret.size(), 'A')) + L"1https://elsewhere.example/i", false},
  };
  for (const auto& r : rows) {
    opener.opened.clear();
    // Each row on a fresh press, so that only the message itself decides.
    view.page_navigates(L"https://quillane.example/", true);
    EXPECT_EQ(view.message(r.sender, r.shown, r.text), std::nullopt) << to_utf8(r.text);
    EXPECT_EQ(opener.opened.size(), r.opens ? 1u : 0u) << to_utf8(r.sender) << " " << to_utf8(r.text);
  }
  // An allowed address is let through by the watch itself; a message naming one moves nothing.
  const std::size_t navigations = view.navigated.size();
  EXPECT_EQ(view.message(page, page, leave + L"1https://quillane.example/otra"), std::nullopt);
  EXPECT_EQ(view.navigated.size(), navigations);
}

// The watch cancels in the page what NavigationStarting would have counted as a press; its own
// word for one is the navigate event's userInitiated, true only for a link the user followed or
// a form the user submitted (HTML Standard, NavigateEvent), never for a script's navigation.
TEST_F(Shell, EachLinkTheUserFollowsOutHandsOverOneAddressAndAScriptsFloodOne) {
  build_ok();
  view.source = L"https://quillane.example/?qx_client=desktop";
  watch_as_the_page_would(view);
  // Before any press, a script's flood hands over the one address without a gesture.
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(view.page_navigates(L"https://elsewhere.example/" + std::to_wstring(i), false));
  }
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://elsewhere.example/0"});

  opener.opened.clear();
  EXPECT_FALSE(view.page_navigates(L"https://elsewhere.example/uno", true));
  EXPECT_FALSE(view.page_navigates(L"https://elsewhere.example/dos", true));
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://elsewhere.example/uno", "https://elsewhere.example/dos"}));

  // A script sending the page out again and again: the press of the last link is used up.
  opener.opened.clear();
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(view.page_navigates(L"https://elsewhere.example/" + std::to_wstring(i), false));
  }
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_TRUE(view.asked_to_leave.empty());
}

// ITaskbarList3 (Microsoft Learn, Remarks): the button must exist, and its TaskbarButtonCreated
// message have arrived, before any call about it; the double refuses earlier calls.
TEST_F(Shell, TheBadgeGoesOnTheTaskbarButtonOnceItExistsAndComesBackWithIt) {
  build_ok();
  HWND hwnd = window->hwnd();
  const std::wstring page = L"https://quillane.example/?qx_client=desktop";
  const std::wstring badge = to_wide(std::string(badge_message_prefix) + badge_secret(view));
  EXPECT_TRUE(taskbar.initialised);
  // No reply: the page's promise has resolved already.
  EXPECT_EQ(view.message(page, page, badge + L"7"), std::nullopt);
  EXPECT_TRUE(taskbar.shown.empty());
  EXPECT_EQ(taskbar.refused, 0) << "a call before the button existed";

  taskbar.make_button(hwnd);
  auto now = taskbar.current(hwnd);
  ASSERT_TRUE(now && now->icon);
  EXPECT_EQ(now->description, L"7 avisos sin leer");
  EXPECT_EQ(now->icon->width, ::GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(now->icon->height, ::GetSystemMetrics(SM_CXSMICON));

  // Quick changes go out paced, the last one in the end.
  view.message(page, page, badge + L"150");
  view.message(page, page, badge + L"1");
  EXPECT_TRUE(testing::run_messages_until([&] { return taskbar.current(hwnd)->description == L"1 aviso sin leer"; }));
  EXPECT_LE(taskbar.shown.size(), 3u);

  // Explorer starts again: a new, bare button, and the badge goes back on it.
  const std::size_t before = taskbar.shown.size();
  taskbar.explorer_restarts(hwnd);
  ASSERT_EQ(taskbar.shown.size(), before + 1);
  EXPECT_EQ(taskbar.current(hwnd)->description, L"1 aviso sin leer");

  // Cleared: the overlay goes, with no description.
  view.message(page, page, badge + L"0");
  EXPECT_TRUE(testing::run_messages_until([&] { return !taskbar.current(hwnd)->icon; }));
  EXPECT_FALSE(taskbar.current(hwnd)->described);
  EXPECT_EQ(taskbar.refused, 0);
}

TEST_F(Shell, BadgeMessagesCountOnlyFromTheApplicationsShownDocumentWithTheSecret) {
  build_ok();
  HWND hwnd = window->hwnd();
  taskbar.make_button(hwnd);
  const std::wstring page = L"https://quillane.example/?qx_client=desktop";
  const std::string secret = badge_secret(view);
  const std::wstring badge = to_wide(std::string(badge_message_prefix) + secret);
  const std::wstring bare = to_wide(std::string(badge_message_prefix));
  struct row {
    std::wstring sender;
    std::wstring shown;
    std::wstring text;
  };
  const row rows[] = {
      // A document of another origin than the one shown; the API host's; the program's own
      // local content.
      {L"https://api.quillane.example/", page, badge + L"3"},
      {L"https://api.quillane.example/", L"https://api.quillane.example/", badge + L"3"},
      {L"quillane://localhost/", L"quillane://localhost/", badge + L"3"},
      // A page script posting the form itself.
      {page, page, bare + L"3"},
      {page, page, bare + to_wide(std::string(secret.size(), 'A')) + L"3"},
      {page, page, bare + to_wide(secret.substr(1)) + L"3"},
      // Not a request the badge script sends.
      {page, page, badge + L"-3"},
      {page, page, badge + L"3.5"},
      {page, page, badge + L"03"},
      {page, page, badge + L"9007199254740992"},
      {page, page, badge + L"3" + std::wstring(100000, L'0')},
      {page, page, badge},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(view.message(r.sender, r.shown, r.text), std::nullopt) << to_utf8(r.text.substr(0, 80));
  }
  EXPECT_TRUE(taskbar.shown.empty());
  // The program's command channel never took them for calls.
  EXPECT_TRUE(view.posted.empty());

  // From the application, even when it changed its address an instant before.
  view.message(L"https://quillane.example/bandeja#nuevo", page, badge + L"3");
  ASSERT_EQ(taskbar.shown.size(), 1u);
  EXPECT_EQ(taskbar.shown[0].description, L"3 avisos sin leer");
  view.message(page, page, badge + L"marca");
  EXPECT_TRUE(testing::run_messages_until([&] { return taskbar.current(hwnd)->description == L"Hay novedades"; }));
}

TEST(TaskbarBadge, TheOverlayIsARedDiscWithTheNumberInWhiteAndNinetyNinePlusAboveNinetyNine) {
  const auto white = [](const testing::icon_copy& icon) {
    int count = 0;
    for (const auto p : icon.pixels) {
      if (testing::icon_copy::alpha(p) == 255 && (p & 0xff) > 200 && ((p >> 8) & 0xff) > 200 && ((p >> 16) & 0xff) > 200) {
        ++count;
      }
    }
    return count;
  };
  const auto draw = [](const app_badge& badge, int size) { return testing::copy_icon(draw_badge_icon(badge, size).get()); };
  EXPECT_EQ(draw_badge_icon(app_badge{}, 16), nullptr);
  for (const int size : {16, 20, 32}) {
    const auto seven = draw(app_badge{app_badge::kind::count, 7}, size);
    const auto ninety_nine = draw(app_badge{app_badge::kind::count, 99}, size);
    const auto hundred = draw(app_badge{app_badge::kind::count, 100}, size);
    const auto many = draw(app_badge{app_badge::kind::count, 123456}, size);
    const auto flag = draw(app_badge{app_badge::kind::flag, 0}, size);
    for (const auto* icon : {&seven, &ninety_nine, &hundred, &many, &flag}) {
      ASSERT_TRUE(*icon) << size;
      EXPECT_EQ((*icon)->width, size);
      EXPECT_EQ((*icon)->height, size);
      // A disc: clear corners, an opaque middle.
      EXPECT_EQ(testing::icon_copy::alpha((*icon)->at(0, 0)), 0);
      EXPECT_EQ(testing::icon_copy::alpha((*icon)->at(size - 1, size - 1)), 0);
      EXPECT_EQ(testing::icon_copy::alpha((*icon)->at(size / 2, size / 2)), 255);
    }
    EXPECT_EQ(white(*flag), 0) << "a badge without a number is the disc alone";
    EXPECT_GT(white(*seven), 0) << size;
    EXPECT_GT(white(*hundred), 0) << size;
    EXPECT_NE(seven->pixels, ninety_nine->pixels);
    EXPECT_NE(ninety_nine->pixels, hundred->pixels);
    // "99+" for every count above 99.
    EXPECT_EQ(hundred->pixels, many->pixels);
  }
}

TEST_F(Shell, AMissingRuntimeShowsTheDialogBeforeTheBuildFails) {
  runtime_installed = false;
  const auto built = build();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "the WebView2 runtime is not installed (0x80070002)");
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(environments_asked, 0);
}

TEST_F(Shell, EnvironmentCreationFailsByItsReturnOrByItsCompletion) {
  struct row {
    HRESULT returns;
    HRESULT completes;
    std::string message;
    int dialogs;
  };
  const row rows[] = {
      // Wine with no runtime: a failing return, and the handler is never called.
      {runtime_not_found, S_FALSE, "the web view environment cannot be created (0x80070002)", 1},
      {E_ACCESSDENIED, S_FALSE, "the web view environment cannot be created (0x80070005)", 0},
      {S_OK, runtime_not_found, "the web view environment cannot be created (0x80070002)", 1},
      {S_OK, E_FAIL, "the web view environment cannot be created (0x80004005)", 0},
      // A runtime whose installation was removed is a missing runtime.
      {S_OK, HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED), "the web view environment cannot be created (0x8007064E)", 1},
  };
  for (const auto& r : rows) {
    dialogs = 0;
    create_returns = r.returns;
    completion_result = r.completes;
    const auto built = build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, r.message);
    EXPECT_EQ(dialogs, r.dialogs) << r.message;
  }
  // No window is left behind.
  EXPECT_EQ(::FindWindowW(class_name, nullptr), nullptr);
}

TEST_F(Shell, AControllerThatFailsEndsTheBuild) {
  env.controller_result = E_FAIL;
  const auto built = build();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "the web view cannot be created (0x80004005)");
  EXPECT_EQ(dialogs, 0);
}

// What a modal loop (a window being moved, a message box) does with the thread's messages:
// dispatches each to its window; a message for no window goes nowhere.
void run_messages() {
  MSG message{};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

TEST_F(Shell, ThePageHasTheKeyboardWheneverTheWindowComesForward) {
  build_ok();
  HWND hwnd = window->hwnd();
  // Shown: the page takes the keyboard without a click.
  EXPECT_TRUE(control.page_focused);
  EXPECT_FALSE(control.focus_moves.empty());

  // Back from another window (Alt+Tab).
  const unique_window other(::CreateWindowExW(0, class_name, L"otra", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200,
                                              nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr));
  ASSERT_TRUE(other);
  ::SetForegroundWindow(other.get());
  run_messages();
  control.focus_leaves_page();
  ::SetForegroundWindow(hwnd);
  run_messages();
  EXPECT_EQ(::GetForegroundWindow(), hwnd);
  EXPECT_TRUE(control.page_focused) << "activation";

  // The window itself given the focus (the page's own window would hold it, not the frame).
  ::SetFocus(nullptr);
  control.focus_leaves_page();
  ::SetFocus(hwnd);
  run_messages();
  EXPECT_TRUE(control.page_focused) << "focus";

  // Raised by a second launch or a notification's click: a message to the window, which a
  // modal loop delivers too, restores it and focuses the page even when it is in front already.
  for (const bool minimised : {true, false}) {
    if (minimised) ::ShowWindow(hwnd, SW_MINIMIZE);
    run_messages();
    control.focus_leaves_page();
    ::PostMessageW(hwnd, raise_window_message, 0, 0);
    run_messages();
    EXPECT_FALSE(::IsIconic(hwnd)) << minimised;
    EXPECT_TRUE(control.page_focused) << minimised;
  }

  // Tab past the last element comes round to the first, Shift+Tab before the first to the last.
  for (const auto direction : {COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT, COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS}) {
    control.focus_moves.clear();
    control.tab_out_of_page(direction);
    EXPECT_TRUE(control.page_focused) << direction;
    EXPECT_EQ(control.focus_moves, std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON>{direction});
  }
  window.reset();
  EXPECT_EQ(control.move_focus_requested.size(), 0u);
}

TEST_F(Shell, EveryHandlerOfTheViewGoesWithTheWindow) {
  // The handlers refer to the window and its host: the runtime must never call one after them.
  // The window lets its host go before the view is closed, so only the shell's own removal of
  // each token empties the lists here.
  build_ok();
  struct handlers_of {
    std::string event;
    std::size_t count;
    std::size_t while_open;
  };
  const auto handlers = [this] {
    return std::vector<handlers_of>{
        // The navigation rules' and the watch of the service's answers; the closing's and the
        // watch's completions.
        {"NavigationStarting", view.navigation_starting.size(), 2},
        {"NavigationCompleted", view.navigation_completed.size(), 2},
        {"ContentLoading", view.content_loading.size(), 1},
        {"DownloadStarting", view.download_starting.size(), 1},
        {"PermissionRequested", view.permission_requested.size(), 1},
        {"FrameNavigationStarting", view.frame_navigation_starting.size(), 1},
        {"NewWindowRequested", view.new_window_requested.size(), 1},
        {"WebResourceRequested", view.web_resource_requested.size(), 1},
        {"WebMessageReceived", view.web_message_received.size(), 1},
        {"ProcessFailed", view.process_failed.size(), 1},
        {"LaunchingExternalUriScheme", view.launching_external_scheme.size(), 1},
        {"ScriptDialogOpening", view.script_dialog_opening.size(), 1},
        {"MoveFocusRequested", control.move_focus_requested.size(), 1}};
  };
  for (const auto& h : handlers()) EXPECT_EQ(h.count, h.while_open) << h.event;
  window.reset();
  EXPECT_FALSE(view.closed);
  for (const auto& h : handlers()) EXPECT_EQ(h.count, 0u) << h.event;
}

TEST_F(Shell, AMinimisedWindowHidesThePage) {
  build_ok();
  HWND hwnd = window->hwnd();
  EXPECT_EQ(control.visibility_state(), "visible");
  struct step {
    int show;
    const char* state;
  };
  const step steps[] = {{SW_MINIMIZE, "hidden"}, {SW_RESTORE, "visible"}, {SW_MINIMIZE, "hidden"},
                        {SW_MAXIMIZE, "visible"}, {SW_MINIMIZE, "hidden"}, {SW_RESTORE, "visible"}};
  int changes = 0;
  for (const auto& s : steps) {
    ::ShowWindow(hwnd, s.show);
    run_messages();
    EXPECT_EQ(control.visibility_state(), s.state) << s.show;
    EXPECT_EQ(control.visibility_changes, ++changes) << "one visibilitychange per step";
  }
  // Resizing a shown window changes nothing.
  ::SetWindowPos(hwnd, nullptr, 0, 0, 1400, 900, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(control.visibility_changes, changes);
  // Dragged to a monitor of another scale, the window takes the rectangle the system suggests,
  // which keeps its content at the same logical size there.
  RECT suggested{60, 40, 60 + 1500, 40 + 950};
  ::SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  const RECT taken = frame_of(hwnd);
  EXPECT_EQ(as_place(taken), as_place(suggested));
  // The runtime is told of every move of the window, for its dialogs and accessibility.
  const int notices = control.position_notices;
  ::SetWindowPos(hwnd, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  run_messages();
  EXPECT_GT(control.position_notices, notices);
  // Minimised, the page keeps its size: no resize to nothing and no new layout on restore.
  const RECT before = control.bounds;
  ::ShowWindow(hwnd, SW_MINIMIZE);
  run_messages();
  EXPECT_EQ(control.bounds.right - control.bounds.left, before.right - before.left);
  EXPECT_EQ(control.bounds.bottom - control.bounds.top, before.bottom - before.top);
}

TEST_F(Shell, AWebViewMadeAgainWhileTheWindowIsMinimisedKeepsItsPageHiddenUntilRestored) {
  build_ok();
  HWND hwnd = window->hwnd();
  ::ShowWindow(hwnd, SW_MINIMIZE);
  run_messages();
  view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(testing::run_messages_until([this] { return !restarted.empty() && !restarted[0]->view.navigated.empty(); }));
  auto& again = *restarted[0];
  EXPECT_EQ(again.control.visibility_state(), "hidden");
  EXPECT_FALSE(again.control.page_focused);
  ::ShowWindow(hwnd, SW_RESTORE);
  run_messages();
  EXPECT_EQ(again.control.visibility_state(), "visible");
  EXPECT_TRUE(again.control.page_focused);
  EXPECT_TRUE(reported.empty());
}

TEST_F(Shell, NothingWhiteShowsBeforeThePage) {
  build_ok();
  const rgb_colour colour = config.background_colour;
  EXPECT_EQ(control.background.A, 255);
  EXPECT_EQ(control.background.R, colour.red);
  EXPECT_EQ(control.background.G, colour.green);
  EXPECT_EQ(control.background.B, colour.blue);
  // The window's own background, seen before the view exists and around it while resizing.
  LOGBRUSH brush{};
  ASSERT_NE(::GetObjectW(reinterpret_cast<HGDIOBJ>(::GetClassLongPtrW(window->hwnd(), GCLP_HBRBACKGROUND)),
                         sizeof brush, &brush),
            0);
  EXPECT_EQ(brush.lbColor, RGB(colour.red, colour.green, colour.blue));
  // The IDL: the colour set through the API can still flash white as the view starts; the
  // variable, set in the process before the environment is made, does not.
  wchar_t expected[9];
  ::swprintf(expected, 9, L"FF%02X%02X%02X", colour.red, colour.green, colour.blue);
  EXPECT_EQ(background_variable, expected);
}

TEST_F(Shell, EveryFailureToBuildIsToldToTheUserOnce) {
  struct row {
    HRESULT returns;
    HRESULT completes;
    HRESULT controller;
    int dialogs;
    bool reported;
  };
  constexpr HRESULT later = S_FALSE;  // the completion never comes
  const row rows[] = {
      {E_ACCESSDENIED, later, S_OK, 0, true},
      {S_OK, E_ACCESSDENIED, S_OK, 0, true},
      {S_OK, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), S_OK, 0, true},
      {S_OK, HRESULT_FROM_WIN32(ERROR_DISK_FULL), S_OK, 0, true},
      {S_OK, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), S_OK, 0, true},
      {S_OK, E_FAIL, S_OK, 0, true},
      {S_OK, S_OK, E_ABORT, 0, true},
      {S_OK, S_OK, E_UNEXPECTED, 0, true},
      {S_OK, S_OK, E_FAIL, 0, true},
      // A missing runtime is the runtime dialog's to tell, and only its.
      {runtime_not_found, later, S_OK, 1, false},
      {S_OK, runtime_not_found, S_OK, 1, false},
      {S_OK, HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED), S_OK, 1, false},
  };
  for (const auto& r : rows) {
    dialogs = 0;
    reported.clear();
    reported_what.clear();
    window_left_when_reported = false;
    create_returns = r.returns;
    completion_result = r.completes;
    env.controller_result = r.controller;
    const auto built = build();
    ASSERT_FALSE(built);
    const std::string what = built.error().message;
    EXPECT_EQ(dialogs, r.dialogs) << what;
    EXPECT_EQ(reported, r.reported ? std::vector<std::string>{what} : std::vector<std::string>{}) << what;
    EXPECT_EQ(reported_what, r.reported ? std::vector<std::wstring>{std::wstring(window_failed)} : std::vector<std::wstring>{})
        << what;
    EXPECT_FALSE(window_left_when_reported) << what;
  }
  runtime_installed = false;
  reported.clear();
  ASSERT_FALSE(build());
  EXPECT_TRUE(reported.empty());
}

TEST(FatalFailure, TheBoxSaysWhatFailedInSpanishWithTheErrorsDescription) {
  const std::wstring folder = L"C:\\Users\\lucia\\AppData\\Local\\com.montavel.quillane";
  struct row {
    std::string message;
    std::wstring says;
  };
  const row rows[] = {
      {"WebView2Loader.dll cannot be loaded (0x8007007E)", L"Falta el archivo WebView2Loader.dll"},
      {"WebView2Loader.dll cannot be loaded (0x800700C1)", L"WebView2Loader.dll que acompaña a quillane.exe está dañado"},
      {"WebView2Loader.dll lacks its entry points (0x8007007F)", L"está dañado"},
      {"the web view environment cannot be created (0x80070005)",
       L"No se puede escribir en la carpeta de datos de Quillane:\n" + folder},
      {"the web view environment cannot be created (0x80070070)", L"está lleno:\n" + folder},
      {"the web view environment cannot be created (0x8007139F)", L"con otra configuración:\n" + folder},
      {"the web view environment cannot be created (0x80070050)", L"no se puede crear:\n" + folder},
      {"the web view cannot be created (0x80004004)", L"se cerró mientras se abría la ventana"},
      {"the web view cannot be created (0x8000FFFF)", L"se cerró mientras se abría la ventana"},
      {"the configuration thread made nothing", L"Vuelva a abrir Quillane"},
  };
  for (const auto& r : rows) {
    const std::wstring text = fatal_failure_text(L"Quillane no se pudo iniciar.", failure{error_code::shell_failure, r.message}, folder);
    EXPECT_EQ(text.rfind(L"Quillane no se pudo iniciar.\n\n", 0), 0u) << r.message;
    EXPECT_NE(text.find(r.says), std::wstring::npos) << r.message;
    EXPECT_NE(text.find(L"Detalle: " + to_wide(r.message)), std::wstring::npos) << r.message;
  }
  // The code as the shell writes it, and nothing from text that only looks like one.
  EXPECT_EQ(hresult_in("x (0x80070005)"), E_ACCESSDENIED);
  EXPECT_EQ(hresult_in("x (0x8007007E)"), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  for (const char* text : {"x", "", "(0x8007007E", "x (0x8007007e)", "x (0xZZ07007E)", "x (80070005)"}) {
    EXPECT_EQ(hresult_in(text), std::nullopt) << text;
  }
  EXPECT_TRUE(means_runtime_missing(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  EXPECT_TRUE(means_runtime_missing(HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED)));
  EXPECT_FALSE(means_runtime_missing(E_ACCESSDENIED));
}

TEST(Balloon, ShowsTheProgramsIconLargeAndKeepsQuietTime) {
  HICON icon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
  const NOTIFYICONDATAW tray = tray_icon_data(nullptr, icon, L"Quillane");
  EXPECT_EQ(tray.uFlags & NIF_SHOWTIP, static_cast<UINT>(NIF_SHOWTIP)) << "version 4 hides the tip without it";
  EXPECT_EQ(tray.uVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));
  const NOTIFYICONDATAW balloon = balloon_data(nullptr, icon, L"Hola", L"Nuevo mensaje");
  EXPECT_EQ(balloon.dwInfoFlags, static_cast<DWORD>(NIIF_USER | NIIF_LARGE_ICON | NIIF_RESPECT_QUIET_TIME));
  EXPECT_EQ(balloon.hBalloonIcon, icon);
  EXPECT_STREQ(balloon.szInfoTitle, L"Hola");
  EXPECT_STREQ(balloon.szInfo, L"Nuevo mensaje");
}

}  // namespace
}  // namespace quillane::shell::win32
