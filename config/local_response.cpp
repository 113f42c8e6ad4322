/*
 * Picks the asset for a request path, copies its body and, for an HTML page under a non-empty
 * policy, ties the two together with one fresh nonce. That nonce replaces the placeholders in the
 * body and also goes into the policy, so both steps must use the same value. The policy is edited
 * as a list of directives: split at semicolons, extended in place, then joined again. Nothing is
 * kept between requests.
 */
#include "local_response.h"

#include <array>
#include <cstdint>
#include <vector>

#include "random_bytes.h"

namespace quillane {

namespace {

constexpr std::string_view ascii_whitespace = " \t\n\f\r";

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(ascii_whitespace);
  if (first == std::string_view::npos) {
    return {};
  }
  // Cannot be npos here, since a non-whitespace character was found above.
  const std::size_t last = text.find_last_not_of(ascii_whitespace);
  return text.substr(first, last - first + 1);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

struct directive {
  std::string name;  // lower case
  std::string text;  // as configured, trimmed
};

// Keeps order and duplicates, and drops empty pieces, so "a;; b;" gives two directives.
std::vector<directive> split_policy(std::string_view policy) {
  std::vector<directive> directives;
  while (!policy.empty()) {
    const std::size_t semicolon = policy.find(';');
    const std::string_view text = trim(policy.substr(0, semicolon));
    // The npos case needs its own branch: npos + 1 wraps to 0, which would hand back the same
    // policy and loop forever.
    policy = semicolon == std::string_view::npos ? std::string_view{} : policy.substr(semicolon + 1);
    if (text.empty()) {
      continue;
    }
    // A directive without sources has no whitespace, so the whole text becomes its name.
    directives.push_back({lower_ascii(text.substr(0, text.find_first_of(ascii_whitespace))), std::string(text)});
  }
  return directives;
}

// Returns the first match, the one browsers honour when a directive is repeated. The pointer is
// valid only until the vector grows.
directive* find_directive(std::vector<directive>& directives, std::string_view name) {
  for (auto& d : directives) {
    if (d.name == name) {
      return &d;
    }
  }
  return nullptr;
}

// Adds sources to a directive, creating it from default-src's sources when it is missing.
void add_sources(std::vector<directive>& directives, std::string_view name, const std::vector<std::string>& sources) {
  if (sources.empty()) {
    return;
  }
  directive* target = find_directive(directives, name);
  if (target == nullptr) {
    std::string text(name);
    if (const directive* fallback = find_directive(directives, "default-src")) {
      // Lowercasing keeps the length, so this cuts off exactly the name as configured.
      // "default-src 'self'" leaves " 'self'", with its leading space, to follow the new name.
      text += fallback->text.substr(fallback->name.size());
    }
    directives.push_back({std::string(name), std::move(text)});
    // Taken after push_back, which may move the elements.
    target = &directives.back();
  }
  for (const auto& source : sources) {
    target->text += ' ';
    target->text += source;
  }
}

// Standard alphabet with padding: three bytes give four characters, and a rest of one or two bytes
// is filled up with '='. The single byte 0x4D gives "TQ==".
std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += alphabet[group & 63];
  }
  if (i + 1 == bytes.size()) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += '=';
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string content_type_for(std::string_view key) {
  if (ends_with(key, ".html")) {
    return "text/html";
  }
  return "application/octet-stream";
}

}  // namespace

// The result may view the caller's path, so it must not outlive it. "/" goes to the fallback page
// even if the table has such a key.
std::string_view local_asset_key(const AssetTable& assets, std::string_view path) {
  if (path != "/" && assets.contains(path)) {
    return path;
  }
  return fallback_asset_key;
}

std::string policy_with_sources(std::string_view policy, std::string_view style_nonce,
                                std::span<const std::string_view> script_digests) {
  std::vector<directive> directives = split_policy(policy);
  if (!style_nonce.empty()) {
    add_sources(directives, "style-src", {"'nonce-" + std::string(style_nonce) + "'"});
  }
  // With no digests this changes nothing, and a missing script-src stays missing.
  add_sources(directives, "script-src", std::vector<std::string>(script_digests.begin(), script_digests.end()));
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) {
      out += "; ";
    }
    out += d.text;
  }
  return out;
}

result<std::string> make_nonce() {
  // A multiple of three, so the base64 text has no padding.
  std::array<std::uint8_t, 18> bytes{};
  if (const auto filled = fill_random(bytes); !filled) {
    return make_error(error_code::io_failure, "no random bytes for the page nonce");
  }
  return base64(bytes);
}

result<local_response> prepare_local_response(const AssetTable& assets, std::string_view path,
                                              std::string_view policy) {
  const std::string_view key = local_asset_key(assets, path);
  std::optional<std::string> body = assets.lookup(key);
  // The key is either in the table or the fallback, so only a missing fallback ends here.
  if (!body) {
    return make_error(error_code::io_failure, "the embedded page is missing");
  }
  local_response response{content_type_for(key), {}, std::move(*body)};
  // Such a response leaves with an empty policy and its body untouched, placeholders included, and
  // uses no random bytes.
  if (response.content_type != "text/html" || policy.empty()) {
    return response;
  }
  result<std::string> nonce = make_nonce();
  if (!nonce) {
    return nonce.error();
  }
  // Replaces every occurrence, resuming after the inserted nonce so that its text is not searched
  // again.
  for (std::size_t at = response.body.find(style_nonce_placeholder); at != std::string::npos;
       at = response.body.find(style_nonce_placeholder, at + nonce->size())) {
    response.body.replace(at, style_nonce_placeholder.size(), *nonce);
  }
  response.content_security_policy = policy_with_sources(policy, *nonce, assets.inline_digests(key));
  return response;
}

}  // namespace quillane
