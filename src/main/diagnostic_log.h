#pragma once
// The diagnostic log: what the program decided and what became of it, for the person who has to
// find out why a link did not open or a notification never came. Both shells drop failures after
// startup without a word; with the log on, each one leaves a line.
//
// It is off unless QUILLANE_LOG=1 is in the environment when the program starts: nothing a page
// does can turn it on. Off, it is a handle to nothing and every record is a no-op.
//
// One line per event: the UTC time, an event name, then name="value" fields. Every value is
// escaped (escape_log_value), so a page's address, title or text can neither start a line of its
// own nor pass for another field, and a long one is cut. The file stops growing at size_limit with
// one last line saying so.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillane {

// The environment variable that turns the log on, and the one value that does.
inline constexpr const char* log_switch_variable = "QUILLANE_LOG";
// The log's file in the data folder, where the system has no console to write to.
inline constexpr std::string_view log_file_name = "quillane.log";

// Where the lines go: write takes one whole line, its newline included, and says whether it was
// written; size is how much the destination held already (a file appended to from run to run).
struct log_sink {
  std::function<bool(std::string_view line)> write;
  std::uint64_t size = 0;
};

// The process's standard error.
log_sink standard_error_sink();
// The file at path (UTF-8), made with its folder when missing and appended to; nothing when it
// cannot be opened, or when something other than a regular file is in its place (a link is
// never followed).
std::optional<log_sink> file_sink(const std::string& path);

// Whether the variable's value turns the log on: "1" does, anything else (or none) does not.
bool log_requested(const char* value);

// A value as it is written into a line, between its quotes: printable ASCII as it is but for '"'
// and '\\'; those two, control characters, DEL and bytes that are not UTF-8 as \xNN; other
// characters as \uNNNN (\UNNNNNNNN beyond the BMP). Past `limit` bytes of output the rest is
// left out and "...[N more bytes]" says how much of the value was.
std::string escape_log_value(std::string_view value, std::size_t limit);

// A copyable handle: every copy writes to the same sink, from any thread.
class diagnostic_log {
 public:
  using clock = std::chrono::system_clock;

  static constexpr std::uint64_t size_limit = std::uint64_t{4} * 1024 * 1024;
  static constexpr std::size_t value_limit = 512;

  struct field {
    std::string_view name;  // the program's own, never a page's
    std::string_view value;
  };

  // Off.
  diagnostic_log() = default;
  // On, writing to sink until it holds `limit` bytes.
  explicit diagnostic_log(log_sink sink, std::uint64_t limit = size_limit,
                          std::function<clock::time_point()> now = &clock::now);

  [[nodiscard]] bool on() const noexcept { return m_state != nullptr; }

  // One line: the time, the event's name and the fields in order.
  void record(std::string_view event, std::initializer_list<field> fields = {}) const;

  struct state;

 private:
  std::shared_ptr<state> m_state;
};

// The log the environment asks for, read once at startup: off unless the variable says "1";
// on, the sink is opened then, and gets a first line "log_started"; the log stays off when it
// cannot be opened.
diagnostic_log diagnostic_log_from_environment(const std::function<std::optional<log_sink>()>& open_sink);

// Short words for a field's value.
inline std::string_view yes_no(bool value) { return value ? "yes" : "no"; }

}  // namespace quillane
