#pragma once
// Answering a request for local content: every path is answered with an asset (the fallback
// page when the path names none), and an HTML document gets the configured Content Security
// Policy with a fresh style nonce.

#include <span>
#include <string>
#include <string_view>

#include "asset_table.h"
#include "result.h"

namespace quillane {

// Stands in the fallback page where the style nonce goes. It is no word, URL or CSS of any
// ordinary page, so it cannot be replaced by mistake.
inline constexpr std::string_view style_nonce_placeholder = "__QUILLANE_STYLE_NONCE__";

inline constexpr std::string_view fallback_asset_key = "/index.html";

struct local_response {
  std::string content_type;
  std::string content_security_policy;  // empty: send no policy header
  std::string body;
};

// The asset that answers a request path: the asset the path names, else the fallback page.
std::string_view local_asset_key(const AssetTable& assets, std::string_view path);

// The policy with the nonce source added to style-src after its configured sources, and the
// inline-source digests to script-src. A directive that is missing is made from default-src's
// sources, which governed those elements until then.
std::string policy_with_sources(std::string_view policy, std::string_view style_nonce,
                                std::span<const std::string_view> script_digests);

// A nonce of 144 bits from the system's CSPRNG, as 24 base64 characters.
result<std::string> make_nonce();

// The whole answer for one request. Fails only when no random bytes can be had or the
// fallback page is missing from the table, neither of which a working build meets.
result<local_response> prepare_local_response(const AssetTable& assets, std::string_view path,
                                              std::string_view policy);

}  // namespace quillane
