#pragma once
// Host identity: the identity values and the host descriptor that pages receive.

#include <string>
#include <string_view>

#include "host_reads.h"

namespace quillane {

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

HostDescriptor collect_host_descriptor(host_reads& reads);

// Compact JSON, members in byte order of their keys.
std::string to_json(const HostDescriptor& descriptor);

}  // namespace quillane
