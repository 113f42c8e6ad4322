#pragma once
// A test double of the Windows Runtime's toast classes, as far as the shell uses them, modelling
// what their documentation says (sources beside each behaviour). It records every call in order.
// The objects belong to the double and outlive what the shell holds of them, so none counts
// references; event handlers are held (AddRef) while registered, as a real event source holds them.

#include <windows.h>
#include <winstring.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "toast_notifications.h"
#include "wide_text.h"

namespace quillane::shell::win32::testing {

namespace abi = winrt_abi;

inline std::wstring hstring_text(HSTRING text) {
  UINT32 length = 0;
  const wchar_t* units = ::WindowsGetStringRawBuffer(text, &length);
  return std::wstring(units, length);
}

// What a conforming XML parser reads from the character data of a <text> element, or nothing
// when the text is not well-formed. Windows.Data.Xml.Dom.XmlDocument.LoadXml fails on ill-formed
// XML (Microsoft Learn, XmlDocument.LoadXml); XML 1.0 section 2.2 (Char), 2.4 (no "<" or bare "&"
// in character data), 2.11 (a literal carriage return is read as a line feed), 4.1 (character
// references), 4.6 (the predefined entities).
inline std::optional<std::wstring> parse_character_data(std::wstring_view data) {
  std::wstring text;
  const std::u32string points = utf8_to_code_points_lossy(to_utf8(data));
  for (std::size_t i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    const bool is_char = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!is_char || c == U'<') return std::nullopt;
    if (c == U'\r') {
      if (i + 1 < points.size() && points[i + 1] == U'\n') ++i;
      text += L'\n';
      continue;
    }
    if (c != U'&') {
      text += to_wide(code_points_to_utf8(std::u32string(1, c)));
      continue;
    }
    const std::size_t end = std::u32string_view(points).find(U';', i);
    if (end == std::u32string::npos) return std::nullopt;
    const std::u32string name = points.substr(i + 1, end - i - 1);
    static const std::map<std::u32string, char32_t> entities = {
        {U"amp", U'&'}, {U"lt", U'<'}, {U"gt", U'>'}, {U"quot", U'"'}, {U"apos", U'\''}};
    char32_t referenced = 0;
    if (const auto e = entities.find(name); e != entities.end()) {
      referenced = e->second;
    } else if (name.size() > 2 && name[0] == U'#' && name[1] == U'x') {
      referenced = static_cast<char32_t>(std::stoul(code_points_to_utf8(name.substr(2)), nullptr, 16));
    } else if (name.size() > 1 && name[0] == U'#') {
      referenced = static_cast<char32_t>(std::stoul(code_points_to_utf8(name.substr(1)), nullptr, 10));
    } else {
      return std::nullopt;
    }
    text += to_wide(code_points_to_utf8(std::u32string(1, referenced)));
    i = end;
  }
  return text;
}

struct call_log {
  std::mutex lock;
  std::vector<std::string> calls;
  void add(std::string call) {
    const std::lock_guard hold(lock);
    calls.push_back(std::move(call));
  }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// IUnknown and IInspectable for an object the double owns: no counting, the listed interfaces
// answered by QueryInterface.
template <class... Interfaces>
class owned_object : public Interfaces... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    static_cast<void>(((IsEqualIID(iid, __uuidof(Interfaces)) ? (*out = static_cast<Interfaces*>(this), true) : false) || ...));
    if (*out == nullptr && (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IInspectable)))) {
      *out = static_cast<first*>(this);
    }
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

 private:
  using first = std::tuple_element_t<0, std::tuple<Interfaces...>>;
};

class xml_document final : public owned_object<abi::IXmlDocument, abi::IXmlDocumentIO> {
 public:
  explicit xml_document(call_log& log) : m_log(log) {}

  // The one form the shell writes; anything else is refused as the real parser refuses
  // ill-formed XML (its code: 0xC00CE504 and neighbours, MSXML's parse errors).
  HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
    m_log.add("LoadXml");
    const std::wstring text = hstring_text(xml);
    const std::wstring head = L"<toast><visual><binding template=\"ToastGeneric\"><text>";
    const std::wstring middle = L"</text><text>";
    const std::wstring tail = L"</text></binding></visual></toast>";
    const std::size_t split = text.find(middle);
    if (text.rfind(head, 0) != 0 || split == std::wstring::npos || text.size() < tail.size() ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0 || split < head.size()) {
      return static_cast<HRESULT>(0xC00CE504);
    }
    const auto read_title = parse_character_data(std::wstring_view(text).substr(head.size(), split - head.size()));
    const std::size_t body_at = split + middle.size();
    const auto read_body = parse_character_data(std::wstring_view(text).substr(body_at, text.size() - tail.size() - body_at));
    if (!read_title || !read_body) return static_cast<HRESULT>(0xC00CE504);
    loaded = true;
    title = *read_title;
    body = *read_body;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable*, IInspectable**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE get_Doctype(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Implementation(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentElement(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateElement(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateDocumentFragment(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateTextNode(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateComment(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateProcessingInstruction(HSTRING, HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateAttribute(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateEntityReference(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateCDataSection(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentUri(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateAttributeNS(IInspectable*, HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateElementNS(IInspectable*, HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetElementById(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ImportNode(IInspectable*, ::boolean, IInspectable**) override { return E_NOTIMPL; }

  bool loaded = false;
  std::wstring title;
  std::wstring body;

 private:
  call_log& m_log;
};

class toast final : public owned_object<abi::IToastNotification> {
 public:
  toast(call_log& log, xml_document& document) : content(document), m_log(log) {}

  // An event source holds each handler until it is removed.
  HRESULT STDMETHODCALLTYPE add_Activated(abi::TypedEventHandler_ToastNotification_Object* handler,
                                          EventRegistrationToken* token) override {
    m_log.add("add_Activated");
    if (handler == nullptr || token == nullptr) return E_POINTER;
    const std::lock_guard hold(m_lock);
    token->value = ++m_next;
    m_activated[token->value] = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) override {
    const std::lock_guard hold(m_lock);
    m_activated.erase(token.value);
    return S_OK;
  }
  // A click on the toast. For a desktop program the system raises Activated on a thread of its
  // own, not the one that showed the toast (Microsoft Learn, "Send a local app notification from
  // a C++ WRL app": the handler "will be called on a background thread").
  void click() {
    std::map<std::int64_t, ComPtr<abi::TypedEventHandler_ToastNotification_Object>> handlers;
    {
      const std::lock_guard hold(m_lock);
      handlers = m_activated;
    }
    std::thread([&] {
      for (auto& [token, handler] : handlers) handler->Invoke(this, nullptr);
    }).join();
  }
  [[nodiscard]] std::size_t activated_handlers() {
    const std::lock_guard hold(m_lock);
    return m_activated.size();
  }

  HRESULT STDMETHODCALLTYPE get_Content(abi::IXmlDocument**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Dismissed(abi::TypedEventHandler_ToastNotification_ToastDismissedEventArgs*,
                                          EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Failed(abi::TypedEventHandler_ToastNotification_ToastFailedEventArgs*,
                                       EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken) override { return E_NOTIMPL; }

  xml_document& content;

 private:
  call_log& m_log;
  std::mutex m_lock;
  std::map<std::int64_t, ComPtr<abi::TypedEventHandler_ToastNotification_Object>> m_activated;
  std::int64_t m_next = 0;
};

class toast_runtime;

class notifier final : public owned_object<abi::IToastNotifier> {
 public:
  notifier(toast_runtime& runtime, std::wstring id) : app_id(std::move(id)), m_runtime(runtime) {}
  HRESULT STDMETHODCALLTYPE Show(abi::IToastNotification* notification) override;
  HRESULT STDMETHODCALLTYPE Hide(abi::IToastNotification*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Setting(INT32* value) override;
  HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable**) override { return E_NOTIMPL; }

  const std::wstring app_id;

 private:
  toast_runtime& m_runtime;
};

// The runtime: the activation functions and every object they made.
class toast_runtime final : public owned_object<abi::IToastNotificationManagerStatics>,
                            public owned_object<abi::IToastNotificationFactory> {
 public:
  // Whether the classes are registered: not under Wine (0x80040154, measured), nor on a system
  // older than Windows 8.
  bool registered = true;
  // The AppUserModelIDs that a Start-menu shortcut carries. An unpackaged program's toast is
  // shown only when one does (Microsoft Learn, "Send a local app notification from a C++ WRL
  // app", the step "Register with notification platform": "a shortcut ... with the AUMID"), and
  // without one Show still succeeds: "If your notifications simply fail to appear ... (and no
  // exceptions are thrown), that likely means the Start shortcut isn't present" (the same page,
  // troubleshooting). The double's Show takes such a toast and shows nothing; `lookup()` is the
  // Start menu as the shell reads it.
  std::set<std::wstring> shortcut_ids;
  shortcut_lookup lookup() {
    return [this](const std::wstring& id) { return shortcut_ids.count(id) != 0; };
  }
  // ToastNotifier.Setting (Microsoft Learn, NotificationSetting): Enabled 0, DisabledForApplication
  // 1, DisabledForUser 2, DisabledByGroupPolicy 3, DisabledByManifest 4. A toast shown while it is
  // not Enabled is taken and not shown, like one without a shortcut.
  INT32 setting = 0;
  std::vector<toast*> vanished;  // taken by Show and never shown

  winrt_activation activation() {
    return {
        [this](const wchar_t* class_name, REFIID iid, void** factory) -> HRESULT {
          log.add(std::string("RoGetActivationFactory ") + to_utf8(class_name));
          *factory = nullptr;
          // RoGetActivationFactory: REGDB_E_CLASSNOTREG for a class that is not registered,
          // E_NOINTERFACE for an interface the factory lacks (Microsoft Learn).
          if (!registered) return REGDB_E_CLASSNOTREG;
          if (std::wstring_view(class_name) == abi::runtime_class_ToastNotificationManager) {
            return this->owned_object<abi::IToastNotificationManagerStatics>::QueryInterface(iid, factory);
          }
          if (std::wstring_view(class_name) == abi::runtime_class_ToastNotification) {
            return this->owned_object<abi::IToastNotificationFactory>::QueryInterface(iid, factory);
          }
          return REGDB_E_CLASSNOTREG;
        },
        [this](const wchar_t* class_name, IInspectable** instance) -> HRESULT {
          log.add(std::string("RoActivateInstance ") + to_utf8(class_name));
          *instance = nullptr;
          if (!registered || std::wstring_view(class_name) != abi::runtime_class_XmlDocument) return REGDB_E_CLASSNOTREG;
          documents.push_back(std::make_unique<xml_document>(log));
          *instance = static_cast<abi::IXmlDocument*>(documents.back().get());
          return S_OK;
        },
    };
  }

  HRESULT STDMETHODCALLTYPE CreateToastNotifier(abi::IToastNotifier**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, abi::IToastNotifier** result) override {
    log.add("CreateToastNotifierWithId " + to_utf8(hstring_text(id)));
    notifiers.push_back(std::make_unique<notifier>(*this, hstring_text(id)));
    *result = notifiers.back().get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTemplateContent(INT32, abi::IXmlDocument**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE CreateToastNotification(abi::IXmlDocument* content, abi::IToastNotification** result) override {
    log.add("CreateToastNotification");
    for (auto& d : documents) {
      if (static_cast<abi::IXmlDocument*>(d.get()) == content) {
        // A document that was never loaded has no toast element: the factory refuses it.
        if (!d->loaded) return E_INVALIDARG;
        toasts.push_back(std::make_unique<toast>(log, *d));
        *result = toasts.back().get();
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }

  call_log log;
  std::vector<std::unique_ptr<xml_document>> documents;
  std::vector<std::unique_ptr<notifier>> notifiers;
  std::vector<std::unique_ptr<toast>> toasts;
  std::vector<toast*> shown;
};

inline HRESULT STDMETHODCALLTYPE notifier::Show(abi::IToastNotification* notification) {
  m_runtime.log.add("Show");
  for (auto& t : m_runtime.toasts) {
    if (static_cast<abi::IToastNotification*>(t.get()) == notification) {
      const bool appears = m_runtime.shortcut_ids.count(app_id) != 0 && m_runtime.setting == 0;
      (appears ? m_runtime.shown : m_runtime.vanished).push_back(t.get());
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

inline HRESULT STDMETHODCALLTYPE notifier::get_Setting(INT32* value) {
  m_runtime.log.add("get_Setting");
  *value = m_runtime.setting;
  return S_OK;
}

#pragma GCC diagnostic pop

}  // namespace quillane::shell::win32::testing
