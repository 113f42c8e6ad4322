// quillane-diag: shows exactly what a page of the program receives about this machine, so a
// support person or a test can read it without opening the window.

#include <nlohmann/json.hpp>

#include <cstdio>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "bootstrap.h"
#include "bridge.h"
#include "command_channel.h"
#include "host_reads.h"
#include "huella.h"
#include "script_text.h"

namespace {

constexpr std::string_view usage =
    "Usage: quillane-diag [--script] [--descriptor FILE]\n"
    "       quillane-diag --page-script FILE\n"
    "\n"
    "Prints the host descriptor JSON that pages receive, followed by a line feed.\n"
    "  --script              print the rendered page bootstrap script instead (also followed by a\n"
    "                        line feed)\n"
    "  --descriptor FILE     take the descriptor from FILE (- for the standard input), a JSON\n"
    "                        object, instead of this machine's: to see or test how any\n"
    "                        descriptor is rendered\n"
    "  --page-script FILE    print the page script in FILE as the shells install it, with the\n"
    "                        longest command call they read written in\n"
    "  --help                print this message\n";

// The whole text of a file, or of the standard input for "-"; nothing when it cannot be read.
std::optional<std::string> read_text(const std::string& path) {
  std::ostringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
    return std::cin.bad() ? std::nullopt : std::optional<std::string>(text.str());
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  text << file.rdbuf();
  return file.bad() ? std::nullopt : std::optional<std::string>(text.str());
}

int usage_error(const std::string& what) {
  std::fprintf(stderr, "quillane-diag: %s\n\n", what.c_str());
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return 2;
}

int write_out(std::string_view text) {
  const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fputc('\n', stdout) != EOF &&
                  std::fflush(stdout) == 0;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The text as the page gets it: no line feed turned into CR LF on the way out.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  bool script = false;
  const char* descriptor_file = nullptr;
  const char* page_script_file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--script") {
      script = true;
    } else if (argument == "--descriptor" || argument == "--page-script") {
      if (i + 1 == argc) {
        return usage_error("a file must follow '" + std::string(argument) + "'");
      }
      (argument == "--descriptor" ? descriptor_file : page_script_file) = argv[++i];
    } else if (argument == "--help" || argument == "-h") {
      std::fwrite(usage.data(), 1, usage.size(), stdout);
      return 0;
    } else {
      return usage_error("unknown argument '" + std::string(argument) + "'");
    }
  }

  if (page_script_file != nullptr) {
    if (script || descriptor_file != nullptr) {
      return usage_error("'--page-script' goes alone");
    }
    const auto text = read_text(page_script_file);
    if (!text) {
      std::fprintf(stderr, "quillane-diag: cannot read '%s'\n", page_script_file);
      return 1;
    }
    return write_out(quillane::with_command_call_limit(quillane::without_line_breaks_at_end(*text)));
  }

  std::string json;
  if (descriptor_file != nullptr) {
    const auto text = read_text(descriptor_file);
    if (!text) {
      std::fprintf(stderr, "quillane-diag: cannot read '%s'\n", descriptor_file);
      return 1;
    }
    // Rendered as given, byte for byte but for the line breaks a file ends with, once it is
    // known to be one JSON object.
    json = quillane::without_line_breaks_at_end(*text);
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      std::fprintf(stderr, "quillane-diag: '%s' does not hold one JSON object\n", descriptor_file);
      return 1;
    }
  } else {
    const auto reads = quillane::make_system_host_reads();
    json = quillane::to_json(quillane::collect_host_descriptor(*reads));
  }
  if (!script) return write_out(json);
  return write_out(quillane::render_bootstrap_script(json, quillane::bridge_scheme));
}
