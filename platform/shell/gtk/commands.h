#pragma once
// The command channel: pages call the shell's built-in commands by name and get an answer or
// a refusal. The shell, not the message, says where a call comes from: the window's label is
// the shell's own, and the origin is that of the page the web view has committed, which the
// sending document must match. The grant is checked on every call before anything runs. The
// commands and their answers are the core's (command_table.h); this shell gives what GTK knows
// about the window. The Windows shell's counterpart is win32/commands.h.
//
// Page side: window.__QUILLANE_INVOKE__(command, args) returns a promise that resolves with the
// command's answer, or rejects with an Error whose message is the refusal.
//
// The Windows shell's counterpart is win32/commands.h.

#include <string>

#include <webkit2/webkit2.h>

#include "app_config.h"
#include "navigation.h"

namespace quillane::shell::gtk {

// Registers the channel's two page scripts and its message handler; called before the
// bootstrap script is added.
void add_command_channel(WebKitUserContentManager* manager, const navigation_settings& settings);

// Binds the channel of this web view to its window label and the configuration.
void attach_command_channel(WebKitWebView* web_view, const std::string& label, const ApplicationConfig& config);

}  // namespace quillane::shell::gtk
