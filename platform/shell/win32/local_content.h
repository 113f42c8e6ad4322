#pragma once
// The Linux shell's counterpart is gtk/local_content.h.
// The application's local content on WebView2: the embedded fallback page under the shell's own
// scheme (quillane://localhost/...), with a fresh nonce, the configured Content Security Policy
// and the configured headers on every answer. The runtime learns of the scheme when its
// environment is made (environment_options.h); the answers are made here.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asset_table.h"
#include "event_subscription.h"
#include "result.h"
#include "webview2.h"

namespace quillane::shell::win32 {

// The scheme and host under which this shell serves local content: quillane://localhost/.
inline constexpr std::wstring_view local_content_scheme = L"quillane";
inline constexpr std::string_view local_content_origin = "quillane://localhost";

// What every answer is made of.
struct local_content_state {
  AssetTable assets;
  std::string policy;
  std::vector<std::pair<std::string, std::string>> extra_headers;
};

class local_content {
 public:
  // Answers every request of the scheme in `view`, from any frame or resource kind. The
  // environment and the state outlive this. Fails when the runtime refuses the filter or the
  // handler.
  result<success> serve(ICoreWebView2Environment* environment, ICoreWebView2* view, const local_content_state& state);

 private:
  web_resource_requested_event m_requested;
};

}  // namespace quillane::shell::win32
