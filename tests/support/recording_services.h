#pragma once
// Stand-ins for the notification service and the external opener that record what reached them.

#include <string>
#include <vector>

#include "bridge.h"
#include "navigation.h"

namespace quillane::fakes {

struct recording_notifications final : notification_service {
  std::vector<notification_request> shown;
  void show(const notification_request& request) override { shown.push_back(request); }
};

struct recording_opener final : external_opener {
  std::vector<std::string> opened;
  void open(const std::string& href) override { opened.push_back(href); }
};

}  // namespace quillane::fakes
