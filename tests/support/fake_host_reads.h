/*
 * Answers the host_reads calls from maps given at construction, so a test decides what each lookup
 * finds. Calls append to one shared log before they look anything up, so misses are recorded too.
 * A key from open_machine_key refers to the fake's own registry and log, so it has to be destroyed
 * before the fake is. The helpers above the class build raw registry values byte by byte.
 */
#pragma once
// An in-memory machine: environment texts as UTF-16 (as Windows keeps them) and registry keys
// with typed raw values. It records every open, read and close so tests can check the order.

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host_reads.h"
#include "unicode_text.h"

namespace quillane::testing {

// Low byte first: u"A" becomes 41 00. No terminator is added, so a test that wants one puts it in
// the text.
inline std::vector<std::uint8_t> utf16le_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// Type and bytes are not checked against each other, which lets a test pair a type with data of
// the wrong length.
inline registry_value typed(reg_type type, std::vector<std::uint8_t> data) {
  return registry_value{static_cast<std::uint32_t>(type), std::move(data)};
}
inline registry_value reg_sz(std::u16string_view text) { return typed(reg_type::sz, utf16le_bytes(text)); }
// The separating and closing nulls must be inside the view. A view made from a bare literal stops
// at the first null, so such text needs an explicit length.
inline registry_value reg_multi_sz(std::u16string_view text) { return typed(reg_type::multi_sz, utf16le_bytes(text)); }
// 0x01020304 is stored as 04 03 02 01.
inline registry_value reg_dword(std::uint32_t n) {
  return typed(reg_type::dword, {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                 static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
}
// 0x01020304 is stored as 01 02 03 04.
inline registry_value reg_dword_big_endian(std::uint32_t n) {
  return typed(reg_type::dword_big_endian, {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
}

using fake_environment = std::map<std::string, std::u16string>;
using fake_registry = std::map<std::string, std::map<std::string, registry_value>>;

// The system's own names; none, as on Windows, unless given.
struct fake_system_names {
  std::optional<std::string> host;
  std::optional<std::string> login;
};

class fake_host_reads final : public host_reads {
 public:
  fake_host_reads(fake_environment environment, fake_registry registry, fake_system_names names = {})
      : m_environment(std::move(environment)), m_registry(std::move(registry)), m_names(std::move(names)) {}

  std::optional<std::string> environment_text(std::string_view name) override {
    m_log.push_back("env " + std::string(name));
    // Map lookup is exact, letter case included.
    const auto found = m_environment.find(std::string(name));
    if (found == m_environment.end()) return std::nullopt;
    return utf16_to_utf8_strict(found->second);
  }

  std::unique_ptr<registry_key> open_machine_key(std::string_view subkey) override {
    m_log.push_back("open " + std::string(subkey));
    const auto found = m_registry.find(std::string(subkey));
    // A missing key leaves an "open" entry with no matching "close", because no key object exists
    // to be destroyed.
    if (found == m_registry.end()) return nullptr;
    return std::make_unique<key>(found->second, std::string(subkey), m_log);
  }

  std::optional<std::string> host_name() override {
    m_log.push_back("host name");
    return m_names.host;
  }

  std::optional<std::string> login_name() override {
    m_log.push_back("login name");
    return m_names.login;
  }

  [[nodiscard]] const std::vector<std::string>& log() const { return m_log; }

 private:
  class key final : public registry_key {
   public:
    key(const std::map<std::string, registry_value>& values, std::string subkey, std::vector<std::string>& log)
        : m_values(values), m_subkey(std::move(subkey)), m_log(log) {}
    // A copy would log a second "close" for a single open.
    key(const key&) = delete;
    key& operator=(const key&) = delete;
    // Logged on destruction, so the entry's place in the log shows when the caller let go of the
    // key.
    ~key() override { m_log.push_back("close " + m_subkey); }

    std::optional<registry_value> read_value(std::string_view name) override {
      m_log.push_back("read " + std::string(name));
      const auto found = m_values.find(std::string(name));
      if (found == m_values.end()) return std::nullopt;
      return found->second;
    }

   private:
    const std::map<std::string, registry_value>& m_values;  // unowned: the fake outlives its keys
    std::string m_subkey;
    std::vector<std::string>& m_log;                        // unowned
  };

  fake_environment m_environment;
  fake_registry m_registry;
  fake_system_names m_names;
  std::vector<std::string> m_log;
};

}  // namespace quillane::testing
