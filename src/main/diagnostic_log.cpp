#include "diagnostic_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "small_file.h"
#include "utf8.h"

namespace quillane {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_hex(std::string& out, std::uint32_t value, int digits) {
  // Goes from the highest digit down, so leading zeros are kept: 0xe9 with 4 digits gives "00e9".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += hex_digits[(value >> shift) & 0xf];
  }
}

// The length of the well-formed UTF-8 sequence at `at` and its code point; 0 when the bytes
// there are not one (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8_sequence(std::string_view text, std::size_t at, std::uint32_t& code_point) {
  const utf8_decoded sequence = decode_utf8(text, at);
  code_point = sequence.code_point;
  return sequence.well_formed ? sequence.length : 0;
}

std::string timestamp(diagnostic_log::clock::time_point now) {
  using namespace std::chrono;
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(floor<milliseconds>(now - day));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

}  // namespace

std::string escape_log_value(std::string_view value, std::size_t limit) {
  std::string out;
  std::size_t at = 0;
  while (at < value.size()) {
    const auto byte = static_cast<unsigned char>(value[at]);
    std::string piece;
    std::size_t length = 1;
    std::uint32_t code_point = 0;
    if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
      piece = static_cast<char>(byte);
    } else if (byte >= 0x80 && (length = utf8_sequence(value, at, code_point)) != 0) {
      piece = code_point > 0xffff ? "\\U" : "\\u";
      append_hex(piece, code_point, code_point > 0xffff ? 8 : 4);
    } else {
      length = 1;
      piece = "\\x";
      append_hex(piece, byte, 2);
    }
    // A piece goes in whole or not at all, so an escape is never split. The closing note comes on
    // top of the limit and counts input bytes, not escaped ones.
    if (out.size() + piece.size() > limit) {
      out += "...[" + std::to_string(value.size() - at) + " more bytes]";
      break;
    }
    out += piece;
    at += length;
  }
  return out;
}

bool log_requested(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

log_sink standard_error_sink() {
  return log_sink{[](std::string_view line) {
                    return std::fwrite(line.data(), 1, line.size(), stderr) == line.size() && std::fflush(stderr) == 0;
                  },
                  0};
}

std::optional<log_sink> file_sink(const std::string& path) {
  std::shared_ptr<appended_file> file = open_appended_file(path);
  if (!file) {
    return std::nullopt;
  }
  const std::uint64_t size = file->size_at_open();
  // The lambda shares ownership of the file, so it stays alive as long as a copy of write does;
  // the size at open counts towards the limit.
  return log_sink{[file](std::string_view line) { return file->append(line); }, size};
}

struct diagnostic_log::state {
  std::mutex lock;
  log_sink sink;
  std::uint64_t limit = 0;
  std::function<clock::time_point()> now;
  bool full = false;
};

diagnostic_log::diagnostic_log(log_sink sink, std::uint64_t limit, std::function<clock::time_point()> now)
    : m_state(std::make_shared<state>()) {
  m_state->sink = std::move(sink);
  m_state->limit = limit;
  m_state->now = std::move(now);
  // A destination already at the limit gets nothing, not even the closing line.
  m_state->full = m_state->sink.size >= limit;
}

void diagnostic_log::record(std::string_view event, std::initializer_list<field> fields) const {
  if (!m_state) {
    return;
  }
  std::string line;
  for (const field& f : fields) {
    line += ' ';
    line += f.name;
    line += "=\"";
    line += escape_log_value(f.value, value_limit);
    line += '"';
  }
  // Held from the test of full to the size update, so two threads cannot both claim the same room.
  const std::scoped_lock hold(m_state->lock);
  state& s = *m_state;
  if (s.full) {
    return;
  }
  line = timestamp(s.now()) + ' ' + std::string(event) + line + '\n';
  // The last line that fits says the log is full; the limit leaves room for it.
  std::string closing = timestamp(s.now()) + " log_full limit=\"" + std::to_string(s.limit) + "\"\n";
  // A line is written only if the closing one would still fit after it. At the default limit of
  // 4194304 the closing line takes 50 bytes, so a 100-byte line is accepted up to a size of
  // 4194154.
  if (s.sink.size + line.size() + closing.size() > s.limit) {
    s.full = true;
    line = std::move(closing);
  }
  if (s.sink.write(line)) {
    s.sink.size += line.size();
  }
}

diagnostic_log diagnostic_log_from_environment(const std::function<std::optional<log_sink>()>& open_sink) {
  // Tested before open_sink is called, so a log that is off opens nothing.
  if (!log_requested(std::getenv(log_switch_variable))) {
    return {};
  }
  std::optional<log_sink> sink = open_sink();
  if (!sink) {
    return {};
  }
  diagnostic_log log(std::move(*sink));
  // Each run's lines start with this one: a file appended to from run to run tells them apart.
  log.record("log_started");
  return log;
}

}  // namespace quillane
