/*
 * Shows toasts through the Windows Runtime and routes clicks on them back to the program by two
 * paths. A toast still held raises its Activated event into activated_handler; a click that comes
 * through COM asks activator_factory for an activation_callback. In toast_notifier, show() reports
 * what try_show() returns, and try_show() obtains the notifier and factory on first use, then
 * builds an XML document, makes a toast of it, subscribes and shows it. The latest toasts are held
 * in a ring so that their events can still arrive.
 */
#include "toast_notifications.h"

#include <roapi.h>
#include <winstring.h>

#include <utility>

#include "com_object.h"
#include "toast_xml.h"
#include "wide_text.h"

namespace quillane::shell::win32 {

namespace {

namespace abi = winrt_abi;

// Owns one Windows Runtime string. The constructor cannot return an error, so the caller checks
// result() before using get(). After a failure the handle stays null, which WindowsDeleteString
// accepts.
class unique_hstring {
 public:
  explicit unique_hstring(std::wstring_view text) {
    m_result = ::WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &m_string);
  }
  ~unique_hstring() { ::WindowsDeleteString(m_string); }
  unique_hstring(const unique_hstring&) = delete;
  unique_hstring& operator=(const unique_hstring&) = delete;
  [[nodiscard]] HSTRING get() const noexcept { return m_string; }
  [[nodiscard]] HRESULT result() const noexcept { return m_result; }

 private:
  HSTRING m_string = nullptr;
  HRESULT m_result;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The Activated handler: agile, so that the system calls it on its own thread rather than
// waiting for the service's thread.
class activated_handler final
    : public com_object<activated_handler, abi::TypedEventHandler_ToastNotification_Object, IAgileObject> {
 public:
  explicit activated_handler(std::function<void()> on_click) : m_on_click(std::move(on_click)) {}
  HRESULT STDMETHODCALLTYPE Invoke(abi::IToastNotification*, IInspectable*) override {
    // Runs on the system's thread, so the function given must be fit to be called there, possibly
    // while the notifier's own thread is at work.
    if (m_on_click) m_on_click();
    return S_OK;
  }

 private:
  std::function<void()> m_on_click;
};

class activation_callback final : public com_object<activation_callback, INotificationActivationCallback> {
 public:
  explicit activation_callback(std::function<void()> on_activate) : m_on_activate(std::move(on_activate)) {}
  // The arguments of the toast and any user input are ignored: the program learns only that a
  // notification was clicked.
  HRESULT STDMETHODCALLTYPE Activate(LPCWSTR, LPCWSTR, const notification_user_input_data*, ULONG) override {
    if (m_on_activate) m_on_activate();
    return S_OK;
  }

 private:
  std::function<void()> m_on_activate;
};

// Makes a new callback object for each request, each with its own copy of the function, so the
// factory and its callbacks do not depend on each other's lifetime.
class activator_factory final : public com_object<activator_factory, IClassFactory> {
 public:
  explicit activator_factory(std::function<void()> on_activate) : m_on_activate(std::move(on_activate)) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // The new object's first reference is dropped at the end of this statement. What keeps it
    // alive is the reference QueryInterface gives the caller; if the interface is not supported,
    // the object is destroyed here and the error returned.
    return make_com<activation_callback, INotificationActivationCallback>(m_on_activate)->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::function<void()> m_on_activate;
};

#pragma GCC diagnostic pop

}  // namespace

toast_activator::toast_activator(const CLSID& clsid, std::function<void()> on_activate) {
  const auto factory = make_com<activator_factory, IClassFactory>(std::move(on_activate));
  // COM takes its own reference to the factory, so the local one may go. REGCLS_MULTIPLEUSE lets
  // one registration serve every click instead of being used up by the first.
  m_result = ::CoRegisterClassObject(clsid, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
}

toast_activator::~toast_activator() {
  // The cookie means something only when the registration succeeded.
  if (SUCCEEDED(m_result)) ::CoRevokeClassObject(m_cookie);
}

winrt_activation system_winrt_activation() {
  return {
      [](const wchar_t* class_name, REFIID iid, void** factory) -> HRESULT {
        const unique_hstring name(class_name);
        if (FAILED(name.result())) return name.result();
        return ::RoGetActivationFactory(name.get(), iid, factory);
      },
      [](const wchar_t* class_name, IInspectable** instance) -> HRESULT {
        const unique_hstring name(class_name);
        if (FAILED(name.result())) return name.result();
        return ::RoActivateInstance(name.get(), instance);
      },
  };
}

toast_notifier::toast_notifier(std::wstring app_id, std::function<void()> on_click, winrt_activation activation,
                               std::function<void(HRESULT)> on_outcome)
    : m_app_id(std::move(app_id)),
      m_on_click(std::move(on_click)),
      m_activation(std::move(activation)),
      m_on_outcome(std::move(on_outcome)) {}

toast_notifier::~toast_notifier() {
  for (auto& shown : m_shown) {
    // Each handler is detached before its toast is let go. Slots never filled, or emptied by a
    // move, hold no toast and are skipped.
    if (shown.toast) shown.toast->remove_Activated(shown.activated);
  }
}

bool toast_notifier::show(const std::string& title, const std::string& body) {
  // One exit for every outcome, so the stored result and the listener always agree with the value
  // returned.
  const HRESULT result = try_show(title, body);
  m_last_result = result;
  if (m_on_outcome) m_on_outcome(result);
  return SUCCEEDED(result);
}

HRESULT toast_notifier::try_show(const std::string& title, const std::string& body) {
  if (m_unavailable) {
    return REGDB_E_CLASSNOTREG;
  }
  if (!m_notifier) {
    // The notifier and the toast factory once; a refusal (class not registered under Wine or
    // on a system without the Windows Runtime) is final.
    ComPtr<abi::IToastNotificationManagerStatics> manager;
    // From here each step runs only if the ones before it succeeded, so hr keeps the first error.
    HRESULT hr = m_activation.get_activation_factory(abi::runtime_class_ToastNotificationManager,
                                                     __uuidof(abi::IToastNotificationManagerStatics), &manager);
    ComPtr<abi::IToastNotifier> notifier;
    if (SUCCEEDED(hr)) {
      const unique_hstring id(m_app_id);
      hr = FAILED(id.result()) ? id.result() : manager->CreateToastNotifierWithId(id.get(), &notifier);
    }
    ComPtr<abi::IToastNotificationFactory> factory;
    if (SUCCEEDED(hr)) {
      hr = m_activation.get_activation_factory(abi::runtime_class_ToastNotification,
                                               __uuidof(abi::IToastNotificationFactory), &factory);
    }
    // A call that reports success but gives no object counts as a failure too, with E_POINTER as
    // its code.
    if (FAILED(hr) || !notifier || !factory) {
      m_unavailable = true;
      return FAILED(hr) ? hr : E_POINTER;
    }
    // Both members are set together and only after everything succeeded, so a notifier that is
    // present implies a factory that is present.
    m_notifier = std::move(notifier);
    m_factory = std::move(factory);
  }

  // A fresh document for each toast. It is one object seen through two interfaces: IXmlDocumentIO
  // loads the text, IXmlDocument is what the factory takes. A failure from here on concerns this
  // toast alone, and the next show() tries again.
  ComPtr<IInspectable> instance;
  HRESULT hr = m_activation.activate_instance(abi::runtime_class_XmlDocument, &instance);
  if (FAILED(hr)) return hr;
  if (!instance) return E_POINTER;
  ComPtr<abi::IXmlDocumentIO> loader;
  if (hr = instance.As(&loader); FAILED(hr)) return hr;
  {
    const unique_hstring xml(to_wide(toast_xml(title, body)));
    if (FAILED(xml.result())) return xml.result();
    if (hr = loader->LoadXml(xml.get()); FAILED(hr)) return hr;
  }
  ComPtr<abi::IXmlDocument> document;
  if (hr = instance.As(&document); FAILED(hr)) return hr;
  ComPtr<abi::IToastNotification> toast;
  if (hr = m_factory->CreateToastNotification(document.Get(), &toast); FAILED(hr)) return hr;
  if (!toast) return E_POINTER;
  shown_toast shown{toast, {}};
  const auto handler = make_com<activated_handler, abi::TypedEventHandler_ToastNotification_Object>(m_on_click);
  // Subscribed before the toast is shown, so that a quick click cannot come before there is a
  // handler.
  if (hr = toast->add_Activated(handler.Get(), &shown.activated); FAILED(hr)) return hr;
  if (hr = m_notifier->Show(toast.Get()); FAILED(hr)) {
    toast->remove_Activated(shown.activated);
    return hr;
  }
  // The slot is the running count modulo 16: toasts 1 to 16 fill slots 0 to 15, and the 17th, with
  // the count at 16, takes slot 0 from the first. Only toasts that were shown reach this line, so
  // failures push none out.
  shown_toast& oldest = m_shown[m_shown_count++ % kept_toasts];
  if (oldest.toast) oldest.toast->remove_Activated(oldest.activated);
  oldest = std::move(shown);
  return S_OK;
}

}  // namespace quillane::shell::win32
