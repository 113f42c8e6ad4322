#pragma once
// The command channel's rules, the same in every shell: how the text of a call from a page is
// read, which calls may run, and how the answer is written. The shell carries the text, says
// who sent it (its own window label, and whether the sending page is local content: never as
// the page says) and runs the commands it implements.
//
// A call is {"id": <number or string>, "command": "<name>", "args": <any JSON>}; the answer is
// {"id": …, "ok": true, "value": …} or {"id": …, "ok": false, "error": "<refusal>"}.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "command_grant.h"

namespace quillane {

// The refusals a page can get, each followed by the command's name where there is one.
inline constexpr std::string_view refusal_not_allowed = "command not allowed: ";
inline constexpr std::string_view refusal_not_available = "command not available in this program: ";
inline constexpr std::string_view refusal_bad_arguments = "invalid arguments for ";
inline constexpr std::string_view refusal_malformed = "malformed command call";

// A real call is a name and a few small arguments. Anything longer or more deeply nested is
// malformed, and is found so while reading, before any value is built from it.
//
// The page scripts measure a call in UTF-16 units, the shell reads it as UTF-8: a unit takes at
// most three bytes (a pair of them, four), so every call the page's own function sends fits.
inline constexpr std::size_t max_command_call_units = 16384;
inline constexpr std::size_t max_command_call_bytes = 4 * max_command_call_units;
static_assert(3 * max_command_call_units <= max_command_call_bytes);
inline constexpr std::size_t max_command_call_depth = 32;

// Where a page script that measures calls holds max_command_call_units, written in when the
// shell installs it. As it stands the script runs and lets no call through.
inline constexpr std::string_view command_call_limit_placeholder = "/*@LIMITE@*/0";

// The script with max_command_call_units written in at every placeholder.
std::string with_command_call_limit(std::string_view script);

struct command_answer {
  bool ok = false;
  nlohmann::json value;  // the answer, or the refusal text

  static command_answer give(nlohmann::json answer) { return {true, std::move(answer)}; }
  static command_answer refuse(std::string_view refusal, std::string_view command) {
    return {false, std::string(refusal) + std::string(command)};
  }
};

// The commands a shell implements.
class command_runner {
 public:
  virtual ~command_runner() = default;
  // Runs a command that the grant allows; nothing when this program does not implement it.
  virtual std::optional<command_answer> run(std::string_view command, const nlohmann::json& args) = 0;
};

// Who sent a call, as the shell knows it.
struct command_sender {
  std::string_view window_label;
  command_origin origin = command_origin::remote;
};

// The id and command of a call, read without building anything from its arguments.
struct command_header {
  bool well_formed = false;  // a JSON object within the limits, with an id and a command
  nlohmann::json id;         // the call's id where it has a usable one, even when malformed
  std::string command;
};
command_header read_command_header(std::string_view call_text);

// The answer to one call, as the text to send back to the page. The grant is checked before
// the arguments are read; a refused call runs nothing.
std::string answer_command_call(std::string_view call_text, const command_sender& sender, const command_grant& grant,
                                command_runner& runner);

// The answer's text. A name that a page sent may not be valid UTF-8; it is written with
// replacements.
std::string command_reply(const nlohmann::json& id, const command_answer& answer);

}  // namespace quillane
