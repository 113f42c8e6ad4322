#pragma once
// Windows only: the runtime takes its options as a COM object when its environment is made.
// The options the web view's environment is created with: the runtime version the SDK was
// made for, and the shell's own scheme for local content, registered as a secure scheme with
// an authority (quillane://localhost/...) that no other origin may load.

#include <string_view>

#include "webview2.h"

namespace quillane::shell::win32 {

// With `integrated_hosts` (commas apart; see integrated_sign_in_hosts), the runtime signs the
// user in without asking with their Windows account: Entra ID through the system's primary
// account, and Kerberos or NTLM on those hosts only. Without them, neither.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring_view local_scheme,
                                                                 std::wstring_view integrated_hosts = {});

}  // namespace quillane::shell::win32
