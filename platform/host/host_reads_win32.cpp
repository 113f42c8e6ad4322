#include <windows.h>

#include <algorithm>
#include <utility>

#include "host_reads.h"
#include "unicode_text.h"

namespace quillane {
namespace {

std::wstring to_wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16_lossy(text);
  return std::wstring(units.begin(), units.end());
}

// An open HKEY, closed as soon as the owner is done with it.
class hkey_handle {
 public:
  explicit hkey_handle(HKEY key) : m_key(key) {}
  hkey_handle(const hkey_handle&) = delete;
  hkey_handle& operator=(const hkey_handle&) = delete;
  ~hkey_handle() {
    if (m_key != nullptr) ::RegCloseKey(m_key);
  }
  [[nodiscard]] HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

class win32_registry_key final : public registry_key {
 public:
  explicit win32_registry_key(HKEY key) : m_key(key) {}

  std::optional<registry_value> read_value(std::string_view name) override {
    const std::wstring wide_name = to_wide(name);
    registry_value value;
    value.data.resize(256);
    // The value may grow between two calls; ask again until it fits.
    for (;;) {
      DWORD type = 0;
      auto size = static_cast<DWORD>(value.data.size());
      const LSTATUS status = ::RegQueryValueExW(m_key.get(), wide_name.c_str(), nullptr, &type, value.data.data(), &size);
      if (status == ERROR_MORE_DATA) {
        value.data.resize(std::max<std::size_t>(size, value.data.size() * 2));
        continue;
      }
      if (status != ERROR_SUCCESS) return std::nullopt;
      value.type = type;
      value.data.resize(size);
      return value;
    }
  }

 private:
  hkey_handle m_key;
};

class win32_host_reads final : public host_reads {
 public:
  explicit win32_host_reads(std::string subkey_prefix) : m_subkey_prefix(std::move(subkey_prefix)) {}

  std::optional<std::string> environment_text(std::string_view name) override {
    const std::wstring wide_name = to_wide(name);
    std::wstring buffer(64, L'\0');
    // The returned size counts the terminating NUL when the buffer is too small, and not when
    // the value fitted; the value may change between calls, so ask until it fits.
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
      if (size == 0) {
        // Zero is both "not set" and "set to the empty text".
        if (::GetLastError() != ERROR_SUCCESS) return std::nullopt;
        return std::string();
      }
      if (size >= buffer.size()) {
        buffer.resize(size);
        continue;
      }
      return utf16_to_utf8_strict(std::u16string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)));
    }
  }

  std::unique_ptr<registry_key> open_machine_key(std::string_view subkey) override {
    const std::wstring wide_subkey = to_wide(m_subkey_prefix + std::string(subkey));
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide_subkey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
      return nullptr;
    }
    return std::make_unique<win32_registry_key>(key);
  }

 private:
  std::string m_subkey_prefix;
};

}  // namespace

std::unique_ptr<host_reads> make_windows_host_reads(std::string subkey_prefix) {
  return std::make_unique<win32_host_reads>(std::move(subkey_prefix));
}

std::unique_ptr<host_reads> make_system_host_reads() { return make_windows_host_reads(std::string()); }

}  // namespace quillane
