#pragma once
// The command grant: which of the shell's built-in commands a page may call, from which
// window and from which origin. Every entry is bound to the window "main" and to local
// content; pages loaded from the network may call nothing.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillane {

enum class command_group { app, event, image, menu, path, resources, tray, webview, window };

struct granted_command {
  std::string_view name;
  command_group group;
};

// Where the calling page came from, as the shell establishes it (never as the page says).
enum class command_origin {
  local_content,  // served by the shell from the embedded content
  remote,         // anything else: the application host, the API host, other pages
};

// A window label pattern. It matches its label exactly; there is no wildcard.
class window_pattern {
 public:
  explicit window_pattern(std::string label) : m_label(std::move(label)) {}
  [[nodiscard]] bool matches(std::string_view label) const noexcept { return label == m_label; }
  [[nodiscard]] const std::string& label() const noexcept { return m_label; }

 private:
  std::string m_label;
};

struct grant_entry {
  std::string command;
  window_pattern window;
  // No web-view pattern and no scope: the window pattern decides, for local content only.
  command_origin origin = command_origin::local_content;
};

struct command_grant {
  std::vector<grant_entry> entries;  // sorted by command, one entry per command
};

// The shell's default set for its built-in components: 92 commands in nine groups, the
// product's fixed grant by design: keep it whole, whatever the command table answers today.
std::span<const granted_command> default_granted_commands() noexcept;

command_grant make_command_grant();

// True only for a command that has an entry whose window pattern matches the label, called
// from local content. Everything else (unknown commands, remote pages, other windows) is
// refused and must not run.
[[nodiscard]] bool command_allowed(const command_grant& grant, std::string_view command,
                                   std::string_view window_label, command_origin origin);

}  // namespace quillane
