#pragma once
// Between the application builder (application_builder.cpp, the same for every shell) and the
// shell that runs what it was given: each shell defines run_application in its own folder.

#include "app_config.h"
#include "result.h"
#include "shell.h"

namespace quillane::shell {

// What the program asked of the builder.
struct application_settings {
  bool notification_service = false;
  setup_step setup;
};

// The shell's own part: builds the application from the configuration, runs the event loop on
// the calling thread and ends the process when the loop ends. It comes back only with a failure
// to build the application; a configuration that could not be made arrives as its failure, for
// the shell to report in its own way.
failure run_application(application_settings settings, result<ApplicationConfig> config);

// Runs the one-shot setup step and drops it, and the state it holds, before coming back. When
// the step fails, standard error says so in the program's words and the answer is false: the
// shell then ends the application.
bool run_setup_step(setup_step& step, running_application& app);

}  // namespace quillane::shell
