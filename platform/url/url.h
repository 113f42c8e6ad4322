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

 private:
  friend class url_parser;
  std::string m_scheme;
  std::string m_host;
  bool m_has_host = false;
  std::string m_query;
  bool m_has_query = false;
};

result<url> parse_url(std::string_view input, const url* base = nullptr);

// application/x-www-form-urlencoded parsing: name/value pairs in order, UTF-8, lenient.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

}  // namespace quillane
