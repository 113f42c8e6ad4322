/*
 * Answers the program's questions about a Linux host from the process environment, the kernel's
 * host name, the user database and machine id files. open_machine_key hands out a machine_id_key
 * for the one subkey it knows, and that key reads the files afresh on each call, so nothing is
 * cached. Environment, host and login names must be valid UTF-8 to be returned, while machine id
 * text is converted lossily. Whatever cannot be had comes back as nullopt or a null key, without a
 * reason.
 */
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "host_reads.h"
#include "unicode_text.h"

namespace quillane {
namespace {

// Owns one descriptor and closes it on destruction; copying is deleted so that it cannot be closed
// twice. A negative value, as a failed open returns, may be held and is not closed.
class file_descriptor {
 public:
  explicit file_descriptor(int fd) : m_fd(fd) {}
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;
  ~file_descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  [[nodiscard]] int get() const { return m_fd; }

 private:
  int m_fd;
};

// The whole file, or nothing when it cannot be opened or read to its end.
std::optional<std::string> read_whole_file(const std::string& path) {
  const file_descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count == 0) return content;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buffer, static_cast<std::size_t>(count));
  }
}

// Stands in for HKLM\SOFTWARE\Microsoft\Cryptography: the machine id is this installation's
// stable identifier, as MachineGuid is on Windows.
class machine_id_key final : public registry_key {
 public:
  explicit machine_id_key(std::vector<std::string> files) : m_files(std::move(files)) {}

  std::optional<registry_value> read_value(std::string_view name) override {
    if (name != "MachineGuid") return std::nullopt;
    for (const std::string& path : m_files) {
      std::optional<std::string> text = read_whole_file(path);
      // An unreadable file passes the turn to the next one, but an empty file that reads without
      // error ends the search with an empty value.
      if (!text) continue;
      if (!text->empty() && text->back() == '\n') text->pop_back();
      registry_value value;
      value.type = static_cast<std::uint32_t>(reg_type::sz);
      // Registry text is UTF-16LE, low byte first: 'a' (U+0061) is stored as 61 00. No terminating
      // NUL is added, and decode_registry_text does not need one.
      for (const char16_t unit : utf8_to_utf16_lossy(*text)) {
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
      }
      return value;
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> m_files;
};

// A system name as the page gets it: absent when empty or not valid UTF-8.
std::optional<std::string> usable_name(const char* name) {
  std::string text(name);
  if (text.empty() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

class linux_host_reads final : public host_reads {
 public:
  explicit linux_host_reads(std::vector<std::string> machine_id_files) : m_machine_id_files(std::move(machine_id_files)) {}

  std::optional<std::string> environment_text(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    // The counterpart of an unpaired surrogate in a Windows environment block.
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
  }

  std::unique_ptr<registry_key> open_machine_key(std::string_view subkey) override {
    if (subkey != cryptography_subkey) return nullptr;
    return std::make_unique<machine_id_key>(m_machine_id_files);
  }

  std::optional<std::string> host_name() override {
    char buffer[HOST_NAME_MAX + 1] = {};
    // The size passed leaves out the last byte, which stays zero, so the name is terminated even
    // when it fills the rest.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
    // "(none)" is what the kernel holds when nothing ever named the machine.
    if (std::string_view(buffer) == "(none)") return std::nullopt;
    return usable_name(buffer);
  }

  std::optional<std::string> login_name() override {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit, so the buffer doubles (16384, 32768 and so on) until it
    // has reached 1 MiB. The name in entry points into this buffer, which must therefore outlive
    // the use of found.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);
    }
    // A user id without an entry also leaves found null, even though the call itself reports no
    // error.
    if (found == nullptr || found->pw_name == nullptr) return std::nullopt;
    return usable_name(found->pw_name);
  }

 private:
  std::vector<std::string> m_machine_id_files;
};

}  // namespace

std::unique_ptr<host_reads> make_linux_host_reads(std::vector<std::string> machine_id_files) {
  return std::make_unique<linux_host_reads>(std::move(machine_id_files));
}

std::unique_ptr<host_reads> make_system_host_reads() {
  return make_linux_host_reads({"/etc/machine-id", "/var/lib/dbus/machine-id"});
}

}  // namespace quillane
