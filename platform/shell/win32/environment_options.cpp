#include "environment_options.h"

#include <string>
#include <utility>

#include "com_object.h"
#include "wide_text.h"

namespace quillane::shell::win32 {

namespace {

class scheme_registration final : public com_object<scheme_registration, ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit scheme_registration(std::wstring scheme) : m_scheme(std::move(scheme)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return co_task_copy(m_scheme, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return give(m_secure, value); }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override { return take(m_secure, value); }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override { return give(m_authority, value); }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override { return take(m_authority, value); }
  // No other origin may load or fetch local content.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    // Both pointers are checked before either is written, so a refused call leaves the caller's
    // variables untouched.
    if (count == nullptr || origins == nullptr) {
      return E_POINTER;
    }
    *count = 0;
    *origins = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }

 private:
  static HRESULT give(BOOL mine, BOOL* out) {
    if (out == nullptr) {
      return E_POINTER;
    }
    *out = mine;
    return S_OK;
  }
  // The value is kept as given, not reduced to TRUE or FALSE: a 2 put here reads back as 2.
  static HRESULT take(BOOL& mine, BOOL value) {
    mine = value;
    return S_OK;
  }

  std::wstring m_scheme;
  BOOL m_secure = TRUE;
  BOOL m_authority = TRUE;
};

// ICoreWebView2EnvironmentOptions4 derives from IUnknown and not from the first options interface,
// so both have to be listed for one object to offer the scheme registrations as well.
class environment_options final
    : public com_object<environment_options, ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  // The view is copied into a string of the registration's own, so the caller's text has to live
  // only for this call.
  explicit environment_options(std::wstring_view local_scheme)
      : m_local_scheme(make_com<scheme_registration, ICoreWebView2CustomSchemeRegistration>(std::wstring(local_scheme))) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return optional_copy(m_arguments, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return store(m_arguments, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return optional_copy(m_language, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return store(m_language, value); }
  // This goes past optional_copy because the field starts from a build constant and not as an
  // unset text.
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_task_copy(m_target_version, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return store(m_target_version, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) {
      return E_POINTER;
    }
    *allow = m_single_sign_on;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    m_single_sign_on = allow;
    return S_OK;
  }

  // The runtime reads the registrations once, when the environment is created; it gets its
  // own reference to each and frees the array.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) {
      return E_POINTER;
    }
    *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        ::CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    // The count is zeroed along with the null array, so that the two outputs agree when the
    // allocation fails.
    if (*registrations == nullptr) {
      *count = 0;
      return E_OUTOFMEMORY;
    }
    // CopyTo adds a reference for the array's slot; m_local_scheme keeps its own, so a later call
    // can hand out the same registration again.
    m_local_scheme.CopyTo(&(*registrations)[0]);
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  // An unset text reads as null, as the runtime expects of options nobody gave.
  static HRESULT optional_copy(const std::wstring& field, LPWSTR* value) {
    // With a null `value` the branch is skipped, which keeps the write below from going through a
    // null pointer.
    if (field.empty() && value != nullptr) {
      *value = nullptr;
      return S_OK;
    }
    return co_task_copy(field, value);
  }
  // Null and L"" both empty the field, so putting null clears an option; the arguments and the
  // language then read back as null.
  static HRESULT store(std::wstring& field, LPCWSTR value) {
    field = value != nullptr ? value : L"";
    return S_OK;
  }

  std::wstring m_arguments;
  std::wstring m_language;
  std::wstring m_target_version = QUILLANE_WEBVIEW2_TARGET_VERSION;
  BOOL m_single_sign_on = FALSE;
  ComPtr<ICoreWebView2CustomSchemeRegistration> m_local_scheme;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring_view local_scheme,
                                                                 std::wstring_view integrated_hosts) {
  auto options = make_com<environment_options, ICoreWebView2EnvironmentOptions>(local_scheme);
  if (!integrated_hosts.empty()) {
    // The primary account's single sign-on is the environment's as a whole (IDL,
    // AllowSingleSignOnUsingOSPrimaryAccount: "Azure Active Directory (AAD) and personal
    // Microsoft Account (MSA) resources inside WebView"); the window's top document only ever
    // shows the hosts listed here. Integrated authentication is the browser's own switch, which
    // takes an explicit list of servers and without one asks the user for every challenge.
    options->put_AllowSingleSignOnUsingOSPrimaryAccount(TRUE);
    const std::wstring arguments = L"--auth-server-allowlist=\"" + std::wstring(integrated_hosts) + L"\"";
    options->put_AdditionalBrowserArguments(arguments.c_str());
  }
  return options;
}

}  // namespace quillane::shell::win32
