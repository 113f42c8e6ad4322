/*
 * Answers the web view's requests for the shell's own scheme from memory. serve() first adds a
 * filter for the scheme and then subscribes a handler; for each request the handler reads the
 * address, prepares the asset and puts a response on the event. Nothing is copied from the
 * environment or the state, so both must stay alive while the subscription does.
 */
#include "local_content.h"

#include <shlwapi.h>

#include "hresult_error.h"
#include "local_response.h"
#include "url.h"
#include "wide_text.h"
#include "win32_handles.h"

namespace quillane::shell::win32 {

namespace {

// Each later header brings its own leading line break, so the block has none at the end:
// "Content-Type: text/html", then "\r\nName: value" for one extra header.
std::wstring response_headers(const local_response& answer, const local_content_state& state) {
  std::string headers = "Content-Type: " + answer.content_type;
  if (!answer.content_security_policy.empty()) {
    headers += "\r\nContent-Security-Policy: " + answer.content_security_policy;
  }
  for (const auto& [name, value] : state.extra_headers) {
    headers += "\r\n" + name + ": " + value;
  }
  return to_wide(headers);
}

// The answer to one request: the page with a fresh nonce, or a plain server error when no
// random bytes can be had.
ComPtr<ICoreWebView2WebResourceResponse> response_to(ICoreWebView2Environment* environment,
                                                     const local_content_state& state, const url& address) {
  auto prepared = prepare_local_response(state.assets, address.pathname(), state.policy);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (!prepared) {
    environment->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", &response);
    return response;
  }
  ComPtr<IStream> body;
  // Attach takes over the reference the new stream comes with; an extra AddRef here would leak it.
  // The stream holds its own copy of the bytes, so `prepared` may go when the function returns.
  body.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(prepared->body.data()),
                                  static_cast<UINT>(prepared->body.size())));
  if (!body) {
    environment->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", &response);
    return response;
  }
  const std::wstring headers = response_headers(*prepared, state);
  environment->CreateWebResourceResponse(body.Get(), 200, L"OK", headers.c_str(), &response);
  return response;
}

// The address a request names, when it is one of the scheme's.
std::optional<url> local_address_of(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  co_task_string uri;
  // The order matters: the request is used only once get_Request has succeeded and given a
  // pointer, and the text only once get_Uri has.
  if (FAILED(args->get_Request(&request)) || !request || FAILED(request->get_Uri(uri.put())) || !uri) {
    return std::nullopt;
  }
  auto address = parse_url(to_utf8(uri.get()));
  // An address that does not parse or has another scheme gives nullopt, and the handler then
  // leaves the request without a response of its own.
  if (!address || address->scheme() != to_utf8(local_content_scheme)) {
    return std::nullopt;
  }
  return std::move(*address);
}

}  // namespace

result<success> local_content::serve(ICoreWebView2Environment* environment, ICoreWebView2* view,
                                     const local_content_state& state) {
  const std::wstring filter = std::wstring(local_content_scheme) + L":*";
  // WebResourceRequested is raised only for addresses that match a filter; without this one the
  // handler below would not be called.
  HRESULT hr = view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(hr)) {
    return hresult_error("the local content filter was refused", hr);
  }
  // The handler captures this pointer by value, not the state itself, so each answer uses the
  // policy and headers as they are at that moment.
  const local_content_state* answered_with = &state;
  hr = m_requested.subscribe(
      view, [environment, answered_with](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        if (const auto address = local_address_of(args)) {
          // The response is null when the runtime could not create one; the event then keeps its
          // default handling, and S_OK is still returned.
          if (auto response = response_to(environment, *answered_with, *address)) {
            args->put_Response(response.Get());
          }
        }
        return S_OK;
      });
  if (FAILED(hr)) {
    return hresult_error("the local content handler was refused", hr);
  }
  return success{};
}

}  // namespace quillane::shell::win32
