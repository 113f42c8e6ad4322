// Prints, as one JSON array, the scripts the Windows shell adds to a new web view, in the order
// it adds them, for a real engine to run them (tests/chromium). The view is the runtime's test
// double; the scripts are the shell's own, rendered by its own code for an application on
// http://quillane.test/ with the API host api.quillane.test.

#include <windows.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "app_config.h"
#include "bootstrap.h"
#include "crash_recovery.h"
#include "web_view_host.h"
#include "webview2_double.h"

int main() {
  using namespace quillane;
  using namespace quillane::shell::win32;
  testing::web_view view;
  testing::controller control{view};
  testing::environment env{control};
  const ApplicationConfig config = make_application_config("com.montavel.quillane.test");
  navigation_settings settings;
  settings.app_host = "quillane.test";
  settings.api_host = "api.quillane.test";
  settings.local_scheme = "quillane";
  settings.local_host_suffix = "";
  crash_recovery crashes;
  const std::string descriptor =
      R"({"clientVersion":"1.0.0","deviceFingerprint":"huella","deviceName":"EQUIPO","installId":"instalacion",)"
      R"("machineGuidHash":"hash","osVersion":"Microsoft Windows NT 10.0.19045.0","windowsUser":"ana"})";
  web_view_wiring wiring{&config,
                         "main",
                         render_bootstrap_script(descriptor, bridge_scheme),
                         [](const url&) { return false; },
                         {AssetTable(embedded_assets()), config.content_security_policy, config.extra_response_headers},
                         config.freeze_prototype,
                         false,
                         &crashes,
                         nullptr,
                         settings,
                         {},
                         [](const app_badge&) {}};
  auto host = web_view_host::attach(&env, &control, std::move(wiring));
  if (!host) {
    std::fprintf(stderr, "%s\n", host.error().message.c_str());
    return 1;
  }
  nlohmann::json scripts = nlohmann::json::array();
  for (const auto& script : view.scripts) scripts.push_back(to_utf8(script));
  std::printf("%s\n", scripts.dump().c_str());
  return 0;
}
