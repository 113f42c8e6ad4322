#pragma once
// What the program reads of its host: environment texts and HKEY_LOCAL_MACHINE registry values.
// Behind an interface so every fallback can be driven from a test double.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

// Registry value types, with their Windows numbers.
enum class reg_type : std::uint32_t {
  none = 0,
  sz = 1,
  expand_sz = 2,
  binary = 3,
  dword = 4,
  dword_big_endian = 5,
  link = 6,
  multi_sz = 7,
  qword = 11,
};

// A registry value as stored: its type number and its raw bytes.
struct registry_value {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// An open registry key; closed when destroyed.
class registry_key {
 public:
  virtual ~registry_key() = default;
  // The value whole, whatever its length, or nothing when missing or unreadable.
  virtual std::optional<registry_value> read_value(std::string_view name) = 0;
};

class host_reads {
 public:
  virtual ~host_reads() = default;
  // Environment text read: absent when unset or not valid Unicode; an empty value is present.
  virtual std::optional<std::string> environment_text(std::string_view name) = 0;
  // Opens a subkey of HKEY_LOCAL_MACHINE read-only in the 64-bit view; null when it cannot be opened.
  virtual std::unique_ptr<registry_key> open_machine_key(std::string_view subkey) = 0;
  // The system's own names, for where COMPUTERNAME and USERNAME are not set. Windows always
  // sets both and reads nothing else; Linux sets neither, so every machine would otherwise be
  // "UNKNOWN". Absent when unreadable.
  virtual std::optional<std::string> host_name() { return std::nullopt; }
  virtual std::optional<std::string> login_name() { return std::nullopt; }
};

// Registry text read over an already opened key: REG_SZ, REG_EXPAND_SZ (unexpanded) and
// REG_MULTI_SZ give UTF-8 text; everything else is absent.
std::optional<std::string> decode_registry_text(const registry_value& value);

// The update revision: REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN of exactly 4 bytes; else 0.
std::uint32_t decode_registry_dword(const registry_value& value);

// The reads of the machine the program runs on.
std::unique_ptr<host_reads> make_system_host_reads();

inline constexpr std::string_view cryptography_subkey = "SOFTWARE\\Microsoft\\Cryptography";
inline constexpr std::string_view current_version_subkey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

#if defined(_WIN32)
// The Windows reads with every subkey opened below subkey_prefix (which, when not empty, ends in
// a backslash), so tests can stand a key of their own in for the machine's.
std::unique_ptr<host_reads> make_windows_host_reads(std::string subkey_prefix);
#else
// Linux has no registry: MachineGuid under the Cryptography subkey reads as REG_SZ holding the
// first readable of machine_id_files without its final line feed; no other key opens. The host
// name is the kernel's, the login name that of the user the program runs as.
std::unique_ptr<host_reads> make_linux_host_reads(std::vector<std::string> machine_id_files);
#endif

}  // namespace quillane
