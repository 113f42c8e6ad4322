#pragma once
// The window shell as the program sees it: an application builder, the running application
// with its copyable handle, and a builder for the one window and its web view. No toolkit
// header here: the program's own code stays portable.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app_config.h"
#include "bridge.h"
#include "diagnostic_log.h"
#include "navigation.h"
#include "result.h"
#include "url.h"

namespace quillane::shell {

// A copyable handle to the running application: the notification service, the external
// opener and the diagnostic log are reached through it. Safe to use on the main thread, where
// the shell reports navigations.
class application_handle {
 public:
  // Without notifications (none was registered) the handle's service shows nothing.
  application_handle(std::shared_ptr<notification_service> notifications, std::shared_ptr<external_opener> opener,
                     diagnostic_log log = {});

  notification_service& notifications() const { return *m_notifications; }
  external_opener& opener() const { return *m_opener; }
  // The log the environment asked for at startup (off by default).
  const diagnostic_log& log() const { return m_log; }

 private:
  std::shared_ptr<notification_service> m_notifications;
  std::shared_ptr<external_opener> m_opener;
  diagnostic_log m_log;
};

// Answers allow (true) or deny (false) for one navigation, carrying out its side effects.
using navigation_hook = std::function<bool(const url& target)>;

// One window with its web view. Every setting has its own field; building consumes it.
class window_builder {
 public:
  window_builder(std::string label, url address) : m_label(std::move(label)), m_address(std::move(address)) {}

  window_builder& title(std::string text) {
    m_title = std::move(text);
    return *this;
  }
  window_builder& inner_size(int width, int height) {
    m_size = {width, height};
    return *this;
  }
  window_builder& min_inner_size(int width, int height) {
    m_min_size = {width, height};
    return *this;
  }
  window_builder& resizable(bool value) {
    m_resizable = value;
    return *this;
  }
  window_builder& centred() {
    m_centred = true;
    return *this;
  }
  // Opens where the user left it (the first time as the settings above say) and keeps its place
  // in the data folder when it closes.
  window_builder& remembers_place() {
    m_remembers_place = true;
    return *this;
  }
  // Runs at document start in the top-level frame of every page, before the page's scripts.
  window_builder& initialization_script(std::string script) {
    m_script = std::move(script);
    return *this;
  }
  // The hook answers for every navigation of the top-level document that the policy does not
  // plainly allow; the settings let the shell recognise those plain allows without a round trip
  // from the page's process.
  window_builder& on_navigation(navigation_settings settings, navigation_hook hook) {
    m_navigation_settings = std::move(settings);
    m_navigation = std::move(hook);
    return *this;
  }

  struct size {
    int width = 0;
    int height = 0;
  };

  const std::string& label() const { return m_label; }
  const url& address() const { return m_address; }
  const std::string& title() const { return m_title; }
  std::optional<size> inner_size() const { return m_size; }
  std::optional<size> min_inner_size() const { return m_min_size; }
  bool resizable() const { return m_resizable; }
  bool is_centred() const { return m_centred; }
  bool place_remembered() const { return m_remembers_place; }
  const std::optional<std::string>& initialization_script() const { return m_script; }
  const navigation_settings& navigation_policy_settings() const { return m_navigation_settings; }
  navigation_hook take_navigation_hook() { return std::move(m_navigation); }

 private:
  std::string m_label;
  url m_address;
  std::string m_title;
  std::optional<size> m_size;
  std::optional<size> m_min_size;
  bool m_resizable = true;
  bool m_centred = false;
  bool m_remembers_place = false;
  std::optional<std::string> m_script;
  navigation_settings m_navigation_settings;
  navigation_hook m_navigation;
};

// The shell keeps the window alive on its own; the handle may be dropped at once.
struct window_handle {
  std::string label;
};

// Where a shell serves the application's own content: under its own scheme, and over http(s)
// under hosts ending with the suffix. A shell that serves it under its scheme only has no
// suffix, and then no web host counts as local content.
struct local_content_location {
  std::string scheme;
  std::string host_suffix;
};

// The running application, lent to the setup step for the duration of its call.
class running_application {
 public:
  virtual ~running_application() = default;
  virtual application_handle handle() = 0;
  virtual local_content_location local_content() const = 0;
  virtual result<window_handle> build_window(window_builder builder) = 0;
};

// Called once, on the main thread, when the event loop has started.
using setup_step = std::function<result<success>(running_application& app)>;

// The same in every shell (application_builder.cpp); each shell runs what it gathered. A builder
// and its one-shot setup step for a program of one window: the product's fixed shape, by design.
class application_builder {
 public:
  application_builder();
  ~application_builder();
  application_builder(application_builder&&) noexcept;
  application_builder& operator=(application_builder&&) noexcept;

  application_builder& register_notification_service();
  application_builder& setup(setup_step step);

  // Makes the configuration on a thread of the shell's own (8 MiB stack), builds the application
  // from it and runs the event loop on the calling thread. When the loop ends the process exits
  // from here; this only comes back when the application cannot be built.
  failure build_and_run(std::function<ApplicationConfig()> make_config) &&;

 private:
  bool m_notification_service = false;
  setup_step m_setup;
};

}  // namespace quillane::shell
