#pragma once
// Host identity: the identity values and the host descriptor that pages receive.

#include <string>
#include <string_view>

#include "host_reads.h"

namespace quillane {

// The version of the page-facing descriptor, fixed for the pages that read it: it is not the
// program's own version (product.h) and does not follow it.
inline constexpr std::string_view client_version = "1.0.0";

struct HostDescriptor {
  std::string clientVersion;
  std::string deviceFingerprint;
  std::string deviceName;
  std::string installId;
  std::string machineGuidHash;
  std::string osVersion;
  std::string windowsUser;
};

// Reads the environment and the registry once, in startup order; never fails.
HostDescriptor collect_host_descriptor(host_reads& reads);

// The identity values one by one, each with its fallback.
std::string read_computer_name(host_reads& reads);
std::string read_user_name(host_reads& reads);
std::string make_device_fingerprint(std::string_view computer_name);
std::string make_install_id(std::string_view user_name);
std::string hash_machine_guid(host_reads& reads);
std::string read_os_version(host_reads& reads);

// Compact JSON, members in byte order of their keys.
std::string to_json(const HostDescriptor& descriptor);

}  // namespace quillane
