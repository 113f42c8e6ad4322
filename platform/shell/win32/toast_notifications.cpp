#include "toast_notifications.h"

#include <roapi.h>
#include <winstring.h>
// The Shell's shortcut and property interfaces need the Windows types first.
#include <knownfolders.h>
#include <objidl.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>

#include <memory>
#include <optional>
#include <utility>

#include "com_object.h"
#include "toast_xml.h"
#include "wide_text.h"
#include "win32_handles.h"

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

namespace {

// FOLDERID_Programs and FOLDERID_CommonPrograms, and the key of System.AppUserModel.ID, spelled
// out as main_window.cpp spells out its folder: the system's import library of such identifiers
// would otherwise come whole.
constexpr KNOWNFOLDERID user_programs_folder = {
    0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};
constexpr KNOWNFOLDERID common_programs_folder = {
    0x0139D44E, 0x6AFE, 0x49F2, {0x86, 0x90, 0x3D, 0xAF, 0xCA, 0xE6, 0xFF, 0xB8}};
constexpr PROPERTYKEY app_user_model_id_key = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
constexpr CLSID shell_link_class = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The identity a shortcut file carries, read the way the shell reads it; empty when it has none
// or cannot be read.
std::wstring identity_of_shortcut(const std::wstring& path) {
  ComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(shell_link_class, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)))) return {};
  ComPtr<IPersistFile> file;
  if (FAILED(link.As(&file)) || FAILED(file->Load(path.c_str(), STGM_READ))) return {};
  ComPtr<IPropertyStore> properties;
  if (FAILED(link.As(&properties))) return {};
  PROPVARIANT value;
  ::PropVariantInit(&value);
  std::wstring identity;
  if (SUCCEEDED(properties->GetValue(app_user_model_id_key, &value)) && value.vt == VT_LPWSTR && value.pwszVal != nullptr) {
    identity = value.pwszVal;
  }
  ::PropVariantClear(&value);
  return identity;
}

bool same_identity(const std::wstring& a, const std::wstring& b) {
  // Identities are compared without regard to case (Microsoft Learn, "Application User Model IDs").
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The first .lnk in `folder` or below it, at any depth, that carries `app_id`. The system's
// own listing (std::filesystem would bring some 800 KB of its own into the program).
std::optional<std::wstring> shortcut_in(const std::wstring& folder, const std::wstring& app_id, int depth) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::wstring> result;
  do {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // Links and junctions are not followed: no loop, and nothing outside the Start menu.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && depth < 8) {
        result = shortcut_in(path, app_id, depth + 1);
      }
    } else if (name.size() > 4 && same_identity(std::wstring(name.substr(name.size() - 4)), L".lnk") &&
               same_identity(identity_of_shortcut(path), app_id)) {
      result = path;
    }
  } while (!result && ::FindNextFileW(search, &found) != FALSE);
  ::FindClose(search);
  return result;
}

std::optional<std::wstring> shortcut_under(const KNOWNFOLDERID& root, const std::wstring& app_id) {
  co_task_string folder;
  if (FAILED(::SHGetKnownFolderPath(root, KF_FLAG_DEFAULT, nullptr, folder.put())) || !folder) return std::nullopt;
  return shortcut_in(folder.get(), app_id, 0);
}

}  // namespace

shortcut_lookup start_menu_shortcut_lookup() {
  // The shortcut found last is read again first: a look through both Start menus happens only
  // while none is known, or when the one known has gone or no longer carries the identifier.
  auto known = std::make_shared<std::wstring>();
  return [known](const std::wstring& app_id) {
    if (!known->empty() && same_identity(identity_of_shortcut(*known), app_id)) return true;
    known->clear();
    for (const KNOWNFOLDERID* root : {&user_programs_folder, &common_programs_folder}) {
      if (auto found = shortcut_under(*root, app_id)) {
        *known = std::move(*found);
        return true;
      }
    }
    return false;
  };
}

toast_notifier::toast_notifier(std::wstring app_id, std::function<void()> on_click, winrt_activation activation,
                               std::function<void(HRESULT)> on_outcome, shortcut_lookup shortcut)
    : m_app_id(std::move(app_id)),
      m_on_click(std::move(on_click)),
      m_activation(std::move(activation)),
      m_on_outcome(std::move(on_outcome)),
      m_shortcut(std::move(shortcut)) {}

toast_notifier::~toast_notifier() {
  for (auto& shown : m_shown) {
    // Each handler is detached before its toast is let go. Slots never filled, or emptied by a
    // move, hold no toast and are skipped.
    if (shown.toast) shown.toast->remove_Activated(shown.activated);
  }
}

bool toast_notifier::show(const std::string& title, const std::string& body) {
  m_last_reason = {};
  const HRESULT result = try_show(title, body);
  m_last_result = result;
  if (FAILED(result) && m_last_reason.empty()) m_last_reason = "refused";
  if (m_on_outcome) m_on_outcome(result);
  return SUCCEEDED(result);
}

HRESULT toast_notifier::try_show(const std::string& title, const std::string& body) {
  if (m_unavailable) {
    m_last_reason = "unavailable";
    return REGDB_E_CLASSNOTREG;
  }
  if (!m_notifier) {
    // The notifier and the toast factory once; a refusal (class not registered under Wine or
    // on a system without the Windows Runtime) is final.
    ComPtr<abi::IToastNotificationManagerStatics> manager;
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
    if (FAILED(hr) || !notifier || !factory) {
      m_unavailable = true;
      m_last_reason = "unavailable";
      return FAILED(hr) ? hr : E_POINTER;
    }
    m_notifier = std::move(notifier);
    m_factory = std::move(factory);
  }
  // Windows takes a toast it will not show without a word: whether one can appear is known
  // first, each time, since the user may make or remove the shortcut, or turn notifications
  // off, while the program runs.
  if (!m_shortcut || !m_shortcut(m_app_id)) {
    m_last_reason = "no_shortcut";
    return no_shortcut;
  }
  if (INT32 setting = setting_enabled; FAILED(m_notifier->get_Setting(&setting)) || setting != setting_enabled) {
    m_last_reason = "turned_off";
    return turned_off;
  }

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
  if (hr = toast->add_Activated(handler.Get(), &shown.activated); FAILED(hr)) return hr;
  if (hr = m_notifier->Show(toast.Get()); FAILED(hr)) {
    toast->remove_Activated(shown.activated);
    return hr;
  }
  shown_toast& oldest = m_shown[m_shown_count++ % kept_toasts];
  if (oldest.toast) oldest.toast->remove_Activated(oldest.activated);
  oldest = std::move(shown);
  return S_OK;
}

}  // namespace quillane::shell::win32
