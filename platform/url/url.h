#pragma once
// The WHATWG URL Standard's URL record, basic URL parser and serializer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace quillane {

class url {
 public:
  // The scheme in lower case, without ":".
  const std::string& scheme() const noexcept { return m_scheme; }
  // The serialised host ("" when the URL has none); IPv6 in square brackets.
  const std::string& host() const noexcept { return m_host; }
  bool has_host() const noexcept { return m_has_host; }
  // The query without "?" ("" when the URL has none).
  const std::string& query() const noexcept { return m_query; }
  bool has_query() const noexcept { return m_has_query; }
  // The whole URL as the serializer writes it.
  std::string href() const;

  // The rest of the URL record.
  const std::string& username() const noexcept { return m_username; }
  const std::string& password() const noexcept { return m_password; }
  // Null when absent or when it is the scheme's default port.
  std::optional<std::uint16_t> port() const noexcept { return m_port; }
  // The fragment without "#" ("" when the URL has none).
  const std::string& fragment() const noexcept { return m_fragment; }
  bool has_fragment() const noexcept { return m_has_fragment; }
  bool has_opaque_path() const noexcept { return m_has_opaque_path; }
  // http, https, ws, wss, ftp and file.
  bool is_special() const noexcept;

  // The getters of the Standard's URL API, as the conformance data names them.
  std::string protocol() const { return m_scheme + ":"; }
  const std::string& hostname() const noexcept { return m_host; }
  std::string host_with_port() const;  // the API's "host": hostname and ":port" if any
  std::string port_text() const;       // "" when null
  // The serialised path: the opaque path, or "/" before each segment.
  const std::string& pathname() const noexcept { return m_path; }
  std::string search() const;  // "?" and the query, or "" when the query is null or empty
  std::string hash() const;    // "#" and the fragment, or "" when the fragment is null or empty
  // The ASCII serialisation of the URL's origin; "null" for an opaque origin.
  std::string origin() const;

 private:
  friend class url_parser;
  std::string m_scheme;
  std::string m_username;
  std::string m_password;
  std::string m_host;
  bool m_has_host = false;
  std::optional<std::uint16_t> m_port;
  // Kept serialised, so that a path costs one string however many segments it has.
  std::string m_path;
  bool m_has_opaque_path = false;
  std::string m_query;
  bool m_has_query = false;
  std::string m_fragment;
  bool m_has_fragment = false;
};

// The basic URL parser. Input that is not valid UTF-8 is read with U+FFFD in place of each
// invalid sequence. A failure carries a short English description.
result<url> parse_url(std::string_view input, const url* base = nullptr);

// The host parser on its own (special URLs: domain to ASCII, IPv4 and IPv6), giving the
// serialised host.
result<std::string> parse_host(std::string_view input);

// application/x-www-form-urlencoded parsing: name/value pairs in order, UTF-8, lenient.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

// The application/x-www-form-urlencoded serializer (the URL API's search parameters as text).
std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace quillane
