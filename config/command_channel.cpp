#include "command_channel.h"

#include <string>
#include <utility>

namespace quillane {

using json = nlohmann::json;

namespace {

// Reads a call token by token and keeps only the top level's "id" and "command"; nested values
// are counted, never stored. It stops at the first token beyond the depth limit, so no input
// can make it, or anything after it, recurse or allocate in proportion to the nesting.
class header_reader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  json id;
  std::optional<std::string> command;
  bool top_is_object = false;

  bool null() { return value(json(nullptr)); }
  bool boolean(bool v) { return value(json(v)); }
  bool number_integer(number_integer_t v) { return value(json(v)); }
  bool number_unsigned(number_unsigned_t v) { return value(json(v)); }
  bool number_float(number_float_t v, const string_t&) { return value(json(v)); }
  bool string(string_t& v) {
    if (m_depth == 1 && m_member == member::command) {
      command = std::move(v);
      m_member = member::other;
      return true;
    }
    return value(json(std::move(v)));
  }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (m_depth == 0) {
      top_is_object = true;
    }
    return enter();
  }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) { return enter(); }
  bool end_array() { return leave(); }

  bool key(string_t& name) {
    if (m_depth == 1) {
      // A repeated member counts by its last occurrence, as when the call is read whole.
      m_member = name == "id" ? member::id : name == "command" ? member::command : member::other;
      if (m_member == member::id) {
        id = nullptr;
      } else if (m_member == member::command) {
        command.reset();
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class member { other, id, command };

  bool enter() {
    ++m_depth;
    return m_depth <= max_command_call_depth;
  }
  bool leave() {
    --m_depth;
    return true;
  }

  // Only scalars reach here: a scalar id or command at the top level is kept, anything else
  // is looked at and dropped.
  bool value(json v) {
    if (m_depth == 1 && m_member == member::id && (v.is_number() || v.is_string())) {
      id = std::move(v);
    }
    return true;
  }

  std::size_t m_depth = 0;
  member m_member = member::other;
};

}  // namespace

command_header read_command_header(std::string_view call_text) {
  command_header header;
  if (call_text.size() > max_command_call_bytes) {
    return header;
  }
  header_reader reader;
  const bool complete = json::sax_parse(call_text, &reader);
  header.id = std::move(reader.id);
  header.well_formed = complete && reader.top_is_object && !header.id.is_null() && reader.command.has_value();
  if (reader.command) {
    header.command = std::move(*reader.command);
  }
  return header;
}

std::string with_command_call_limit(std::string_view script) {
  const std::string limit = std::to_string(max_command_call_units);
  std::string out;
  for (std::size_t at = script.find(command_call_limit_placeholder); at != std::string_view::npos;
       at = script.find(command_call_limit_placeholder)) {
    out.append(script.substr(0, at)).append(limit);
    script.remove_prefix(at + command_call_limit_placeholder.size());
  }
  return out.append(script);
}

std::string command_reply(const json& id, const command_answer& answer) {
  json reply = {{"id", id}, {"ok", answer.ok}};
  reply[answer.ok ? "value" : "error"] = answer.value;
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string answer_command_call(std::string_view call_text, const command_sender& sender, const command_grant& grant,
                                command_runner& runner) {
  const command_header header = read_command_header(call_text);
  if (!header.well_formed) {
    // A caller with a usable id still hears why.
    return command_reply(header.id, {false, std::string(refusal_malformed)});
  }
  if (!command_allowed(grant, header.command, sender.window_label, sender.origin)) {
    return command_reply(header.id, command_answer::refuse(refusal_not_allowed, header.command));
  }
  // Within the limits, as the header's reading has shown, so the whole call can be built.
  const json call = json::parse(call_text, nullptr, false);
  const auto args = call.find("args");
  const json no_arguments = json::object();
  std::optional<command_answer> answer = runner.run(header.command, args != call.end() ? *args : no_arguments);
  if (!answer) {
    return command_reply(header.id, command_answer::refuse(refusal_not_available, header.command));
  }
  return command_reply(header.id, *answer);
}

}  // namespace quillane
