#pragma once
// Windows only: the runtime takes its options as a COM object when its environment is made.
// The options the web view's environment is created with: the runtime version the SDK was
// made for, and the shell's own scheme for local content, registered as a secure scheme with
// an authority (quillane://localhost/...) that no other origin may load.

#include <string_view>

#include "webview2.h"

namespace quillane::shell::win32 {

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring_view local_scheme);

}  // namespace quillane::shell::win32
