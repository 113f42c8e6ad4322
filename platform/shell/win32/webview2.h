#pragma once
// Windows only: the runtime's SDK header as this compiler needs it.
// The WebView2 SDK's interfaces with what mingw-w64 needs around them: the EventToken.h shim
// on the include path, and __uuidof for every interface so that ComPtr works.

#include <windows.h>
#include <objbase.h>

#include <WebView2.h>
#include <functional>
#include <wrl/client.h>

#include "webview2_uuids.h"

namespace quillane::shell::win32 {

using Microsoft::WRL::ComPtr;

// The loader's two entry points the shell uses, bound from WebView2Loader.dll at run time
// (tests hand the shell their own).
using create_environment_function = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                             ICoreWebView2EnvironmentOptions* options,
                                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using available_version_function = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

struct webview2_entry_points {
  std::function<HRESULT(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>
      create_environment;
  std::function<HRESULT(PCWSTR browser_folder, LPWSTR* version)> available_version;
};

}  // namespace quillane::shell::win32
