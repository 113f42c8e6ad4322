// The entry point: collect the host facts, render the page script, resolve the application
// address, configure the window shell and hand it the event loop. Nothing here reads an
// argument, a file or a setting; the addresses and the identifier are fixed at build time.

#include <cstdio>
#include <string>
#include <utility>

#include "app_config.h"
#include "bootstrap.h"
#include "bridge.h"
#include "build_settings.h"
#include "host_reads.h"
#include "huella.h"
#include "navigation.h"
#include "product.h"
#include "shell.h"
#include "url.h"

namespace quillane {
namespace {

// What startup moves into the one-shot setup step.
struct SetupState {
  url address;
  std::string script;
};

// The setup step: the one window on the application address, the page script for its top-level
// frame and the navigation handler holding a copy of the application handle.
result<success> setup(shell::running_application& app, SetupState state) {
  shell::application_handle handle = app.handle();

  navigation_settings settings;
  settings.app_host = state.address.host();
  settings.api_host = std::string(this_build.api_host);
  settings.bridge_scheme = std::string(bridge_scheme);
  settings.sign_in_hosts = split_host_list(this_build.sign_in_hosts);
  shell::local_content_location local = app.local_content();
  settings.local_scheme = std::move(local.scheme);
  settings.local_host_suffix = std::move(local.host_suffix);
  settings.log = handle.log();

  shell::window_builder builder("main", state.address);
  builder.title(std::string(product::title)).inner_size(1280, 832).min_inner_size(960, 600).resizable(true).centred();
  builder.remembers_place();
  builder.initialization_script(state.script);
  builder.on_navigation(settings, [handle, settings](const url& target) {
    return handle_navigation(target, settings, handle.notifications(), handle.opener());
  });

  auto window = app.build_window(std::move(builder));
  if (!window) {
    return window.error();
  }
  return success{};
}

int run() {
  std::string script;
  {
    const auto reads = make_system_host_reads();
    const HostDescriptor descriptor = collect_host_descriptor(*reads);
    script = render_bootstrap_script(to_json(descriptor), bridge_scheme);
  }

  auto address = parse_url(this_build.url_app);
  if (!address) {
    std::fprintf(stderr, "URL_APP debe ser una URL valida: %s\n", address.error().message.c_str());
    return 1;
  }

  shell::application_builder builder;
  builder.register_notification_service();
  builder.setup([state = SetupState{std::move(*address), std::move(script)}](shell::running_application& app) mutable {
    return setup(app, std::move(state));
  });

  const failure error =
      std::move(builder).build_and_run([] { return make_application_config(std::string(this_build.app_id)); });
  std::fprintf(stderr, "error arrancando el envoltorio de %s: %s\n", std::string(product::name).c_str(),
               error.message.c_str());
  return 1;
}

}  // namespace
}  // namespace quillane

int main() { return quillane::run(); }
