#pragma once
// Windows only: the Linux desktop's notification service is all of gtk/desktop_services.h.
// Notifications as toasts of Windows.UI.Notifications under the application's identity (its
// AppUserModelID), reached through the Windows Runtime's activation functions. The notification
// service tries a toast first and shows a balloon when none can be shown.

#include <windows.h>
#include <inspectable.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <wrl/client.h>

#include "winrt_toast_abi.h"

namespace quillane::shell::win32 {

using Microsoft::WRL::ComPtr;

// The two activation functions of the Windows Runtime, by class name: the system's in the
// program (RoGetActivationFactory, RoActivateInstance), a double in tests.
struct winrt_activation {
  std::function<HRESULT(const wchar_t* class_name, REFIID iid, void** factory)> get_activation_factory;
  std::function<HRESULT(const wchar_t* class_name, IInspectable** instance)> activate_instance;
};

winrt_activation system_winrt_activation();

// Whether a toast of an unpackaged program can appear: a shortcut in the user's or the
// machine's Start menu carrying the identifier as its System.AppUserModel.ID. Without one
// Windows takes every toast and shows none ("notifications simply fail to appear ... and no
// exceptions are thrown": Microsoft Learn, "Send a local toast notification from a C++ WRL
// app"), so this is asked before each show. The system's is start_menu_shortcut_lookup().
using shortcut_lookup = std::function<bool(const std::wstring& app_id)>;
shortcut_lookup start_menu_shortcut_lookup();

// Shows toasts for one AppUserModelID. Used from one thread, which has COM, from the first
// show() on: the runtime's objects are made there and released by the destructor, which must run
// there too. A click on a toast (its Activated event, raised on a thread of the system's) calls
// `on_click` on that thread.
class toast_notifier {
 public:
  // `on_outcome`, when given, hears each toast's result: S_OK when the system took it.
  toast_notifier(std::wstring app_id, std::function<void()> on_click, winrt_activation activation = system_winrt_activation(),
                 std::function<void(HRESULT)> on_outcome = {}, shortcut_lookup shortcut = start_menu_shortcut_lookup());
  ~toast_notifier();
  toast_notifier(const toast_notifier&) = delete;
  toast_notifier& operator=(const toast_notifier&) = delete;

  // True when the system took the toast; false when it cannot be shown (the runtime's classes
  // are not registered, no shortcut carries the identity, any call failed): the caller falls back.
  bool show(const std::string& title, const std::string& body);
  // The result of the last show(): S_OK when the system took it, or why not.
  [[nodiscard]] HRESULT last_result() const noexcept { return m_last_result; }
  // Why the last show() showed no toast, for the log; empty when it did. "no_shortcut": no
  // Start-menu shortcut carries the identifier; "turned_off": the user or a policy turned the
  // application's notifications off (the notifier's Setting); "unavailable": the system has no
  // toast classes (Wine, say); "refused": a call failed.
  [[nodiscard]] std::string_view last_reason() const noexcept { return m_last_reason; }

  // What the notifier's Setting answers when toasts may appear (NotificationSetting.Enabled).
  static constexpr INT32 setting_enabled = 0;
  // The results that say so.
  static constexpr HRESULT no_shortcut = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  static constexpr HRESULT turned_off = HRESULT_FROM_WIN32(ERROR_CANCELLED);

 private:
  HRESULT try_show(const std::string& title, const std::string& body);

  struct shown_toast {
    ComPtr<winrt_abi::IToastNotification> toast;
    EventRegistrationToken activated{};
  };

  std::wstring m_app_id;
  std::function<void()> m_on_click;
  winrt_activation m_activation;
  std::function<void(HRESULT)> m_on_outcome;
  shortcut_lookup m_shortcut;
  HRESULT m_last_result = S_OK;
  std::string_view m_last_reason;
  bool m_unavailable = false;  // the runtime refused the notifier: no later toast can succeed
  ComPtr<winrt_abi::IToastNotifier> m_notifier;
  ComPtr<winrt_abi::IToastNotificationFactory> m_factory;
  // A toast raises Activated only while the program holds it: the latest ones are kept, those
  // the user can still click soon.
  static constexpr std::size_t kept_toasts = 16;
  std::array<shown_toast, kept_toasts> m_shown{};
  std::size_t m_shown_count = 0;
};

// The classic COM interface through which the system hands the program a click on one of its
// notifications in the notification centre (notificationactivationcallback.h of the Windows SDK;
// mingw-w64 has no header for it).
struct notification_user_input_data {
  LPCWSTR key;
  LPCWSTR value;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct INotificationActivationCallback : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR app_user_model_id, LPCWSTR invoked_args,
                                             const notification_user_input_data* data, ULONG count) = 0;
};
#pragma GCC diagnostic pop

// The program's class object for the ToastActivatorCLSID that its Start-menu shortcut names,
// registered on the calling thread (which runs the message loop) for as long as it lives. A click
// in the notification centre after the program ended starts it through COM (LocalServer32, with
// "-Embedding"), and the system then calls the object registered here: `on_activate` runs on this
// thread, as it does for a click while the program runs.
class toast_activator {
 public:
  toast_activator(const CLSID& clsid, std::function<void()> on_activate);
  ~toast_activator();
  toast_activator(const toast_activator&) = delete;
  toast_activator& operator=(const toast_activator&) = delete;
  [[nodiscard]] HRESULT result() const noexcept { return m_result; }

 private:
  DWORD m_cookie = 0;
  HRESULT m_result;
};

}  // namespace quillane::shell::win32

__CRT_UUID_DECL(quillane::shell::win32::INotificationActivationCallback, 0x53e31837, 0x6600, 0x4a81, 0x93, 0x95, 0x75,
                0xcf, 0xfe, 0x74, 0x6f, 0x94)
