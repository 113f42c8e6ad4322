#include "huella.h"

#include <nlohmann/json.hpp>

#include "sha256.h"

namespace quillane {
namespace {

constexpr std::string_view unknown = "UNKNOWN";
constexpr std::string_view name_prefix = "desktop-";

std::optional<std::string> read_registry_text(registry_key& key, std::string_view name) {
  const std::optional<registry_value> value = key.read_value(name);
  if (!value) return std::nullopt;
  return decode_registry_text(*value);
}

}  // namespace

// A variable that is set wins, even empty; the system's name stands in only for an unset one.
std::string read_computer_name(host_reads& reads) {
  if (auto name = reads.environment_text("COMPUTERNAME")) return std::move(*name);
  return reads.host_name().value_or(std::string(unknown));
}

std::string read_user_name(host_reads& reads) {
  if (auto name = reads.environment_text("USERNAME")) return std::move(*name);
  return reads.login_name().value_or(std::string(unknown));
}

std::string make_device_fingerprint(std::string_view computer_name) {
  return std::string(name_prefix).append(computer_name);
}

std::string make_install_id(std::string_view user_name) { return std::string(name_prefix).append(user_name); }

std::string hash_machine_guid(host_reads& reads) {
  std::optional<std::string> guid;
  {
    const std::unique_ptr<registry_key> key = reads.open_machine_key(cryptography_subkey);
    if (!key) return std::string();
    guid = read_registry_text(*key, "MachineGuid");
  }
  if (!guid) return std::string();
  // An empty GUID text still has a digest; only an absent one gives the empty result.
  return sha256_hex(*guid);
}

std::string read_os_version(host_reads& reads) {
  const std::unique_ptr<registry_key> key = reads.open_machine_key(current_version_subkey);
  if (!key) return "Microsoft Windows NT";
  const std::string build = read_registry_text(*key, "CurrentBuild").value_or(std::string());
  const std::optional<registry_value> ubr = key->read_value("UBR");
  const std::uint32_t revision = ubr ? decode_registry_dword(*ubr) : 0;
  // The major and minor numbers are fixed text; the system's own are never read.
  return "Microsoft Windows NT 10.0." + build + "." + std::to_string(revision);
}

HostDescriptor collect_host_descriptor(host_reads& reads) {
  const std::string computer_name = read_computer_name(reads);
  const std::string user_name = read_user_name(reads);
  std::string fingerprint = make_device_fingerprint(computer_name);
  std::string guid_hash = hash_machine_guid(reads);
  std::string os_version = read_os_version(reads);
  std::string install_id = make_install_id(user_name);

  HostDescriptor descriptor;
  descriptor.clientVersion = std::string(client_version);
  descriptor.deviceFingerprint = std::move(fingerprint);
  descriptor.deviceName = computer_name;
  descriptor.installId = std::move(install_id);
  descriptor.machineGuidHash = std::move(guid_hash);
  descriptor.osVersion = std::move(os_version);
  descriptor.windowsUser = user_name;
  return descriptor;
}

std::string to_json(const HostDescriptor& descriptor) {
  // A JSON object keeps its members sorted by the bytes of their keys: the order the page
  // relies on, whatever order they are set in.
  nlohmann::json object = nlohmann::json::object();
  object["clientVersion"] = descriptor.clientVersion;
  object["deviceFingerprint"] = descriptor.deviceFingerprint;
  object["deviceName"] = descriptor.deviceName;
  object["installId"] = descriptor.installId;
  object["machineGuidHash"] = descriptor.machineGuidHash;
  object["osVersion"] = descriptor.osVersion;
  object["windowsUser"] = descriptor.windowsUser;
  // Compact, UTF-8 unescaped; the texts are valid UTF-8 by construction, and replacing an
  // ill-formed byte keeps the dump from throwing should one ever slip through.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quillane
