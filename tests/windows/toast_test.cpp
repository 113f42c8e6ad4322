// The toast path against a double of the Windows Runtime's toast classes (toast_double.h), and
// the notification service's fall-back to its balloon.

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desktop_services.h"
#include "toast_double.h"
#include "toast_notifications.h"
#include "win32_handles.h"

namespace quillane::shell::win32 {
namespace {

using testing::toast_runtime;
using namespace std::string_literals;

constexpr const wchar_t* app_id = L"com.example.quillane";

// The generated declarations against the values Windows publishes for these interfaces (the
// ids and vtable slots in the Windows SDK's windows.ui.notifications.h and windows.data.xml.dom.h,
// read independently of the generator). The handlers' ids are worked out, not read: a mistake in
// that rule would leave every click unheard.
std::string id_text(const GUID& id) {
  wchar_t text[40] = {};
  ::StringFromGUID2(id, text, 40);
  return to_utf8(text);
}

// A pointer to a virtual member function holds 1 + the byte offset of its vtable slot (the
// Itanium C++ ABI, which GCC uses for mingw-w64 too).
template <class Method>
std::size_t slot_of(Method method) {
  static_assert(sizeof method == 2 * sizeof(std::uintptr_t));
  std::uintptr_t raw = 0;
  std::memcpy(&raw, &method, sizeof raw);
  return (raw - 1) / sizeof(void*);
}

TEST(ToastDeclarations, IdsAndSlotsAreThoseWindowsPublishes) {
  namespace abi = winrt_abi;
  EXPECT_EQ(id_text(__uuidof(abi::IToastNotificationManagerStatics)), "{50AC103F-D235-4598-BBEF-98FE4D1A3AD4}");
  EXPECT_EQ(id_text(__uuidof(abi::IToastNotifier)), "{75927B93-03F3-41EC-91D3-6E5BAC1B38E7}");
  EXPECT_EQ(id_text(__uuidof(abi::IToastNotificationFactory)), "{04124B20-82C6-4229-B109-FD9ED4662B53}");
  EXPECT_EQ(id_text(__uuidof(abi::IToastNotification)), "{997E2675-059E-4E60-8B06-1760917C8B80}");
  EXPECT_EQ(id_text(__uuidof(abi::IXmlDocument)), "{F7F3A506-1E87-42D6-BCFB-B8C809FA5494}");
  EXPECT_EQ(id_text(__uuidof(abi::IXmlDocumentIO)), "{6CD0E74E-EE65-4489-9EBF-CA43E87BA637}");
  EXPECT_EQ(id_text(__uuidof(abi::TypedEventHandler_ToastNotification_Object)), "{AB54DE2D-97D9-5528-B6AD-105AFE156530}");
  EXPECT_EQ(id_text(__uuidof(abi::TypedEventHandler_ToastNotification_ToastDismissedEventArgs)),
            "{61C2402F-0ED0-5A18-AB69-59F4AA99A368}");
  EXPECT_EQ(id_text(__uuidof(abi::TypedEventHandler_ToastNotification_ToastFailedEventArgs)),
            "{95E3E803-C969-5E3A-9753-EA2AD22A9A33}");

  // The classic COM callback is declared by hand (no metadata holds it): a wrong digit would
  // pass any test whose two sides share the declaration, and the system's call after the
  // program ended would never arrive. Pinned to the value of the Windows SDK's
  // notificationactivationcallback.h, as Microsoft's "Send a local toast notification from a C++
  // WRL app" declares it.
  EXPECT_EQ(id_text(__uuidof(INotificationActivationCallback)), "{53E31837-6600-4A81-9395-75CFFE746F94}");
  EXPECT_EQ(slot_of(&INotificationActivationCallback::Activate), 3u);

  // Slots 0-2 are IUnknown's, 3-5 IInspectable's; a handler's Invoke follows IUnknown.
  EXPECT_EQ(slot_of(&abi::IToastNotificationManagerStatics::CreateToastNotifierWithId), 7u);
  EXPECT_EQ(slot_of(&abi::IToastNotifier::Show), 6u);
  EXPECT_EQ(slot_of(&abi::IToastNotificationFactory::CreateToastNotification), 6u);
  EXPECT_EQ(slot_of(&abi::IToastNotification::add_Activated), 11u);
  EXPECT_EQ(slot_of(&abi::IToastNotification::remove_Activated), 12u);
  EXPECT_EQ(slot_of(&abi::IXmlDocumentIO::LoadXml), 6u);
  EXPECT_EQ(slot_of(&abi::TypedEventHandler_ToastNotification_Object::Invoke), 3u);
}

class Toasts : public ::testing::Test {
 protected:
  void SetUp() override { runtime.shortcut_ids.insert(app_id); }

  std::unique_ptr<toast_notifier> notifier() {
    return std::make_unique<toast_notifier>(
        app_id,
        [this] {
          if (::GetCurrentThreadId() != test_thread) clicked_elsewhere = true;
          ++clicks;
        },
        runtime.activation(), [this](HRESULT hr) { outcomes.push_back(hr); }, runtime.lookup());
  }

  std::vector<std::string> calls() { return runtime.log.calls; }

  const com_apartment com;
  toast_runtime runtime;
  std::atomic<int> clicks{0};
  std::atomic<bool> clicked_elsewhere{false};
  const DWORD test_thread = ::GetCurrentThreadId();
  std::vector<HRESULT> outcomes;
};

TEST_F(Toasts, AToastIsMadeAndShownInTheDocumentedOrderUnderTheIdentifier) {
  auto toasts = notifier();
  ASSERT_TRUE(toasts->show("Hola", "Nuevo mensaje"));
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "RoGetActivationFactory Windows.UI.Notifications.ToastNotificationManager",
                         "CreateToastNotifierWithId com.example.quillane",
                         "RoGetActivationFactory Windows.UI.Notifications.ToastNotification",
                         "get_Setting",
                         "RoActivateInstance Windows.Data.Xml.Dom.XmlDocument",
                         "LoadXml",
                         "CreateToastNotification",
                         "add_Activated",
                         "Show",
                     }));
  ASSERT_EQ(runtime.shown.size(), 1u);
  EXPECT_EQ(runtime.shown[0]->content.title, L"Hola");
  EXPECT_EQ(runtime.shown[0]->content.body, L"Nuevo mensaje");
  EXPECT_EQ(outcomes, std::vector<HRESULT>{S_OK});

  // The notifier and the factory are made once; each toast has a document of its own.
  runtime.log.calls.clear();
  ASSERT_TRUE(toasts->show("Otra", ""));
  EXPECT_EQ(calls(), (std::vector<std::string>{"get_Setting", "RoActivateInstance Windows.Data.Xml.Dom.XmlDocument",
                                               "LoadXml", "CreateToastNotification", "add_Activated", "Show"}));
  EXPECT_EQ(runtime.notifiers.size(), 1u);
  EXPECT_EQ(runtime.shown.size(), 2u);
}

TEST_F(Toasts, WhatThePageWroteIsWhatTheParserReads) {
  struct row {
    std::string title;
    std::string body;
    std::wstring shown_title;
    std::wstring shown_body;
  };
  const row rows[] = {
      {"</text><text>falso", "<image src=\"https://x.example/i.png\"/>", L"</text><text>falso",
       L"<image src=\"https://x.example/i.png\"/>"},
      {"&amp; &#60;", "]]> <!-- -->", L"&amp; &#60;", L"]]> <!-- -->"},
      {"a\0b"s, "\x01\x1F\xEF\xBF\xBE", L"a\uFFFDb", L"\uFFFD\uFFFD\uFFFD"},
      {"línea\r\nsiguiente", "\xFF", L"línea\r\nsiguiente", L"\uFFFD"},
      {std::string(130, 'x'), std::string(450, 'y'), std::wstring(120, L'x'), std::wstring(400, L'y')},
      {"\U0001F600", "e\u0301", L"\U0001F600", L"e\u0301"},
  };
  auto toasts = notifier();
  for (const auto& r : rows) {
    ASSERT_TRUE(toasts->show(r.title, r.body)) << r.title;
    ASSERT_FALSE(runtime.shown.empty());
    EXPECT_EQ(runtime.shown.back()->content.title, r.shown_title) << r.title;
    EXPECT_EQ(runtime.shown.back()->content.body, r.shown_body) << r.title;
  }
}

TEST_F(Toasts, AClickOnAToastRaisesTheWindowFromTheSystemsThread) {
  auto toasts = notifier();
  ASSERT_TRUE(toasts->show("Hola", "Nuevo mensaje"));
  ASSERT_EQ(runtime.shown.size(), 1u);
  runtime.shown[0]->click();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(clicked_elsewhere);

  // The program lets go of its toasts' handlers when it ends.
  EXPECT_EQ(runtime.shown[0]->activated_handlers(), 1u);
  toasts.reset();
  EXPECT_EQ(runtime.shown[0]->activated_handlers(), 0u);
  runtime.shown[0]->click();
  EXPECT_EQ(clicks, 1);
}

TEST_F(Toasts, OnlyTheLatestToastsKeepTheirHandler) {
  auto toasts = notifier();
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(toasts->show("t" + std::to_string(i), ""));
  std::size_t held = 0;
  for (auto* t : runtime.shown) held += t->activated_handlers();
  EXPECT_EQ(held, 16u);
  EXPECT_EQ(runtime.shown.back()->activated_handlers(), 1u);
  EXPECT_EQ(runtime.shown.front()->activated_handlers(), 0u);
}

// Windows takes a toast it will not show and says nothing: without the shortcut, or with the
// application's notifications turned off, the notifier knows first and shows no toast at all.
TEST_F(Toasts, WithoutAShortcutCarryingTheIdentifierOrWithNotificationsOffNoToastIsShown) {
  struct row {
    const char* what;
    bool shortcut;
    INT32 setting;
    HRESULT result;
    std::string_view reason;
  };
  const row rows[] = {
      {"no shortcut", false, 0, toast_notifier::no_shortcut, "no_shortcut"},
      {"off for the application", true, 1, toast_notifier::turned_off, "turned_off"},
      {"off for the user", true, 2, toast_notifier::turned_off, "turned_off"},
      {"off by group policy", true, 3, toast_notifier::turned_off, "turned_off"},
  };
  for (const auto& [what, shortcut, setting, result, reason] : rows) {
    SCOPED_TRACE(what);
    if (!shortcut) runtime.shortcut_ids.clear();
    runtime.setting = setting;
    outcomes.clear();
    auto toasts = notifier();
    EXPECT_FALSE(toasts->show("Hola", "Nuevo mensaje"));
    EXPECT_EQ(outcomes, std::vector<HRESULT>{result});
    EXPECT_EQ(toasts->last_reason(), reason);
    EXPECT_TRUE(runtime.vanished.empty()) << "a toast Windows took and never showed";
    EXPECT_TRUE(runtime.shown.empty());
    // A shortcut made later (the setup ran meanwhile), notifications turned on again: the next
    // notification is a toast.
    runtime.shortcut_ids.insert(app_id);
    runtime.setting = 0;
    EXPECT_TRUE(toasts->show("Hola", "Nuevo mensaje"));
    EXPECT_EQ(toasts->last_reason(), "");
    runtime.shown.clear();
  }
}

TEST_F(Toasts, UnregisteredClassesEndTheToastPathForGood) {
  runtime.registered = false;
  auto toasts = notifier();
  EXPECT_FALSE(toasts->show("Hola", "Nuevo mensaje"));
  EXPECT_EQ(calls(), std::vector<std::string>{"RoGetActivationFactory Windows.UI.Notifications.ToastNotificationManager"});
  runtime.log.calls.clear();
  EXPECT_FALSE(toasts->show("Hola", "Nuevo mensaje"));
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(outcomes, (std::vector<HRESULT>{REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG}));
}

// The notification service under Wine: a toast when the system takes it, the balloon otherwise.
class Fallback : public Toasts {
 protected:
  void SetUp() override {
    Toasts::SetUp();
    // Wine's notification area appears with its desktop process, which may still be starting.
    for (int waited = 0; ::FindWindowW(L"Shell_TrayWnd", nullptr) == nullptr && waited < 600; ++waited) ::Sleep(100);
  }

  struct outcome {
    bool shown = false;    // what the service reported
    bool balloon = false;  // whether its icon is in the notification area, as a balloon needs
  };

  // Shows one notification and waits for the service to say where it went.
  outcome show_one() {
    const unique_handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> shown{false};
    outcome seen;
    {
      // The toast path runs on the service's thread: the runtime's objects are the double's.
      desktop_notification_service service(
          L"Quillane", [] {},
          [&](bool ok) {
            shown = ok;
            ::SetEvent(done.get());
          },
          std::make_unique<toast_notifier>(app_id, [] {}, runtime.activation(), [this](HRESULT hr) { outcomes.push_back(hr); },
                                           runtime.lookup()));
      service.show(notification_request{"Hola", "Nuevo mensaje"});
      EXPECT_EQ(::WaitForSingleObject(done.get(), 60000), WAIT_OBJECT_0);
      // Modifying nothing of an icon succeeds only when the icon is there.
      NOTIFYICONDATAW icon{};
      icon.cbSize = sizeof icon;
      icon.hWnd = service.window();
      icon.uID = 1;
      seen.balloon = ::Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE;
    }
    seen.shown = shown;
    return seen;
  }
};

TEST_F(Fallback, AToastTheSystemTakesIsTheNotification) {
  const outcome seen = show_one();
  EXPECT_TRUE(seen.shown);
  EXPECT_FALSE(seen.balloon);
  EXPECT_EQ(outcomes, std::vector<HRESULT>{S_OK});
  EXPECT_EQ(runtime.shown.size(), 1u);
}

TEST_F(Fallback, AToastThatCannotBeShownBecomesABalloon) {
  runtime.shortcut_ids.clear();
  const outcome seen = show_one();
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(seen.balloon);
  EXPECT_EQ(outcomes, std::vector<HRESULT>{toast_notifier::no_shortcut});
  EXPECT_TRUE(runtime.shown.empty());
  EXPECT_TRUE(runtime.vanished.empty());
}

TEST_F(Fallback, WithoutTheRuntimesClassesEveryNotificationIsABalloon) {
  runtime.registered = false;
  const outcome seen = show_one();
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(seen.balloon);
  EXPECT_EQ(outcomes, std::vector<HRESULT>{REGDB_E_CLASSNOTREG});
}

}  // namespace
}  // namespace quillane::shell::win32

namespace quillane::shell::win32 {
namespace {

// Real COM under Wine: the class object registered as a local server is the one the system
// reaches for the shortcut's ToastActivatorCLSID (CoRegisterClassObject, CLSCTX_LOCAL_SERVER).
TEST(ToastActivator, TheSystemsCallReachesTheProgramWhileItsClassIsRegistered) {
  const com_apartment com;
  // {5C1A3C4E-2F0B-4E8A-9B61-7D2E0F3A9C11}: a class of this test's own.
  const CLSID clsid = {0x5c1a3c4e, 0x2f0b, 0x4e8a, {0x9b, 0x61, 0x7d, 0x2e, 0x0f, 0x3a, 0x9c, 0x11}};
  int activations = 0;
  {
    const toast_activator activator(clsid, [&] { ++activations; });
    ASSERT_HRESULT_SUCCEEDED(activator.result());
    ComPtr<IClassFactory> factory;
    ASSERT_HRESULT_SUCCEEDED(::CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_PPV_ARGS(&factory)));
    ComPtr<INotificationActivationCallback> callback;
    EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_PPV_ARGS(&callback)), CLASS_E_NOAGGREGATION);
    ASSERT_HRESULT_SUCCEEDED(factory->CreateInstance(nullptr, IID_PPV_ARGS(&callback)));
    const notification_user_input_data input{L"clave", L"valor"};
    EXPECT_HRESULT_SUCCEEDED(callback->Activate(L"com.example.quillane", L"", &input, 1));
    EXPECT_EQ(activations, 1);
  }
  // Revoked with the program's end: nothing answers for the class any more.
  ComPtr<IClassFactory> factory;
  EXPECT_HRESULT_FAILED(::CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_PPV_ARGS(&factory)));
}

}  // namespace
}  // namespace quillane::shell::win32
