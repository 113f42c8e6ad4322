// The application builder, the same in every shell: it gathers what the program asks for and
// makes the configuration; the shell's run_application builds and runs the rest.

#include "application_builder.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "joined_thread.h"
#include "product.h"

namespace quillane::shell {

namespace {

// Without a registered service the bridge still has somewhere to go.
class no_notifications final : public notification_service {
 public:
  void show(const notification_request&) override {}
};

// The configuration thread's stack is fixed at 8 MiB: the product's fixed design, not a size to trim.
constexpr std::size_t configuration_stack_bytes = std::size_t{8} * 1024 * 1024;

// The configuration is made on a short-lived thread of its own, joined at once.
result<ApplicationConfig> materialise(const std::function<ApplicationConfig()>& make_config) {
  std::optional<ApplicationConfig> made;
  const auto ran = run_on_joined_thread(configuration_stack_bytes, [&] { made = make_config(); });
  if (!ran) {
    return make_error(error_code::shell_failure, "cannot start the configuration thread");
  }
  if (!made) {
    return make_error(error_code::shell_failure, "the configuration thread made nothing");
  }
  return std::move(*made);
}

}  // namespace

application_handle::application_handle(std::shared_ptr<notification_service> notifications,
                                       std::shared_ptr<external_opener> opener, diagnostic_log log)
    : m_notifications(notifications ? std::move(notifications) : std::make_shared<no_notifications>()),
      m_opener(std::move(opener)),
      m_log(std::move(log)) {}

application_builder::application_builder() = default;
application_builder::~application_builder() = default;
application_builder::application_builder(application_builder&&) noexcept = default;
application_builder& application_builder::operator=(application_builder&&) noexcept = default;

application_builder& application_builder::register_notification_service() {
  m_notification_service = true;
  return *this;
}

application_builder& application_builder::setup(setup_step step) {
  m_setup = std::move(step);
  return *this;
}

failure application_builder::build_and_run(std::function<ApplicationConfig()> make_config) && {
  application_settings settings{std::exchange(m_notification_service, false), std::move(m_setup)};
  m_setup = setup_step{};
  return run_application(std::move(settings), materialise(make_config));
}

bool run_setup_step(setup_step& step, running_application& app) {
  setup_step taken = std::exchange(step, setup_step{});
  const result<success> done = taken(app);
  taken = setup_step{};  // the setup state goes with the step
  if (!done) {
    std::fprintf(stderr, "no se pudo crear la ventana de %s: %s\n", std::string(product::name).c_str(),
                 done.error().message.c_str());
    return false;
  }
  return true;
}

}  // namespace quillane::shell
